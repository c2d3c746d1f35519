// Parameter set of the gamma algorithm: gamma, gain and offset per channel
// and an inverse flag, from which BuildLUT computes three lookup tables
// sized by the depth of the image about to be processed. The tables live in
// an embedded CSimpleLUTTableParams that the gamma algorithm hands to its
// lookup-table algorithm; they are a cache, freed by every value change and
// rebuilt on the next BuildLUT.
#ifndef OVRA_IMAGEPROC_CSIMPLEGAMMAPARAMS_H
#define OVRA_IMAGEPROC_CSIMPLEGAMMAPARAMS_H

#include "CParams.h"
#include "CSimpleLUTTableParams.h"

#include <cstdint>
#include <string>

namespace ovra {

class CSimpleGammaParams : public virtual CParams
{
public:
    enum EChannel { kRed = 0, kGreen = 1, kBlue = 2 };

    CSimpleGammaParams();
    ~CSimpleGammaParams() override;

    double GetGamma(EChannel channel) const { return m_gamma[channel]; }
    double GetGain(EChannel channel) const { return m_gain[channel]; }
    double GetOffset(EChannel channel) const { return m_offset[channel]; }
    bool GetInverse() const { return m_inverse != 0; }
    bool IsMono() const { return m_mono; }
    bool IsXMLLoaded() const { return m_loaded != 0; }
    // Every gamma and gain exactly 1, every offset exactly 0, inverse off
    // (a value that is not a number is never equal).
    bool IsIdentity() const;

    // Tables for a pixel type: 256, 1024, 4096 or 65536 entries by the
    // format's sample depth; kept as they are when they already have that
    // length.
    void BuildLUT(uint32_t pixelType);
    CSimpleLUTTableParams& GetLUTTableParams() { return m_tables; }
    const CSimpleLUTTableParams& GetLUTTableParams() const { return m_tables; }

    bool LoadXMLFile(const std::string& path);
    bool SaveXMLFile(const std::string& path) const;

private:
    void AddChannelRegisters(uint32_t firstAddress, double (&field)[3]);
    void FillTable(uint16_t* table, uint32_t n, EChannel channel) const;

    // Constructed before the node map is loaded (declared first).
    CSimpleLUTTableParams m_tables;
    double m_gamma[3] = {1.0, 1.0, 1.0};
    double m_gain[3] = {1.0, 1.0, 1.0};
    double m_offset[3] = {0.0, 0.0, 0.0};
    uint8_t m_inverse = 0;
    bool m_mono = false;
    uint8_t m_loaded = 0;
};

} // namespace ovra

#endif
