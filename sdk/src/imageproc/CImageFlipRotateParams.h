// Parameter set of flip and rotate: the flip ("Vertical", "Horizontal",
// anything else none; compared case-sensitively) and the clockwise rotation
// (90, 180 or 270; anything else none). The flip is applied first.
#ifndef OVRA_IMAGEPROC_CIMAGEFLIPROTATEPARAMS_H
#define OVRA_IMAGEPROC_CIMAGEFLIPROTATEPARAMS_H

#include "CParams.h"

#include <cstdint>
#include <string>

namespace ovra {

class CImageFlipRotateParams : public virtual CParams
{
public:
    // A read of the flip register cuts the stored text to this length.
    static constexpr uint32_t kFlipTypeMaxLength = 31;

    CImageFlipRotateParams();
    ~CImageFlipRotateParams() override;

    const std::string& GetFlipType() const { return m_flipType; }
    void SetFlipType(const std::string& flip) { m_flipType = flip; }
    int32_t GetRotateValue() const { return m_rotateValue; }
    void SetRotateValue(int32_t degrees) { m_rotateValue = degrees; }

private:
    std::string m_flipType = "NoFlip";
    int32_t m_rotateValue = 0;
};

} // namespace ovra

#endif
