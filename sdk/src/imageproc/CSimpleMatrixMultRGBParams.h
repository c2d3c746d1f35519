// Parameter set of the colour matrix: nine coefficients, row by row, and
// the users' matrix files.
#ifndef OVRA_IMAGEPROC_CSIMPLEMATRIXMULTRGBPARAMS_H
#define OVRA_IMAGEPROC_CSIMPLEMATRIXMULTRGBPARAMS_H

#include "CParams.h"

#include <cstdint>
#include <string>

namespace ovra {

class CSimpleMatrixMultRGBParams : public virtual CParams
{
public:
    // Loaded values are limited to this magnitude.
    static constexpr double kMaxCoefficient = 32767.0;

    CSimpleMatrixMultRGBParams();
    ~CSimpleMatrixMultRGBParams() override;

    double GetElement(uint32_t row, uint32_t column) const { return m_matrix[3 * row + column]; }
    void SetElement(uint32_t row, uint32_t column, double value) { m_matrix[3 * row + column] = value; }
    bool IsXMLLoaded() const { return m_loaded != 0; }

    // Unparsable files change nothing (false). An element with an id other
    // than 00 ... 22 resets the matrix to the identity and clears the flag.
    bool LoadXMLFile(const std::string& path);
    bool SaveXMLFile(const std::string& path) const;

private:
    void SetIdentity();

    double m_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    uint8_t m_loaded = 0;
};

} // namespace ovra

#endif
