// Helpers shared by the colour tests: bitmaps filled from byte vectors,
// byte-exact comparisons of pixel areas, temporary folders and a scoped
// process locale.
#ifndef OVRA_TESTS_IMAGEPROC_COLOUR_SUPPORT_H
#define OVRA_TESTS_IMAGEPROC_COLOUR_SUPPORT_H

#include "CImageBitmap.h"
#include "ImageSafety.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace ovra {
namespace test {

// A bitmap of the library with exactly the bytes its geometry needs.
inline void MakeBitmap(CImageBitmap& bitmap, uint32_t pixelType, uint32_t w, uint32_t h, uint32_t paddingX = 0,
                       uint32_t paddingY = 0)
{
    ASSERT_TRUE(bitmap.Resize(pixelType, w, h, paddingX, paddingY));
}

inline void FillRandom(IImageBitmap& bitmap, uint32_t seed)
{
    std::mt19937 random(seed);
    uint8_t* data = bitmap.GetRawData(0);
    for (uint32_t i = 0; i < bitmap.GetRawDataSize(); ++i)
        data[i] = static_cast<uint8_t>(random());
}

// The pixel bytes of every line, padding left out.
inline std::vector<uint8_t> PixelBytes(const IImageBitmap& bitmap)
{
    std::vector<uint8_t> bytes;
    uint32_t type = 0;
    bitmap.GetPixelType(type);
    const uint64_t line = LinePixelBytes(type, bitmap.GetSizeX());
    for (uint32_t y = 0; y < bitmap.GetSizeY(); ++y) {
        const uint8_t* p = bitmap.GetRawData(y);
        bytes.insert(bytes.end(), p, p + line);
    }
    return bytes;
}

inline bool SameImage(const IImageBitmap& a, const IImageBitmap& b)
{
    uint32_t ta = 0, tb = 0;
    a.GetPixelType(ta);
    b.GetPixelType(tb);
    return ta == tb && a.GetSizeX() == b.GetSizeX() && a.GetSizeY() == b.GetSizeY() && PixelBytes(a) == PixelBytes(b);
}

// A fresh folder under the system's temporary folder, removed with its files.
class CTempDir
{
public:
    CTempDir()
    {
        std::string pattern = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        pattern += "/ovra-colour-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()))
            m_path = buffer.data();
    }
    ~CTempDir()
    {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline bool FileExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Switches the process's numeric locale for a test and back; false when the
// machine has none of the candidates.
class CScopedNumericLocale
{
public:
    CScopedNumericLocale()
    {
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        m_old = old ? old : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "nl_NL.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, name)) {
                m_active = true;
                break;
            }
        }
    }
    ~CScopedNumericLocale() { std::setlocale(LC_NUMERIC, m_old.c_str()); }
    CScopedNumericLocale(const CScopedNumericLocale&) = delete;
    CScopedNumericLocale& operator=(const CScopedNumericLocale&) = delete;
    bool Active() const { return m_active; }

private:
    std::string m_old;
    bool m_active = false;
};

} // namespace test
} // namespace ovra

#endif
