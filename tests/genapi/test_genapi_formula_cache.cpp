// A formula node keeps its last result while nothing it reads can have
// changed; every way an input changes must reach the next read of the
// formula.
#include "Fixture.h"

#include <functional>

using namespace GenApi;
using ovra_test::CMapFixture;

namespace {

// The formula's inputs live in the memory behind m_port, so a Poke changes the camera without the
// node map hearing of it. A test must then announce the change itself, or check that the old
// result still holds. Each test loads its own map.
class FormulaCacheTest : public CMapFixture
{
protected:
    void SetUp() override { Load("formula_cache.xml"); }
    int64_t Payload(bool ignoreCache = false) { return Read("PayloadSize", ignoreCache); }
    int64_t Read(const char* name, bool ignoreCache = false)
    {
        // The first argument leaves verification off; the second, when true, passes over the
        // caches and goes to the port.
        return CIntegerPtr(Node(name))->GetValue(false, ignoreCache);
    }
};

TEST_F(FormulaCacheTest, EveryChangeOfAnInputReachesTheNextRead)
{
    struct SCase
    {
        const char* how;
        std::function<void()> change;
        int64_t expected; // 10 * 20 * 1 and the change
    };
    // The lambdas run inside the loop below, after the baseline has been read, not while this
    // table is built.
    const SCase cases[] = {
        {"written through its node", [&] { CIntegerPtr(Node("Width"))->SetValue(11); }, 220},
        {"changed on the camera, node invalidated",
         [&] {
             m_port.PokeLE32(0x4, 21);
             Node("Height")->InvalidateNode();
         },
         210},
        {"changed on the camera, map invalidated",
         [&] {
             m_port.PokeLE32(0x4, 22);
             m_map._InvalidateNodes();
         },
         220},
        {"polled register changed on the camera",
         [&] {
             m_port.PokeLE32(0xC, 6);
             m_map._Poll(10);
         },
         206},
        {"register-less value written", [&] { CIntegerPtr(Node("BytesPerPixel"))->SetValue(2); }, 400},
        {"other field of the same register written", [&] { CIntegerPtr(Node("Mode"))->SetValue(1); }, 200},
        {"selector of an indexed register moved",
         [&] {
             // The poke alone goes unannounced. Writing the selector has to drop the kept result,
             // so that the formula picks up the 7 at the newly selected address: 200 + 7.
             m_port.PokeLE32(0x104, 7);
             CIntegerPtr(Node("BinningSelector"))->SetValue(1);
         },
         207},
        {"changed on the camera, then read afresh over a wider register",
         [&] {
             m_port.PokeLE32(0x0, 13);
             uint8_t bytes[8];
             // These eight bytes cover Width at 0x0 and Height at 0x4, so the read brings in the
             // new width without touching the Width node: 13 * 20 = 260.
             CRegisterPtr(Node("Size"))->Get(bytes, 8);
         },
         260},
        {"written straight to the port",
         [&] {
             const uint32_t width = 12;
             CPortPtr(Node("Device"))->Write(&width, 0x0, 4);
         },
         240},
    };
    for (const SCase& c : cases) {
        // Each case starts again from 10 * 20 * 1. BytesPerPixel has no register, so clearing the
        // memory does not reset it, and the pokes bypass the map, which is why the invalidation
        // comes last.
        m_port.m_memory.clear();
        m_port.PokeLE32(0x0, 10);
        m_port.PokeLE32(0x4, 20);
        CIntegerPtr(Node("BytesPerPixel"))->SetValue(1);
        m_map._InvalidateNodes();
        ASSERT_EQ(Payload(), 200) << c.how;
        // The second read gives the formula the chance to answer from its kept result, so the
        // change that follows has something to make stale.
        ASSERT_EQ(Payload(), 200) << c.how;
        c.change();
        EXPECT_EQ(Payload(), c.expected) << c.how;
    }
}

TEST_F(FormulaCacheTest, UncachedInputIsReadEveryTime)
{
    m_port.PokeLE32(0x0, 10);
    m_port.PokeLE32(0x4, 20);
    ASSERT_EQ(Read("FrameBytes"), 200);
    // Nothing is invalidated between the reads. The formula adds this register to 10 * 20, so 5
    // must give 205 at once.
    m_port.PokeLE32(0x8, 5);
    EXPECT_EQ(Read("FrameBytes"), 205);
    m_port.PokeLE32(0x8, 6);
    EXPECT_EQ(Read("FrameBytes"), 206);
}

TEST_F(FormulaCacheTest, ReadIgnoringCachesReadsTheCamera)
{
    m_port.PokeLE32(0x0, 10);
    m_port.PokeLE32(0x4, 20);
    ASSERT_EQ(Payload(), 200);
    ASSERT_EQ(Payload(), 200);
    m_port.PokeLE32(0x0, 30);
    EXPECT_EQ(Payload(), 200) << "unannounced change: the register cache still holds";
    EXPECT_EQ(Payload(true), 600);
    EXPECT_EQ(Payload(), 600) << "the fresh register value is cached now";
}

TEST_F(FormulaCacheTest, InputsThatBecomeUnreadableFailTheRead)
{
    m_port.PokeLE32(0x0, 10);
    m_port.PokeLE32(0x4, 20);
    ASSERT_EQ(Payload(), 200);
    ASSERT_EQ(Payload(), 200);
    m_port.m_mode = NA; // the camera went away: its port refuses everything
    // The kept 200 must not hide the dead port. Once access returns, the memory is unchanged and
    // the same 200 comes back.
    EXPECT_THROW(Payload(), GenICam::GenericException);
    m_port.m_mode = RW;
    EXPECT_EQ(Payload(), 200);
}

} // namespace
