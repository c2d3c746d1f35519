// The red, green and blue values several sets carry, under the names their
// algorithms use: gains (1.0 each, no change) and channel averages (0.0
// each, nothing measured yet). A set derives from one of them and
// registers the three fields itself, in the order red, green, blue.
#ifndef OVRA_IMAGEPROC_RGBVALUES_H
#define OVRA_IMAGEPROC_RGBVALUES_H

namespace ovra {

class CRgbFields
{
protected:
    explicit CRgbFields(double initial) : m_red(initial), m_green(initial), m_blue(initial) {}

    double m_red;
    double m_green;
    double m_blue;
};

class CRgbGains : public CRgbFields
{
public:
    CRgbGains() : CRgbFields(1.0) {}

    double GetRedGain() const { return m_red; }
    double GetGreenGain() const { return m_green; }
    double GetBlueGain() const { return m_blue; }
    void SetRedGain(double value) { m_red = value; }
    void SetGreenGain(double value) { m_green = value; }
    void SetBlueGain(double value) { m_blue = value; }
};

class CRgbAverages : public CRgbFields
{
public:
    CRgbAverages() : CRgbFields(0.0) {}

    double GetRedAverage() const { return m_red; }
    double GetGreenAverage() const { return m_green; }
    double GetBlueAverage() const { return m_blue; }
    void SetRedAverage(double value) { m_red = value; }
    void SetGreenAverage(double value) { m_green = value; }
    void SetBlueAverage(double value) { m_blue = value; }
};

} // namespace ovra

#endif
