// The socket map on its own: which local addresses heard each camera, and
// what a proposed new address of a camera meets. No datagram is sent: the
// routes looked up here are those of cameras never heard or never listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "control/CSocketRoutes.h"

using namespace ovra;

namespace {

// Documentation ranges: no adapter of a test machine holds them.
constexpr std::uint32_t kCamera = 0xC6336414;  // 198.51.100.20
constexpr std::uint32_t kLocal = 0xC6336401;   // 198.51.100.1
constexpr std::uint32_t kOther = 0xC6336415;   // 198.51.100.21
constexpr std::uint32_t kForeign = 0xCB00710A; // 203.0.113.10
constexpr std::uint32_t kMask = 0xFFFFFF00;

} // namespace

// A map where kLocal heard kCamera.
class SocketRoutes : public ::testing::Test
{
protected:
    void SetUp() override { routes.NoteHeard(kCamera, kLocal); }
    // The locals that heard the camera; empty for a camera with no entry.
    std::vector<std::uint32_t> LocalsOf(std::uint32_t camera) const
    {
        const auto heardBy = routes.HeardBy();
        const auto entry = heardBy.find(camera);
        return entry == heardBy.end() ? std::vector<std::uint32_t>{} : entry->second;
    }

    CSocketRoutes routes;
};

TEST_F(SocketRoutes, KeepsTheLocalThatHeardACameraFirstAndEachOnlyOnce)
{
    routes.NoteHeard(kCamera, kLocal);
    const auto locals = LocalsOf(kCamera);
    ASSERT_FALSE(locals.empty());
    EXPECT_EQ(locals.front(), kLocal);
    EXPECT_EQ(std::count(locals.begin(), locals.end(), kLocal), 1);
    EXPECT_EQ(routes.HostAddress(kCamera, kMask), kLocal);
    EXPECT_EQ(routes.HostAddress(kOther, kMask), 0u) << "never heard";

    routes.Clear();
    EXPECT_TRUE(routes.HeardBy().empty());
    EXPECT_EQ(routes.HostAddress(kCamera, kMask), 0u);
}

TEST_F(SocketRoutes, AnEntryMovesWithItsCamera)
{
    routes.Move(kCamera, kOther);
    EXPECT_TRUE(LocalsOf(kCamera).empty());
    const auto locals = LocalsOf(kOther);
    ASSERT_FALSE(locals.empty());
    EXPECT_EQ(locals.front(), kLocal);
    routes.Move(kForeign, kCamera); // no entry there: nothing moves
    EXPECT_TRUE(LocalsOf(kCamera).empty());
}

TEST_F(SocketRoutes, ACameraNeverHeardOrNeverListedTakesTheRoutingTablesChoice)
{
    int asked = 0;
    const auto unlisted = [&]() -> std::optional<std::uint32_t> {
        ++asked;
        return std::nullopt;
    };
    EXPECT_EQ(routes.RouteTo(kOther, unlisted).index, 0u);
    EXPECT_EQ(asked, 0) << "a camera never heard needs no look-up";
    EXPECT_EQ(routes.RouteTo(kCamera, unlisted).index, 0u);
    EXPECT_EQ(asked, 1);
}

TEST_F(SocketRoutes, ChecksANewAddress)
{
    routes.NoteHeard(kOther, kLocal);
    using E = CSocketRoutes::EAddressCheck;
    struct SCase
    {
        std::optional<std::uint32_t> current;
        std::uint32_t ip;
        E expected;
    } const cases[] = {
        {kCamera, kCamera + 2, E::Reachable},        // free, in the subnet of the local that heard it
        {kCamera, kCamera, E::Reachable},            // its own address is no conflict
        {kCamera, kOther, E::InUse},                 // another camera answered from there
        {kCamera, kForeign, E::Unreachable},         // no local in that subnet
        {std::nullopt, kCamera + 2, E::Unreachable}, // no camera: nothing hears it
        {kForeign, kCamera + 2, E::Unreachable},     // a camera never heard
    };
    for (const SCase& c : cases)
        EXPECT_EQ(routes.CheckNewAddress(c.current, c.ip, kMask), c.expected)
            << "current " << c.current.value_or(0) << " new " << c.ip;
}
