/*
 * Keeps a sparse 64-bit register space in 4096-byte pages that are created on the first write to
 * them. The node map comes in through Read and Write, which check the range, log the access, apply
 * the injected failures and only then copy. Tests use Poke, Peek and the typed helpers built on
 * them, which skip all three of those steps. One mutex guards pages, log, failure sets and fill
 * byte. The private helpers do not treat it alike: CountCovering takes the lock itself, while
 * Touches, CopyOut and CopyIn expect the caller to hold it.
 */
#include "CMemoryPort.h"

#include "GenICam/GCException.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ovra {
namespace test {

namespace {

// Larger requests than this are refused like a camera refuses them, so a
// hostile length in a description cannot make the test allocate gigabytes.
constexpr int64_t kMaxAccessLength = 64 * 1024 * 1024;

// With a page size of 4096, -1 and -4096 both give page -1 and -4097 gives page -2. Plain division
// would put -1 on page 0 with a negative offset into the page.
int64_t PageOf(int64_t address, int64_t pageSize)
{
    // Floor division, so negative addresses map to their own pages.
    return address >= 0 ? address / pageSize : -((-address + pageSize - 1) / pageSize);
}

void CheckRange(int64_t address, int64_t length)
{
    // Has to come first: with a negative length the subtraction in the next check could overflow.
    if (length < 0 || length > kMaxAccessLength)
        RUNTIME_EXCEPTION("memory port: length %lld refused", static_cast<long long>(length));
    // Written as a subtraction so that the check itself cannot overflow. Touches and CountCovering
    // later rely on address + length being representable.
    if (address > std::numeric_limits<int64_t>::max() - length)
        RUNTIME_EXCEPTION("memory port: range at %llx wraps", static_cast<unsigned long long>(address));
}

} // namespace

void CMemoryPort::Read(void* pBuffer, int64_t address, int64_t length)
{
    // Runs before the log entry, so a refused range leaves no trace in the log.
    CheckRange(address, length);
    std::lock_guard<std::mutex> guard(m_lock);
    // Logged before the failure checks, so failed reads count in ReadsOf and AccessCount too.
    m_log.push_back({false, address, length});
    if (Touches(m_failAt, address, length))
        RUNTIME_EXCEPTION("GetRegister(%llx, %llx) failed", static_cast<unsigned long long>(address),
                          static_cast<unsigned long long>(length));
    // One touched byte is enough to skip the whole copy; the caller's buffer keeps what it held
    // before.
    if (Touches(m_silentAt, address, length))
        return;
    CopyOut(address, static_cast<uint8_t*>(pBuffer), static_cast<size_t>(length));
}

// Works like Read, but the addresses of SilentlyFailAt are not consulted. A write that throws has
// been logged and has changed no memory.
void CMemoryPort::Write(const void* pBuffer, int64_t address, int64_t length)
{
    CheckRange(address, length);
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.push_back({true, address, length});
    if (Touches(m_failAt, address, length))
        RUNTIME_EXCEPTION("SetRegister(%llx, %llx) failed", static_cast<unsigned long long>(address),
                          static_cast<unsigned long long>(length));
    CopyIn(address, static_cast<const uint8_t*>(pBuffer), static_cast<size_t>(length));
}

void CMemoryPort::Poke(int64_t address, const void* pData, size_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    CopyIn(address, static_cast<const uint8_t*>(pData), length);
}

void CMemoryPort::Peek(int64_t address, void* pData, size_t length) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    CopyOut(address, static_cast<uint8_t*>(pData), length);
}

// Must not lock by itself: Peek takes the mutex, and std::mutex cannot be locked twice by the same
// thread.
std::vector<uint8_t> CMemoryPort::PeekBytes(int64_t address, size_t length) const
{
    std::vector<uint8_t> bytes(length);
    Peek(address, bytes.data(), length);
    return bytes;
}

// The narrowing casts keep the low eight bits of each shift, so 0x12345678 is stored as 12 34 56
// 78.
void CMemoryPort::SetU32BE(int64_t address, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    Poke(address, bytes, sizeof bytes);
}

void CMemoryPort::SetU32LE(int64_t address, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    Poke(address, bytes, sizeof bytes);
}

void CMemoryPort::SetU16BE(int64_t address, uint16_t value)
{
    const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    Poke(address, bytes, sizeof bytes);
}

// Done as two pokes, high word first, each taking the lock on its own.
void CMemoryPort::SetU64BE(int64_t address, uint64_t value)
{
    SetU32BE(address, static_cast<uint32_t>(value >> 32));
    SetU32BE(address + 4, static_cast<uint32_t>(value));
}

// Copies the bit pattern instead of converting the number: 1.0f is 0x3F800000 and is stored as 3F
// 80 00 00.
void CMemoryPort::SetFloatBE(int64_t address, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    SetU32BE(address, bits);
}

void CMemoryPort::SetDoubleBE(int64_t address, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    SetU64BE(address, bits);
}

// The whole field is written, so a shorter text also clears what was there before. A longer one is
// cut and gets no NUL: "ABCDE" in a field of 4 is stored as "ABCD".
void CMemoryPort::SetString(int64_t address, const std::string& text, size_t fieldLength)
{
    std::vector<uint8_t> field(fieldLength, 0);
    std::memcpy(field.data(), text.data(), std::min(text.size(), fieldLength));
    Poke(address, field.data(), field.size());
}

uint32_t CMemoryPort::GetU32BE(int64_t address) const
{
    const std::vector<uint8_t> b = PeekBytes(address, 4);
    // Each byte is widened before the shift; left as a promoted int, a byte of 0x80 or more
    // shifted by 24 would run into the sign bit.
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

uint32_t CMemoryPort::GetU32LE(int64_t address) const
{
    const std::vector<uint8_t> b = PeekBytes(address, 4);
    return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | uint32_t(b[0]);
}

float CMemoryPort::GetFloatBE(int64_t address) const
{
    const uint32_t bits = GetU32BE(address);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void CMemoryPort::FailAt(int64_t address)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_failAt.insert(address);
}

void CMemoryPort::SilentlyFailAt(int64_t address)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_silentAt.insert(address);
}

void CMemoryPort::ClearFailures()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_failAt.clear();
    m_silentAt.clear();
}

// Applies at once to pages that do not exist yet. A page that was already written to keeps the
// fill it was created with, so set this before the first write.
void CMemoryPort::SetFillByte(uint8_t fill)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_fill = fill;
}

// Returns a copy made under the lock, so the caller can walk through it while accesses go on.
std::vector<SPortAccess> CMemoryPort::Log() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_log;
}

void CMemoryPort::ClearLog()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.clear();
}

size_t CMemoryPort::ReadsOf(int64_t address) const
{
    return CountCovering(false, address);
}

size_t CMemoryPort::WritesOf(int64_t address) const
{
    return CountCovering(true, address);
}

size_t CMemoryPort::AccessCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_log.size();
}

// Finds the first listed address at or after the start; if that one is past the end, so are the
// later ones. With 0x10 listed, 4 bytes from 0x0C do not touch it, but 8 bytes do. A length of 0
// touches nothing.
bool CMemoryPort::Touches(const std::set<int64_t>& addresses, int64_t address, int64_t length) const
{
    auto it = addresses.lower_bound(address);
    return it != addresses.end() && *it < address + length;
}

size_t CMemoryPort::CountCovering(bool write, int64_t address) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    size_t count = 0;
    for (const SPortAccess& access : m_log)
        if (access.write == write && access.address <= address && address < access.address + access.length)
            ++count;
    return count;
}

// The caller holds m_lock. Reading a page that does not exist yields the fill byte and does not
// create the page.
void CMemoryPort::CopyOut(int64_t address, uint8_t* pData, size_t length) const
{
    size_t done = 0;
    while (done < length) {
        const int64_t at = address + static_cast<int64_t>(done);
        const int64_t page = PageOf(at, kPageSize);
        const int64_t inPage = at - page * kPageSize;
        // Stops at the page end, so a range across pages is copied in pieces: 4 bytes at 4094 take
        // 2 from page 0 and 2 from page 1.
        const size_t chunk = std::min(length - done, static_cast<size_t>(kPageSize - inPage));
        auto it = m_pages.find(page);
        if (it == m_pages.end())
            std::memset(pData + done, m_fill, chunk);
        else
            std::memcpy(pData + done, it->second.data() + inPage, chunk);
        done += chunk;
    }
}

// The caller holds m_lock. Ranges are split at page ends as in CopyOut.
void CMemoryPort::CopyIn(int64_t address, const uint8_t* pData, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const int64_t at = address + static_cast<int64_t>(done);
        const int64_t page = PageOf(at, kPageSize);
        const int64_t inPage = at - page * kPageSize;
        const size_t chunk = std::min(length - done, static_cast<size_t>(kPageSize - inPage));
        auto inserted = m_pages.try_emplace(page);
        // Only a new page is filled, so that the bytes around the written ones read as the fill
        // value. Filling an existing page would wipe earlier writes.
        if (inserted.second)
            inserted.first->second.fill(m_fill);
        std::memcpy(inserted.first->second.data() + inPage, pData + done, chunk);
        done += chunk;
    }
}

} // namespace test
} // namespace ovra
