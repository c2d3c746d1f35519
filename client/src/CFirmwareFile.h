// A firmware programming file ("*.fw_update") and its check against a camera.
//
// The file is outside input: it is read only when it is a regular file no
// larger than kMaxFileSize, and every lookup stays inside the header. Nothing
// here touches a camera; the dialog uploads what a passed check left behind.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace ovra {

class CFirmwareFile
{
public:
    // Device memory the image is written to. The firmware area plus the
    // largest accepted image must stay below 4 GiB so no write can wrap onto
    // the bootstrap registers at the bottom of the address space.
    static constexpr std::uint64_t kHeaderAddress = 0xD0000000u;
    static constexpr std::uint64_t kFirmwareAddress = 0xD8000000u;
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;
    static constexpr int kMaxHeaderSize = 4096;
    // "CHUNK_i_DESC = " alone takes 16 bytes, so a 4096-byte header cannot
    // describe more chunks than this.
    static constexpr unsigned kMaxChunkCount = kMaxHeaderSize / 16;
    static_assert(kFirmwareAddress + kMaxFileSize + 4 <= 0x100000000ull,
                  "the firmware area must not wrap past the 32-bit address space");

    static const char* const kHeaderKeys[9];
    static const QString kStarLine;

    enum class EResult { Ok, OpenFailed, SyntaxError, HeaderTooLarge };

    // Reads and splits a file. Not a regular file, unreadable or larger than
    // kMaxFileSize: OpenFailed (reason says why, for the log).
    EResult Load(const QString& path, QString* reason = nullptr);
    // Splits bytes already in memory (the same rules as Load after reading).
    EResult Parse(const QByteArray& bytes);
    static QString ResultText(EResult result);

    const QByteArray& Header() const { return m_header; }
    const QByteArray& Firmware() const { return m_firmware; }

    // The value of a key: the text after "KEY = " at the start of a header
    // line, up to the line's end or the first "@". Empty when the key is absent.
    QString Value(const QString& key) const;
    // NUM_OF_CHUNKS as a number; 0 when it is not an unsigned decimal number.
    quint64 DeclaredChunkCount() const;

    // The lines the check shows: the starred header block with the chunk lines
    // (at most kMaxChunkCount of them).
    QStringList HeaderLines() const;

    static void PadToFour(QByteArray& bytes);

private:
    QByteArray m_header;
    QByteArray m_firmware;
};

// What the check needs to know of the camera.
struct SFirmwareTarget
{
    enum EType { Unknown = 0, U3v = 1, Gev = 2 };
    int deviceType = Unknown;
    QString vendor;
    QString model;
    bool versionReadable = false; // "DeviceVersion" could be read
    QString deviceVersion;
    // Models whose hardware version 0.1 accepts any file range 0..1. The
    // maker's list is not known; it stays empty unless configured.
    QStringList rangeOverrideModels;
};

struct SFirmwareCheck
{
    QStringList lines;
    bool passed = false;
};

// Parses the hardware version out of a "DeviceVersion" text (":1.2_").
// Parts above 255 make the version invalid.
bool ParseHardwareVersion(const QString& deviceVersion, QString& text, unsigned char& major, unsigned char& minor);

// The compatibility check of a parsed file against a camera.
SFirmwareCheck CheckFirmwareFile(const CFirmwareFile& file, const SFirmwareTarget& target);

} // namespace ovra
