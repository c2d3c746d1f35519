// Result set of the histogram: three arrays of bin counts (red, green,
// blue; a mono image fills all three alike), read one bin at a time through
// HistogramSelector, ItemIndex and ItemValue. A read of ItemValue with no
// arrays, an index outside the bins or an unknown selector leaves the
// reader's buffer as it was. Selector and index are the reader's, so they
// take writes; the counts change only through the histogram algorithm.
#ifndef OVRA_IMAGEPROC_CSIMPLEHISTOGRAMRESULTS_H
#define OVRA_IMAGEPROC_CSIMPLEHISTOGRAMRESULTS_H

#include "CResults.h"
#include "ChannelSelector.h"

#include <cstdint>
#include <memory>

namespace ovra {

class CSimpleHistogramResults : public CResults
{
public:
    CSimpleHistogramResults();
    ~CSimpleHistogramResults() override;

    // False when the count is unchanged (nothing happens) and for 0 (no
    // arrays afterwards); true when new zeroed arrays were allocated.
    bool SetBinCount(int32_t count);
    // Zeroes the first count bins of each array (clamped to the bin count).
    void ClearCounts(int32_t count);
    int32_t GetBinCount() const { return m_binCount; }
    uint32_t* GetRedCounts() { return m_red.get(); }
    uint32_t* GetGreenCounts() { return m_green.get(); }
    uint32_t* GetBlueCounts() { return m_blue.get(); }
    const uint32_t* GetRedCounts() const { return m_red.get(); }
    const uint32_t* GetGreenCounts() const { return m_green.get(); }
    const uint32_t* GetBlueCounts() const { return m_blue.get(); }

private:
    void ReadItem(uint8_t* buffer, size_t length) const;

    std::unique_ptr<uint32_t[]> m_red;
    std::unique_ptr<uint32_t[]> m_green;
    std::unique_ptr<uint32_t[]> m_blue;
    int32_t m_binCount = 0;
    int32_t m_itemIndex = 0;
    int32_t m_selector = kSelectRed;
};

} // namespace ovra

#endif
