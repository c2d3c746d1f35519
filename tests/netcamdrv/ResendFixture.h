// Packet-resend scenarios: blocks of a 64 x 16 Mono8 image cut into 100-byte
// packets (11 payload packets, trailer id 12), with chosen packets lost,
// reordered or delayed, answered by the injector's resend responder.
#pragma once

#include "NetcamdrvFixture.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace ovra {
namespace test {

using TRun = std::tuple<uint16_t, uint32_t, uint32_t, uint32_t>; // block, first, last, repeat

class CResendTest : public CNetcamdrvTest
{
public:
    struct SCounters
    {
        uint64_t missing, resends, lostPackets, lostBlocks, ignored, incomplete;
        bool operator==(const SCounters& o) const
        {
            return std::tie(missing, resends, lostPackets, lostBlocks, ignored, incomplete) ==
                   std::tie(o.missing, o.resends, o.lostPackets, o.lostBlocks, o.ignored, o.incomplete);
        }
    };

protected:
    static constexpr uint32_t kPayload = 100;
    static constexpr uint32_t kTrailerId = 12;

    static SGvspImage Image(uint16_t block) { return CGvspPacketBuilder::Pattern(block, 64, 16); }

    std::vector<TDatagram> Packets(uint16_t block) { return builder.Block(Image(block), kPayload); }

    // Sends a block; packets whose id is in `lost` are lost on the way
    // (the responder still has them).
    void SendLosing(uint32_t camera, uint16_t block, const std::set<uint32_t>& lost)
    {
        SendLosing(camera, Packets(block), lost);
    }

    void SendLosing(uint32_t camera, const std::vector<TDatagram>& packets, const std::set<uint32_t>& lost)
    {
        for (const auto& packet : packets) {
            if (lost.count(GvspPacketId(packet)))
                injector.Lose(camera, packet);
            else
                injector.Send(camera, packet);
        }
    }

    // Sends a block as SendLosing does, all but its trailer, which comes
    // late: it is returned for the caller to send.
    TDatagram SendHoldingTrailer(uint32_t camera, uint16_t block, const std::set<uint32_t>& lost)
    {
        std::vector<TDatagram> packets = Packets(block);
        const TDatagram trailer = packets.back();
        packets.pop_back();
        SendLosing(camera, packets, lost);
        return trailer;
    }

    std::vector<TRun> Runs() const
    {
        std::vector<TRun> runs;
        for (const auto& r : injector.Requests())
            runs.emplace_back(r.blockId, r.firstPacketId, r.lastPacketId, r.repeat);
        return runs;
    }

    // Takes every pending image, checks its pixels against the pattern of
    // its block, pops it; returns the block ids in order.
    // With exact false the pixels are not compared (channels whose
    // duplicates let the driver complete an image early).
    std::vector<uint16_t> TakeImages(uint32_t camera, bool exact = true, size_t* incomplete = nullptr)
    {
        std::vector<uint16_t> blocks;
        _ImageInfo info{};
        while (GetImageInfo(camera, &info)) {
            const SGvspImage image = Image(static_cast<uint16_t>(info.ImageId));
            EXPECT_EQ(info.RawDataSize, image.payload.size());
            const bool same = std::memcmp(reinterpret_cast<const void*>(static_cast<uintptr_t>(info.RawData)),
                                          image.payload.data(), image.payload.size()) == 0;
            if (exact) {
                EXPECT_TRUE(same) << "block " << info.ImageId;
            }
            if (!same && incomplete)
                ++*incomplete;
            blocks.push_back(static_cast<uint16_t>(info.ImageId));
            EXPECT_TRUE(Pop(camera, info.Index));
        }
        return blocks;
    }

    // Driver-wide counters, checked equal to the camera's own.
    SCounters Counters(uint32_t camera)
    {
        SCounters global{host.ApiParameter(0xB101), host.ApiParameter(0xB102), host.ApiParameter(0xB103),
                         host.ApiParameter(0xB104), host.ApiParameter(0xB105), host.ApiParameter(0xB106)};
        SCounters own{Statistic(camera, 0xC001), Statistic(camera, 0xC002), Statistic(camera, 0xC003),
                      Statistic(camera, 0xC004), Statistic(camera, 0xC005), Statistic(camera, 0xC006)};
        EXPECT_TRUE(global == own);
        return global;
    }
};

inline std::ostream& operator<<(std::ostream& out, const CResendTest::SCounters& c)
{
    return out << "{missing " << c.missing << ", resends " << c.resends << ", lost packets " << c.lostPackets
               << ", lost blocks " << c.lostBlocks << ", ignored " << c.ignored << ", incomplete " << c.incomplete
               << "}";
}

} // namespace test
} // namespace ovra
