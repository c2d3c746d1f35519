// Parameter set of the lookup-table algorithm: three 16-bit tables (red,
// green, blue) of a common length, filled entry by entry through the
// registers LUTSelector / LUTIndex / LUTValue or from a users' LUT file.
//
// The entry count decides how many entries per channel a save writes. It is
// the highest index stored (through LUTValue, any channel) or loaded, plus
// one, never more than the table length: a file saved after a load holds
// exactly what was loaded, and a table filled 0 ... 255 saves all 256
// entries.
#ifndef OVRA_IMAGEPROC_CSIMPLELUTTABLEPARAMS_H
#define OVRA_IMAGEPROC_CSIMPLELUTTABLEPARAMS_H

#include "CParams.h"
#include "ChannelSelector.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ovra {

class CSimpleLUTTableParams : public virtual CParams
{
public:
    static constexpr uint32_t kDefaultSize = 65536;

    CSimpleLUTTableParams();
    ~CSimpleLUTTableParams() override;

    // Clears the entry count and both flags; new identity tables of n
    // entries when n differs from the current length (none for 0).
    void Resize(uint32_t n);
    // No tables, length 0; selector, index, count and flags stay.
    void FreeTables();
    uint32_t GetSize() const { return m_size; }
    uint16_t* GetRedTable() { return m_red.get(); }
    uint16_t* GetGreenTable() { return m_green.get(); }
    uint16_t* GetBlueTable() { return m_blue.get(); }
    const uint16_t* GetRedTable() const { return m_red.get(); }
    const uint16_t* GetGreenTable() const { return m_green.get(); }
    const uint16_t* GetBlueTable() const { return m_blue.get(); }
    void SetGrayscale(bool grayscale) { m_grayscale = grayscale ? 1 : 0; }
    bool IsGrayscale() const { return m_grayscale != 0; }
    bool IsXMLLoaded() const { return m_loaded != 0; }
    uint32_t GetEntryCount() const { return m_entryCount; }

    // False when the file cannot be parsed or has no "values" (nothing changes).
    bool LoadXMLFile(const std::string& path);
    // False when the file cannot be written.
    bool SaveXMLFile(const std::string& path) const;

private:
    void ReadValue(uint8_t* buffer, size_t length) const;
    void WriteValue(const uint8_t* buffer, size_t length);
    void NoteEntry(uint64_t index);

    std::unique_ptr<uint16_t[]> m_red;
    std::unique_ptr<uint16_t[]> m_green;
    std::unique_ptr<uint16_t[]> m_blue;
    uint32_t m_size = 0;
    int32_t m_selector = kSelectRed;
    uint32_t m_index = 0;
    uint32_t m_entryCount = 0;
    uint8_t m_loaded = 0;
    uint8_t m_grayscale = 0;
};

} // namespace ovra

#endif
