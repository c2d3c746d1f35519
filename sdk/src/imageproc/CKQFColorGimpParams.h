// Parameter set of the colour gimp: hue shift (degrees), saturation and
// lightness change (percent) for all ranges together and for each of the
// six colour ranges, the overlap of neighbouring ranges, and the transfer
// tables built from them.
//
// The tables are a cache derived from the values: every value change frees
// them and PrepareTables rebuilds them once, on the next run. They are
// mutable so that the algorithm, which sees its set as const, can bring
// them up to date; a set therefore must not be run from two threads at once.
#ifndef OVRA_IMAGEPROC_CKQFCOLORGIMPPARAMS_H
#define OVRA_IMAGEPROC_CKQFCOLORGIMPPARAMS_H

#include "CParams.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace ovra {

class CKQFColorGimpParams : public virtual CParams
{
public:
    // Value entries: 0 All, 1 Red, 2 Yellow, 3 Green, 4 Cyan, 5 Blue, 6 Magenta.
    static constexpr int kEntries = 7;
    // Table ranges: 0 Red ... 5 Magenta.
    static constexpr int kRanges = 6;
    static constexpr int kTableLength = 256;
    using Table = uint8_t[kTableLength];
    using TableSet = std::array<const uint8_t*, kRanges>;

    CKQFColorGimpParams();
    ~CKQFColorGimpParams() override;

    // Builds the tables when their length is not 2^min(bits, 8).
    void PrepareTables(uint32_t bitsPerSample) const;
    // Null entries while the tables are not built.
    TableSet GetHueTables() const;
    TableSet GetLightnessTables() const;
    TableSet GetSaturationTables() const;
    int32_t GetTableLength() const { return m_tables.length; }
    // True when range r (0 Red ... 5 Magenta) changes nothing: its tables
    // map every index to itself.
    bool IsRangeNeutral(int range) const;

    const double* GetHue() const { return m_hue; }
    const double* GetLightness() const { return m_lightness; }
    const double* GetSaturation() const { return m_saturation; }
    double GetOverlay() const { return m_overlay; }
    bool IsXMLLoaded() const { return m_loaded != 0; }

    bool LoadXMLFile(const std::string& path);
    bool SaveXMLFile(const std::string& path) const;

    static const char* const kEntryNames[kEntries];

private:
    struct STables
    {
        std::unique_ptr<Table[]> hue;
        std::unique_ptr<Table[]> lightness;
        std::unique_ptr<Table[]> saturation;
        int32_t length = 0;
        std::array<bool, kRanges> neutral{}; // IsRangeNeutral, per range
    };

    // The hue shift (table steps), lightness and saturation changes that
    // range r's tables apply.
    struct SRangeShift
    {
        int64_t hue;
        int64_t lightness;
        int64_t saturation;
    };
    SRangeShift ShiftOf(int range) const;

    void AddValueRegisters(uint32_t firstAddress, double (&field)[kEntries]);
    void FreeTables() const;
    void BuildTables() const;

    mutable STables m_tables;
    double m_hue[kEntries] = {};
    double m_lightness[kEntries] = {};
    double m_saturation[kEntries] = {};
    double m_overlay = 0.0;
    uint8_t m_loaded = 0;
};

} // namespace ovra

#endif
