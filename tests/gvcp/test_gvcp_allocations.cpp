// The register and memory round trips of a connected camera allocate nothing
// on the calling thread once the first of each kind has run: an application
// that polls a register thousands of times a second pays no heap traffic.
//
// This file replaces the global operator new for the whole test program with
// one that counts the allocations of each thread; nothing else changes.

#include "ApiTestFixture.h"

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t t_allocations = 0;

// Out of line: the compiler would otherwise pair the inlined new with free
// and warn about a mismatch that the replacement itself makes right.
[[gnu::noinline]] void ReleaseMemory(void* memory) noexcept
{
    std::free(memory);
}
} // namespace

// Every form that pairs with the plain delete is replaced, so that a
// sanitizer's own new never meets this delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++t_allocations;
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new(std::size_t size)
{
    if (void* memory = operator new(size, std::nothrow))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    ReleaseMemory(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    ReleaseMemory(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    ReleaseMemory(memory);
}

namespace ovra::test {
namespace {

using CGvcpAllocationTest = CApiTest;

TEST_F(CGvcpAllocationTest, RegisterAndMemoryRoundTripsAllocateNothingOnTheCaller)
{
    IDevice* device = ConnectCamera();
    ASSERT_NE(device, nullptr) << connectFailure;
    constexpr std::uint32_t kAddress = 0x00080000u;
    std::uint8_t bytes[64] = {1, 2, 3, 4};
    std::uint8_t back[64] = {};
    const std::uint32_t addresses[2] = {0x0D08, 0x0938};
    const std::uint32_t writes[2] = {0x1234, 60000};
    std::uint32_t reads[2] = {};
    _GEV_STATUS status = GEV_STATUS_ERROR;
    auto roundTrips = [&] {
        std::uint32_t value = 0;
        return device->SetRegister(0x0D08, 0x1234, &status, 0.0, 0x01) &&
               device->GetRegister(0x0D08, &value, &status, 0.0, 0x01) && value == 0x1234u &&
               device->GetMemory(kAddress, sizeof back, back, &status, 0.0, 0x01) &&
               device->SetMemory(kAddress, sizeof bytes, bytes, &status, 0.0, 0x01) &&
               device->SetRegisterMulti(2, addresses, writes, nullptr, &status, 0.0, 0x01) &&
               device->GetRegisterMulti(2, addresses, reads, nullptr, &status, 0.0, 0x01) && reads[1] == writes[1];
    };
    ASSERT_TRUE(roundTrips()) << "the first round makes the caller's records";

    const std::size_t before = t_allocations;
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(roundTrips()) << "round " << i;
    EXPECT_EQ(t_allocations - before, 0u);
}

} // namespace
} // namespace ovra::test
