// The ZIP reader's entry reader: delivers one entry's data, decrypting the
// traditional PKWARE cipher, inflating or copying, and checking the CRC-32
// once the last byte is out.
#include "ZipReader.h"

#include <algorithm>
#include <cstring>

namespace ovra {

namespace {

constexpr std::uint8_t kEncryptionHeaderSize = 12;
constexpr int kRawDeflateWindowBits = -15;

// One step of the CRC-32 register without the pre- and post-inversion, as
// the cipher's key schedule uses it.
std::uint32_t CrcStep(std::uint32_t crc, std::uint8_t byte)
{
    static const z_crc_t* const table = get_crc_table();
    return static_cast<std::uint32_t>(table[(crc ^ byte) & 0xFF]) ^ (crc >> 8);
}

// A stored entry is its data as it is, after the encryption header when
// there is one: any other pair of sizes leaves bytes unread or asks for bytes
// that are not there.
bool StoredSizesAgree(const ZipCentralHeader& header)
{
    const std::uint64_t encryptionHeader = (header.flags & kZipFlagEncrypted) ? kEncryptionHeaderSize : 0;
    return static_cast<std::uint64_t>(header.uncompressedSize) + encryptionHeader == header.compressedSize;
}

} // namespace

std::unique_ptr<ZipEntryReader> ZipEntryReader::Open(ZipDirectory& directory, const std::string* password)
{
    ZipLocalHeader local;
    if (!directory.CurrentOk() || !directory.CheckLocalHeader(&local))
        return nullptr;
    const ZipCentralHeader& header = directory.Current();
    if (header.method != kZipMethodDeflated && !StoredSizesAgree(header))
        return nullptr;
    std::unique_ptr<ZipEntryReader> reader(new ZipEntryReader(directory.Source()));
    reader->m_input.resize(kInputSize);
    reader->m_method = header.method;
    if (header.method == kZipMethodDeflated) {
        if (inflateInit2(&reader->m_zstream, kRawDeflateWindowBits) != Z_OK)
            return nullptr;
        reader->m_inflateReady = true;
    }
    reader->m_compressedLeft = header.compressedSize;
    reader->m_uncompressedLeft = header.uncompressedSize;
    reader->m_expectedCrc = header.crc;
    reader->m_nextPosition = local.dataPosition;
    if (header.flags & kZipFlagEncrypted) {
        // With a data descriptor the CRC is not known when the header is
        // written, so the check byte comes from the time field instead.
        const std::uint8_t checkByte = (header.flags & kZipFlagDataDescriptor)
                                           ? static_cast<std::uint8_t>(header.dosTime >> 8)
                                           : static_cast<std::uint8_t>(header.crc >> 24);
        reader->StartDecryption(password, checkByte);
    }
    return reader;
}

ZipEntryReader::~ZipEntryReader()
{
    if (m_inflateReady)
        inflateEnd(&m_zstream);
}

void ZipEntryReader::StartDecryption(const std::string* password, std::uint8_t checkByte)
{
    m_encrypted = true;
    m_keys[0] = 0x12345678;
    m_keys[1] = 0x23456789;
    m_keys[2] = 0x34567890;
    if (password != nullptr) {
        for (char c : *password)
            UpdateKeys(static_cast<std::uint8_t>(c));
    }
    m_headerLeft = kEncryptionHeaderSize;
    m_checkByte = checkByte;
}

void ZipEntryReader::UpdateKeys(std::uint8_t plain)
{
    m_keys[0] = CrcStep(m_keys[0], plain);
    m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813u + 1;
    m_keys[2] = CrcStep(m_keys[2], static_cast<std::uint8_t>(m_keys[1] >> 24));
}

std::uint8_t ZipEntryReader::DecryptByte(std::uint8_t cipher)
{
    const std::uint32_t temp = (m_keys[2] | 2) & 0xFFFF;
    const std::uint8_t plain = cipher ^ static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
    UpdateKeys(plain);
    return plain;
}

bool ZipEntryReader::FillInput()
{
    const std::uint32_t count = std::min<std::uint32_t>(kInputSize, m_compressedLeft);
    if (count == 0 || !m_source.ReadExact(m_nextPosition, m_input.data(), count))
        return false;
    if (m_encrypted) {
        for (std::uint32_t i = 0; i < count; ++i)
            m_input[i] = DecryptByte(m_input[i]);
    }
    m_nextPosition += count;
    m_compressedLeft -= count;
    m_zstream.next_in = m_input.data();
    m_zstream.avail_in = count;
    return true;
}

bool ZipEntryReader::ConsumeEncryptionHeader(ZipReadOutcome& outcome)
{
    while (m_headerLeft > 0) {
        if (m_zstream.avail_in == 0 && !FillInput()) {
            outcome.error = ZipReadError::Io;
            return false;
        }
        const std::uint8_t take = static_cast<std::uint8_t>(std::min<std::uint32_t>(m_headerLeft, m_zstream.avail_in));
        m_lastHeaderByte = m_zstream.next_in[take - 1];
        m_zstream.next_in += take;
        m_zstream.avail_in -= take;
        m_headerLeft = static_cast<std::uint8_t>(m_headerLeft - take);
    }
    if (m_lastHeaderByte != m_checkByte) {
        // Stay refused: the header is gone, a later read must not pass.
        m_headerLeft = kEncryptionHeaderSize;
        m_compressedLeft = 0;
        m_zstream.avail_in = 0;
        outcome.error = ZipReadError::Password;
        return false;
    }
    return true;
}

std::uint32_t ZipEntryReader::ProduceStored(std::uint8_t* out, std::uint32_t wanted, ZipReadOutcome& outcome)
{
    // Data that ends before the declared size is an error, not a wait for
    // input that will never come.
    if (m_zstream.avail_in == 0 && !FillInput()) {
        outcome.error = ZipReadError::Io;
        return 0;
    }
    const std::uint32_t count = std::min(wanted, m_zstream.avail_in);
    std::memcpy(out, m_zstream.next_in, count);
    m_zstream.next_in += count;
    m_zstream.avail_in -= count;
    return count;
}

std::uint32_t ZipEntryReader::ProduceDeflated(std::uint8_t* out, std::uint32_t wanted, ZipReadOutcome& outcome)
{
    if (m_zstream.avail_in == 0 && m_compressedLeft > 0 && !FillInput()) {
        outcome.error = ZipReadError::Io;
        return 0;
    }
    const uInt inBefore = m_zstream.avail_in;
    m_zstream.next_out = out;
    m_zstream.avail_out = wanted;
    const int status = inflate(&m_zstream, Z_SYNC_FLUSH);
    const std::uint32_t produced = wanted - m_zstream.avail_out;
    const bool consumed = m_zstream.avail_in != inBefore;
    if (status == Z_STREAM_END)
        m_streamEnded = true;
    else if (status != Z_OK || (produced == 0 && !consumed))
        // Z_BUF_ERROR lands here too: the compressed data ran out before
        // the declared size was reached.
        outcome.error = ZipReadError::Inflate;
    return produced;
}

std::uint32_t ZipEntryReader::Produce(std::uint8_t* out, std::uint32_t wanted, ZipReadOutcome& outcome)
{
    const std::uint32_t produced = m_method == kZipMethodDeflated ? ProduceDeflated(out, wanted, outcome)
                                                                  : ProduceStored(out, wanted, outcome);
    m_crc = static_cast<std::uint32_t>(crc32(m_crc, out, produced));
    return produced;
}

ZipReadOutcome ZipEntryReader::Read(void* buffer, std::uint32_t length)
{
    ZipReadOutcome outcome;
    if (m_headerLeft > 0 && !ConsumeEncryptionHeader(outcome))
        return outcome;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t wanted = std::min(length, m_uncompressedLeft);
    while (wanted > 0) {
        const std::uint32_t produced = Produce(out, wanted, outcome);
        out += produced;
        wanted -= produced;
        m_uncompressedLeft -= produced;
        outcome.delivered += produced;
        if (outcome.error != ZipReadError::None)
            return outcome;
        if (m_streamEnded && m_uncompressedLeft > 0) {
            // The stream is shorter than the size the archive declares.
            outcome.error = ZipReadError::Inflate;
            return outcome;
        }
    }
    if (m_uncompressedLeft == 0) {
        outcome.end = true;
        if (m_method == kZipMethodDeflated && !StreamEndsHere())
            outcome.error = ZipReadError::Inflate;
        else if (m_crc != m_expectedCrc)
            outcome.error = ZipReadError::Crc;
    }
    return outcome;
}

bool ZipEntryReader::StreamEndsHere()
{
    // The declared size is out, so the deflate stream must end here: a stream
    // that goes on means the size lies, and a CRC written for the shorter
    // data would let the truncated text pass. One byte of room shows the
    // difference; the end-of-stream code may still lie in input not yet read.
    std::uint8_t spare = 0;
    while (!m_streamEnded) {
        if (m_zstream.avail_in == 0 && m_compressedLeft > 0 && !FillInput())
            return false;
        const uInt inBefore = m_zstream.avail_in;
        m_zstream.next_out = &spare;
        m_zstream.avail_out = sizeof spare;
        const int status = inflate(&m_zstream, Z_SYNC_FLUSH);
        if (m_zstream.avail_out == 0)
            return false;
        if (status == Z_STREAM_END)
            m_streamEnded = true;
        else if (status != Z_OK || m_zstream.avail_in == inBefore)
            return false;
    }
    return true;
}

} // namespace ovra
