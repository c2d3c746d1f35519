// Control-channel privilege and heartbeat expiry of the simulated camera.

#include "SimCamFixture.h"

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

// Exercises who may write to the camera, with one or two GVCP clients sending commands and the
// tests comparing each reply's status with the state the camera object reports directly. Register
// 0x0A00 holds the claim and 0x8006 is the status a write without privilege gets. Tests that need
// a holder call Claim first. The time-out goes into 0x0938 in milliseconds, and
// WaitForControlChannel(false, ...) waits for the channel to fall free.
TEST_F(CSimCamTest, OnlyTheHolderMayWrite)
{
    CGvcpTestClient other;
    Claim(client);
    auto reply = other.Transact(WriteRegs(1, {0x0D08, 3}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0x8006);
    reply = other.Transact(WriteRegs(2, {0x0A00, 1}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0x8006) << "a held channel cannot be taken over";
    reply = other.Transact(WriteRegs(3, {0x0A00, 0}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0x8006) << "nor released by somebody else";
    reply = other.Transact(ReadRegs(4, {0x0A00}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0) << "reads stay open to everybody";
    // The value follows the 8-byte acknowledge header. It is still 1 after both refused writes, so
    // neither changed the claim.
    EXPECT_EQ(U32(reply->bytes, 8), 1u);

    reply = client.Transact(WriteRegs(5, {0x0D08, 3}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0);
    EXPECT_EQ(camera->GetRegister(0x0D08), 3u);
}

TEST_F(CSimCamTest, HolderReleasesWithZero)
{
    CGvcpTestClient other;
    Claim(client);
    auto reply = client.Transact(WriteRegs(1, {0x0A00, 0}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0);
    EXPECT_FALSE(camera->IsControlChannelHeld());
    EXPECT_EQ(camera->GetRegister(0x0A00), 0u);
    reply = client.Transact(WriteRegs(2, {0x0D08, 3}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0x8006) << "no privilege after the release";
    Claim(other);
    EXPECT_TRUE(camera->IsControlChannelHeld());
}

TEST_F(CSimCamTest, HeartbeatTimeoutDropsASilentHolder)
{
    Claim(client);
    // Taken before the write: the camera counts from the moment the write
    // arrives, which lies between sending it and receiving its answer.
    const auto claimed = std::chrono::steady_clock::now();
    auto reply = client.Transact(WriteRegs(1, {0x0938, 150}), cameraIp);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->Status(), 0);
    ASSERT_TRUE(camera->WaitForControlChannel(false, 5s));
    // Fails if the channel lapses too early, with 10 ms of slack below the 150 ms written. The
    // upper bound is the 5 s wait above.
    EXPECT_GE(std::chrono::steady_clock::now() - claimed, 140ms);
    EXPECT_EQ(camera->GetRegister(0x0A00), 0u);

    CGvcpTestClient other;
    Claim(other);
}

TEST_F(CSimCamTest, TrafficFromTheHolderKeepsTheChannel)
{
    Claim(client);
    auto reply = client.Transact(WriteRegs(1, {0x0938, 200}), cameraIp);
    ASSERT_TRUE(reply);
    // Heartbeats every 50 ms over four time-outs: reads of 0x0938, and of
    // the control-channel register itself, as most hosts do.
    CGvcpTestClient other;
    const auto end = std::chrono::steady_clock::now() + 800ms;
    uint16_t id = 10;
    while (std::chrono::steady_clock::now() < end) {
        // The id grows by two per round, so the registers alternate: 10 % 4 is 2 and reads 0x0938,
        // 12 % 4 is 0 and reads 0x0A00.
        ASSERT_TRUE(client.Transact(ReadRegs(id, {id % 4 == 0 ? 0x0A00u : 0x0938u}), cameraIp));
        ++id;
        // Another host's traffic does not count for the holder.
        ASSERT_TRUE(other.Transact(ReadRegs(id++, {0x0938}), cameraIp));
        // Also paces the loop: a held channel makes this wait out its 50 ms and return false.
        EXPECT_FALSE(camera->WaitForControlChannel(false, 50ms));
    }
    EXPECT_TRUE(camera->IsControlChannelHeld());
    // Once the client falls silent the channel has to lapse, which shows that the traffic kept it
    // and that the time-out was active all along.
    ASSERT_TRUE(camera->WaitForControlChannel(false, 5s));
}

TEST_F(CSimCamTest, WritesNeedNoPrivilegeWhenConfiguredSo)
{
    auto config = SmallCameraConfig();
    config.writesNeedPrivilege = false;
    OpenCamera(config);
    auto reply = client.Transact(WriteRegs(1, {0x0D08, 3}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0);
}

} // namespace
} // namespace ovra::test
