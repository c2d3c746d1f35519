// The simulated USB3 Vision camera: register maps, manifest, endpoints and
// the GenCP responder of its control interface. The USB descriptors live in
// U3VSimDescriptors.cpp, the stream interface in U3VSimStream.cpp.
#include "U3VSimCamera.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <thread>

#include "DescriptionRegisters.h"
#include "TestPaths.h"
#include "U3VSimWire.h"
#include "ZipWriter.h"

namespace ovra::test {

namespace {

// Stored little-endian, so the first byte on the wire is 0x55, 'U'. The same prefix opens commands
// and normal acknowledges.
constexpr uint32_t kGenCPPrefix = 0x43563355; // "U3VC"
constexpr uint16_t kFlagAckRequested = 0x4000;
constexpr uint16_t kFlagResend = 0x8000;
constexpr uint16_t kReadCommand = 0x0800;
constexpr uint16_t kReadAck = 0x0801;
constexpr uint16_t kWriteCommand = 0x0802;
constexpr uint16_t kWriteAck = 0x0803;
constexpr uint16_t kPendingAck = 0x0805;
// Commands and acknowledges share this 12-byte layout: prefix (4), flags or status (2), command id
// (2), SCD length (2), request id (2). The SCD follows at byte 12.
constexpr size_t kCommandHeader = 12;
constexpr uint32_t kAbrmSize = 0x200;
constexpr uint32_t kSbrmSize = 0x44;
constexpr uint32_t kSirmSize = 0x30;
constexpr uint32_t kEirmSize = 0x20;
constexpr uint32_t kFeatureBase = 0x20000;
constexpr uint32_t kFeatureSize = 0x100;

// Fixed-size, zero-padded register string. At least one NUL remains: with size 64, a 70-character
// text keeps its first 63. The size must be at least 1, because size - 1 would wrap for 0.
std::vector<uint8_t> Text(const std::string& text, size_t size)
{
    std::vector<uint8_t> bytes(size, 0);
    std::copy_n(text.begin(), std::min(text.size(), size - 1), bytes.begin());
    return bytes;
}

// A file that cannot be opened yields an empty vector, not an error. BuildRegisters then finds no
// XML to parse and leaves the feature registers at zero, apart from configured or computed values.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Next request id of a GenCP host: 0xFFFF wraps to 1, 0 is used only first.
uint16_t NextRequestId(uint16_t id)
{
    return id == 0xFFFF ? 1 : static_cast<uint16_t>(id + 1);
}

} // namespace

std::string DefaultU3VDescriptionPath()
{
    return test::SourcePath("tests/support/u3vsim/OvraU3VSimCam.xml");
}

// The register map is built completely before the constructor returns, so BuildRegisters and its
// helpers run without the lock.
CU3VSimCamera::CU3VSimCamera(SU3VSimConfig config) : m_config(std::move(config))
{
    BuildRegisters();
}

CU3VSimCamera::~CU3VSimCamera() = default;

// A region with the same base is replaced. Overlap with other bases is not checked; FindRegion
// would then pick the region with the highest base at or below the address.
void CU3VSimCamera::AddRegion(uint64_t base, std::vector<uint8_t> bytes, bool writable)
{
    m_memory[base] = SRegion{std::move(bytes), writable};
}

// Fills each register map in a local buffer, then hands it to AddRegion. The order matters at the
// end: UpdatePayloadSize writes into the feature region and the SIRM, so both have to be in
// m_memory by then.
void CU3VSimCamera::BuildRegisters()
{
    const std::string path = m_config.descriptionPath.empty() ? DefaultU3VDescriptionPath() : m_config.descriptionPath;
    const std::vector<uint8_t> description = ReadFile(path);

    std::vector<uint8_t> abrm(kAbrmSize, 0);
    StoreLE(abrm, 0x0000, 0x00010000u, 4); // GenCP version 1.0
    // Each text field is 64 bytes wide, so consecutive fields lie 0x40 apart: manufacturer at
    // 0x0004 to 0x0043, model from 0x0044.
    auto putText = [&abrm](uint32_t offset, const std::string& text) {
        const std::vector<uint8_t> field = Text(text, 64);
        std::copy(field.begin(), field.end(), abrm.begin() + offset);
    };
    putText(0x0004, m_config.manufacturer);
    putText(0x0044, m_config.model);
    putText(0x0084, "OvraSim");
    putText(0x00C4, m_config.deviceVersion);
    putText(0x0104, "Opticore simulated USB3 Vision camera");
    putText(0x0144, m_config.serialNumber);
    StoreLE(abrm, 0x01C4, 0x1u, 8); // user-defined name available
    StoreLE(abrm, 0x01CC, m_config.responseTimeMs, 4);
    StoreLE(abrm, 0x01D0, kU3VManifestTable, 8);
    StoreLE(abrm, 0x01D8, kU3VSbrmAddress, 8);
    // Only the user-defined name is writable.
    AddRegion(0, std::vector<uint8_t>(abrm.begin(), abrm.begin() + 0x0184), false);
    // Access rights belong to a whole region, so the ABRM is split in three to make 64 bytes
    // writable. A transfer must fit in one region: reading 8 bytes at 0x0180 crosses into this one
    // and gets kGenCPInvalidAddress. The name itself starts out all zero.
    AddRegion(0x0184, std::vector<uint8_t>(abrm.begin() + 0x0184, abrm.begin() + 0x01C4), true);
    AddRegion(0x01C4, std::vector<uint8_t>(abrm.begin() + 0x01C4, abrm.end()), false);

    std::vector<uint8_t> sbrm(kSbrmSize, 0);
    StoreLE(sbrm, 0x00, 0x00010000u, 4); // USB3 Vision 1.0
    const bool withEirm = m_config.interfaces.event;
    // Bit 0 announces the SIRM and bit 1 the EIRM, so a camera with both reports 3. The address
    // and size fields below are zero for a map that is absent, in step with these bits.
    StoreLE(sbrm, 0x04, (m_config.withSirm ? 1u : 0u) | (withEirm ? 2u : 0u), 8);
    StoreLE(sbrm, 0x14, m_config.maxCommandLength, 4);
    StoreLE(sbrm, 0x18, m_config.maxAckLength, 4);
    StoreLE(sbrm, 0x1C, m_config.withSirm ? 1u : 0u, 4);
    StoreLE(sbrm, 0x20, m_config.withSirm ? kU3VSirmAddress : 0, 8);
    StoreLE(sbrm, 0x28, m_config.withSirm ? kSirmSize : 0, 4);
    StoreLE(sbrm, 0x2C, withEirm ? kU3VEirmAddress : 0, 8);
    StoreLE(sbrm, 0x34, withEirm ? kEirmSize : 0, 4);
    StoreLE(sbrm, 0x40, 0x10u, 4); // SuperSpeed
    AddRegion(kU3VSbrmAddress, std::move(sbrm), false);

    if (m_config.withSirm) {
        std::vector<uint8_t> sirm(kSirmSize, 0);
        StoreLE(sirm, 0x00, m_config.alignmentExponent, 4);
        StoreLE(sirm, 0x10, kU3VLeaderSize, 4);
        StoreLE(sirm, 0x14, kU3VTrailerSize, 4);
        AddRegion(kU3VSirmAddress, std::move(sirm), true);
    }
    if (withEirm)
        AddRegion(kU3VEirmAddress, std::vector<uint8_t>(kEirmSize, 0), true);

    // Feature registers with the defaults the description documents.
    std::vector<uint8_t> features(kFeatureSize, 0);
    // parse_default makes pugixml discard comments; parse_comments keeps them in the tree that
    // DocumentedValues reads. If parsing fails, the registers stay zero and construction goes on.
    pugi::xml_document document;
    if (document.load_buffer(description.data(), description.size(), pugi::parse_default | pugi::parse_comments)) {
        for (const SDocumentedValue& value : DocumentedValues(document)) {
            // A value must lie wholly inside the feature block, since the copy has no other bounds
            // check. Four bytes at 0x200FC end exactly at 0x20100 and are taken; four bytes at
            // 0x200FE are skipped.
            if (value.address >= kFeatureBase && value.address + value.bytes.size() <= kFeatureBase + kFeatureSize)
                std::copy(value.bytes.begin(), value.bytes.end(), features.begin() + (value.address - kFeatureBase));
        }
    }
    // Applied after the documented defaults so that a configured size wins; 0 keeps what the
    // description gave.
    if (m_config.width != 0)
        StoreLE(features, kWidthRegister - kFeatureBase, m_config.width, 4);
    if (m_config.height != 0)
        StoreLE(features, kHeightRegister - kFeatureBase, m_config.height, 4);
    AddRegion(kFeatureBase, std::move(features), true);
    if (m_config.scratchBytes != 0)
        AddRegion(kU3VScratchAddress, std::vector<uint8_t>(m_config.scratchBytes, 0), true);

    // Kept as a member besides the copy in the memory map, so that ManifestFile can return exactly
    // the bytes the host downloads. The table entry below needs its final size, hence the file is
    // made first.
    m_manifestFile = m_config.zipDescription
                         ? MakeSingleEntryZip("OvraU3VSimCam.xml", description, EZipMethod::Deflated)
                         : description;
    // An 8-byte entry count followed by one 64-byte entry; the entry's fields therefore start at
    // offset 8.
    std::vector<uint8_t> table(8 + 64, 0);
    StoreLE(table, 0, 1u, 8);          // one entry
    StoreLE(table, 8, 0x01000000u, 4); // file version 1.0.0
    const uint32_t format = m_config.zipDescription ? 1u : 0u;
    // Bit 10 marks a zipped file. With zipDescription the word is 0x01010400, without it
    // 0x01010000.
    StoreLE(table, 12, (format << 10) | (1u << 24) | (1u << 16), 4); // device description, schema 1.1
    StoreLE(table, 16, kU3VManifestFile, 8);
    StoreLE(table, 24, m_manifestFile.size(), 8);
    AddRegion(kU3VManifestTable, std::move(table), false);
    AddRegion(kU3VManifestFile, m_manifestFile, false);

    // Has to come last: m_memory[...] in there would create an empty region if the feature block
    // or the SIRM were not yet added.
    UpdatePayloadSize();
}

// Finds the one region that holds the whole range and sets offset to the distance from its base.
// Returns nullptr when no region starts at or below the address or when the range runs past the
// region's end; adjacent regions are not joined. The pointer refers into m_memory, so callers hold
// the lock while using it.
const CU3VSimCamera::SRegion* CU3VSimCamera::FindRegion(uint64_t address, uint64_t length, uint64_t& offset) const
{
    // upper_bound gives the first region that starts after the address, so the one before it is
    // the candidate. For 0x10110 that is the region at 0x10100, with offset 0x10. At begin() there
    // is none before it.
    auto it = m_memory.upper_bound(address);
    if (it == m_memory.begin())
        return nullptr;
    --it;
    offset = address - it->first;
    if (offset + length > it->second.bytes.size())
        return nullptr;
    return &it->second;
}

// Expects the lock to be held. On failure out is left as it was, which is why Peek returns an
// empty vector for an unmapped range.
uint16_t CU3VSimCamera::ReadMemory(uint64_t address, uint32_t length, std::vector<uint8_t>& out) const
{
    uint64_t offset = 0;
    const SRegion* region = FindRegion(address, length, offset);
    if (region == nullptr)
        return kGenCPInvalidAddress;
    out.assign(region->bytes.begin() + offset, region->bytes.begin() + offset + length);
    return kGenCPSuccess;
}

// Expects the lock to be held. The address is checked before the access right, so an unmapped
// range reports kGenCPInvalidAddress and a mapped read-only one kGenCPWriteProtect. Neither
// changes any memory.
uint16_t CU3VSimCamera::WriteMemory(uint64_t address, const uint8_t* data, uint32_t length)
{
    uint64_t offset = 0;
    const SRegion* found = FindRegion(address, length, offset);
    if (found == nullptr)
        return kGenCPInvalidAddress;
    if (!found->writable)
        return kGenCPWriteProtect;
    // FindRegion returns a const region; address - offset is its base and thus an existing key, so
    // this lookup yields the same region for writing and inserts nothing.
    SRegion& region = m_memory[address - offset];
    std::copy_n(data, length, region.bytes.begin() + offset);
    AfterWrite(address, length);
    return kGenCPSuccess;
}

// Returns 0 for an unmapped address too, so a caller cannot tell that from a register holding 0.
uint32_t CU3VSimCamera::PeekU32(uint64_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint8_t> bytes;
    if (ReadMemory(address, 4, bytes) != kGenCPSuccess)
        return 0;
    return static_cast<uint32_t>(LoadLE(bytes.data(), 4));
}

// Ignores the writable flag, so a test can change read-only registers, but still runs AfterWrite
// so that derived registers follow. An unmapped address is silently ignored.
void CU3VSimCamera::PokeU32(uint64_t address, uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t offset = 0;
    if (FindRegion(address, 4, offset) == nullptr)
        return;
    SRegion& region = m_memory[address - offset];
    StoreLE(region.bytes, offset, value, 4);
    AfterWrite(address, 4);
    m_changed.notify_all();
}

std::vector<uint8_t> CU3VSimCamera::Peek(uint64_t address, uint32_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint8_t> bytes;
    ReadMemory(address, length, bytes);
    return bytes;
}

std::vector<uint8_t> CU3VSimCamera::ManifestFile() const
{
    return m_manifestFile;
}

// Called with the lock held after any write: keeps PayloadSize and the SIRM's
// required payload size in step with the image geometry.
void CU3VSimCamera::AfterWrite(uint64_t address, uint32_t length)
{
    // Tests whether the written range overlaps the feature block: four bytes at 0x200FC do, four
    // at 0x20100 do not. Any such write recomputes the size, so a value written to the PayloadSize
    // register itself is replaced at once.
    if (address < kFeatureBase + kFeatureSize && address + length > kFeatureBase)
        UpdatePayloadSize();
    m_changed.notify_all();
}

// Derives the size by building a payload and measuring it, so the registers cannot drift from what
// Payload produces. The block id passed is irrelevant here because the bytes are thrown away.
void CU3VSimCamera::UpdatePayloadSize()
{
    // The cached frame may show the old geometry, so it is dropped before anything else is
    // derived.
    m_repeatedPayload.clear();
    const uint32_t size = static_cast<uint32_t>(Payload(0, CurrentPayloadType()).size());
    StoreLE(m_memory[kFeatureBase].bytes, kPayloadSizeRegister - kFeatureBase, size, 4);
    if (m_config.withSirm)
        StoreLE(m_memory[kU3VSirmAddress].bytes, 0x08, size, 8);
}

// --- GenCP responder --------------------------------------------------------

void CU3VSimCamera::InjectGenCPFault(SGenCPFault fault)
{
    // Faults form a queue: Answer takes one for each command that requests an acknowledge, and
    // BulkOut takes a SendError at the front before the command is handled. A None entry shifts
    // the next fault by one command.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_genCPFaults.push_back(fault);
}

void CU3VSimCamera::RefuseEveryCommand(uint16_t status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // kGenCPSuccess (0) means no refusal, so passing 0 restores normal answers.
    m_refusal = status;
}

std::vector<SGenCPCommand> CU3VSimCamera::Commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

void CU3VSimCamera::ClearCommands()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.clear();
}

std::vector<std::string> CU3VSimCamera::Violations() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_violations;
}

// Builds the acknowledge packet: the 12-byte header with the status where a command has its flags,
// then the SCD. A read of 4 bytes gives a 16-byte packet with SCD length 4.
std::vector<uint8_t> CU3VSimCamera::Acknowledge(uint32_t prefix, uint16_t status, uint16_t ackId, uint16_t requestId,
                                                const std::vector<uint8_t>& scd) const
{
    std::vector<uint8_t> ack(kCommandHeader + scd.size(), 0);
    StoreLE(ack, 0, prefix, 4);
    StoreLE(ack, 4, status, 2);
    StoreLE(ack, 6, ackId, 2);
    StoreLE(ack, 8, scd.size(), 2);
    StoreLE(ack, 10, requestId, 2);
    std::copy(scd.begin(), scd.end(), ack.begin() + kCommandHeader);
    return ack;
}

// Checks the header and the command-specific data; records what is wrong.
// False when the command cannot be answered at all.
bool CU3VSimCamera::CheckCommand(const uint8_t* data, size_t length, SGenCPCommand& command)
{
    // Checked first because the header fields below are read without further length checks.
    if (length < kCommandHeader) {
        m_violations.push_back("command shorter than its header");
        return false;
    }
    command.bytes.assign(data, data + length);
    command.flags = static_cast<uint16_t>(LoadLE(data + 4, 2));
    command.commandId = static_cast<uint16_t>(LoadLE(data + 6, 2));
    command.scdLength = static_cast<uint16_t>(LoadLE(data + 8, 2));
    command.requestId = static_cast<uint16_t>(LoadLE(data + 10, 2));
    if (LoadLE(data, 4) != kGenCPPrefix) {
        m_violations.push_back("wrong prefix");
        return false;
    }
    // Two ways to fail: a bit other than the two known ones, or a resend request without an
    // acknowledge request. This is recorded, yet the command is still carried out.
    if ((command.flags & ~(kFlagAckRequested | kFlagResend)) != 0 ||
        (command.flags & kFlagResend && !(command.flags & kFlagAckRequested)))
        m_violations.push_back("bad flags");
    // The first command after construction or a successful Reset must carry id 0. A resend repeats
    // an earlier id and is exempt from the check.
    const uint16_t expected = m_firstCommand ? 0 : NextRequestId(m_lastRequestId);
    if (command.requestId != expected && !(command.flags & kFlagResend))
        m_violations.push_back("request id " + std::to_string(command.requestId) + " where " +
                               std::to_string(expected) + " was due");
    m_firstCommand = false;
    // The sequence continues from the id received, not the one expected, so one gap is reported
    // once: if 5 was due and 9 came, the next id due is 10.
    m_lastRequestId = command.requestId;
    // This guards the reads of the SCD below, which trust scdLength. True is returned because the
    // header is usable; HandleCommand sees the same mismatch and answers kGenCPInvalidHeader.
    if (length != kCommandHeader + command.scdLength) {
        m_violations.push_back("SCD length does not match the transfer");
        return true;
    }
    if (command.scdLength >= 8)
        command.address = LoadLE(data + 12, 8);
    if (command.commandId == kReadCommand) {
        if (command.scdLength != 12)
            m_violations.push_back("read SCD length not 12");
        else
            command.length = static_cast<uint32_t>(LoadLE(data + 22, 2));
    } else if (command.commandId == kWriteCommand) {
        if (command.scdLength < 8)
            m_violations.push_back("write SCD length below 8");
        else
            command.length = command.scdLength - 8u;
    } else {
        m_violations.push_back("unknown command id");
    }
    return true;
}

// Runs under the lock taken by BulkOut. Records the command, carries it out and passes the outcome
// to Answer. Violations alone do not prevent execution: a command with a wrong request id is still
// served.
void CU3VSimCamera::HandleCommand(const uint8_t* data, size_t length)
{
    SGenCPCommand command;
    const bool answerable = CheckCommand(data, length, command);
    // Recorded before the early return, so Commands also lists unanswerable transfers; one shorter
    // than the header appears with all fields zero.
    m_commands.push_back(command);
    if (!answerable)
        return;

    uint16_t status = kGenCPSuccess;
    std::vector<uint8_t> scd;
    const bool wellFormed = length == kCommandHeader + command.scdLength;
    if (!wellFormed) {
        status = kGenCPInvalidHeader;
    } else if (m_refusal != kGenCPSuccess) {
        // Refused before it is carried out: a write changes nothing.
        status = m_refusal;
        if (command.commandId == kWriteCommand)
            scd.assign(4, 0);
    } else if (command.commandId == kReadCommand && command.scdLength == 12) {
        status = ReadMemory(command.address, command.length, scd);
        // The limit counts the whole acknowledge, header included: with maxAckLength 1024 the
        // longest read is 1012 bytes. Checked after the read, so it overrides an address error;
        // the data read is then discarded.
        if (command.length + kCommandHeader > m_config.maxAckLength)
            status = kGenCPInvalidParameter;
        if (status != kGenCPSuccess)
            scd.clear();
    } else if (command.commandId == kWriteCommand && command.scdLength >= 8) {
        // The limit covers the 12-byte header and the 8-byte address as well, so a
        // maxCommandLength of 1024 leaves 1004 bytes of data. The check precedes WriteMemory, so
        // an overlong write changes nothing.
        if (length > m_config.maxCommandLength)
            status = kGenCPInvalidParameter;
        else
            status = WriteMemory(command.address, data + 20, command.length);
        scd.assign(4, 0);
        // A write acknowledge carries two reserved bytes and then the count of bytes written,
        // which is 0 whenever the write failed.
        StoreLE(scd, 2, status == kGenCPSuccess ? command.length : 0u, 2);
    } else {
        status = kGenCPNotImplemented;
    }
    // Without an acknowledge request the command takes effect silently and uses up no injected
    // fault.
    if (command.flags & kFlagAckRequested)
        Answer(command, status, scd);
}

// Queues the acknowledge of a command, bent by the next injected fault.
void CU3VSimCamera::Answer(const SGenCPCommand& command, uint16_t status, const std::vector<uint8_t>& scd)
{
    const uint16_t ackId = command.commandId == kReadCommand ? kReadAck : kWriteAck;
    uint32_t prefix = kGenCPPrefix;
    uint16_t requestId = command.requestId;
    uint16_t answerId = ackId;
    std::vector<uint8_t> body = scd;
    // The time from which the acknowledge can be read. Pending faults push it into the future;
    // otherwise the answer is ready immediately.
    auto now = std::chrono::steady_clock::now();

    if (!m_genCPFaults.empty()) {
        const SGenCPFault fault = m_genCPFaults.front();
        m_genCPFaults.pop_front();
        switch (fault.kind) {
        case EGenCPFault::None: break;
        case EGenCPFault::DropAcknowledge: return;
        case EGenCPFault::WrongPrefix: prefix = 0x45563355; break;
        case EGenCPFault::WrongRequestId: requestId = static_cast<uint16_t>(requestId + 7); break;
        case EGenCPFault::WrongCommandId: answerId = 0x0807; break;
        case EGenCPFault::ShortAcknowledge:
            m_controlUnits.push_back({Acknowledge(prefix, kGenCPSuccess, answerId, requestId, {}), 0, now});
            // Leaves 8 bytes: prefix, status and command id, without the SCD length and request
            // id.
            m_controlUnits.back().bytes.resize(kCommandHeader - 4);
            return;
        case EGenCPFault::ShortErrorAcknowledge:
            m_controlUnits.push_back(
                {Acknowledge(prefix, static_cast<uint16_t>(fault.value), answerId, requestId, {}), 0, now});
            return;
        case EGenCPFault::Pending:
            // With value 3 and delayMs 50 the pending acknowledges become readable after 0, 50 and
            // 100 ms and the real answer after 150 ms. With readyAtOnce all four are ready
            // immediately, though each pending one still names 50 ms.
            for (uint32_t i = 0; i < fault.value; ++i) {
                std::vector<uint8_t> pending(4, 0);
                StoreLE(pending, 2, fault.delayMs, 2);
                m_controlUnits.push_back({Acknowledge(prefix, kGenCPSuccess, kPendingAck, requestId, pending), 0, now});
                if (!fault.readyAtOnce)
                    now += std::chrono::milliseconds(fault.delayMs);
            }
            break;
        case EGenCPFault::Status:
            status = static_cast<uint16_t>(fault.value);
            // A failed read carries no data; a write keeps its 4-byte SCD with the count.
            if (command.commandId == kReadCommand)
                body.clear();
            break;
        case EGenCPFault::SendError: break;
        }
    }
    m_controlUnits.push_back({Acknowledge(prefix, status, answerId, requestId, body), 0, now});
    m_changed.notify_all();
}

// Success means that the transfer was accepted: a refused or malformed command still returns the
// full length, and its error status travels in the acknowledge read through BulkIn.
int CU3VSimCamera::BulkOut(uint8_t endpoint, const uint8_t* data, size_t length, unsigned /*timeoutMs*/)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_attached)
        return -ENODEV;
    if (endpoint != kU3VControlOut)
        return -EPIPE;
    if (m_halted[endpoint])
        return -EPIPE;
    // Handled before HandleCommand, so the camera never sees this command: it is not recorded and
    // its request id remains due. A host that retries with the same id causes no violation.
    if (!m_genCPFaults.empty() && m_genCPFaults.front().kind == EGenCPFault::SendError) {
        m_genCPFaults.pop_front();
        return -EPIPE;
    }
    HandleCommand(data, length);
    return static_cast<int>(length);
}

// Hands out the rest of the first unit of a queue, waiting until one is ready.
int CU3VSimCamera::ReadUnit(std::deque<SUnit>& units, uint8_t* data, size_t length, unsigned timeoutMs,
                            std::unique_lock<std::mutex>& lock, bool stream)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool frameLost = false; // a lost frame leaves this read waiting until its time-out
    for (;;) {
        if (!m_attached)
            return -ENODEV;
        if (stream && m_halted[kU3VStreamIn])
            return -EPIPE;
        // Frames are made on demand, here, once the previous one is fully read. After a lost frame
        // the flag stops this call from queuing the next one, which would hide the loss from the
        // host.
        if (stream && units.empty() && Streaming() && !m_silent && !frameLost)
            frameLost = !QueueFrame();
        const auto now = std::chrono::steady_clock::now();
        if (!units.empty() && units.front().readyAt <= now) {
            SUnit& unit = units.front();
            // An empty unit gives count 0 and is removed below, so the host sees a zero-length
            // transfer.
            const size_t count = std::min(length, unit.bytes.size() - unit.position);
            std::memcpy(data, unit.bytes.data() + unit.position, count);
            unit.position += count;
            if (unit.position == unit.bytes.size())
                units.pop_front();
            if (stream && m_unplugAfterUnits > 0 && --m_unplugAfterUnits == 0) {
                // Unplug locks the same non-recursive mutex and runs the handler, so the lock must
                // be released around the call. It is retaken because the caller's unique_lock is
                // expected to be held on return.
                lock.unlock();
                Unplug();
                lock.lock();
            }
            return static_cast<int>(count);
        }
        if (now >= deadline)
            return -ETIMEDOUT;
        // Sleeps until the deadline or until the front unit becomes ready, whichever is earlier. A
        // delayed unit is not announced by a notification when its time comes, so this bound is
        // what wakes the reader for it.
        auto until = deadline;
        if (!units.empty())
            until = std::min(until, units.front().readyAt);
        m_changed.wait_until(lock, until);
    }
}

int CU3VSimCamera::BulkIn(uint8_t endpoint, uint8_t* data, size_t length, unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (endpoint == kU3VControlIn)
        return ReadUnit(m_controlUnits, data, length, timeoutMs, lock, false);
    if (endpoint == kU3VStreamIn)
        return ReadUnit(m_streamUnits, data, length, timeoutMs, lock, true);
    if (endpoint == kU3VEventIn && m_config.interfaces.event) {
        // The camera sends no events: with an empty queue the read ends in a time-out, or in
        // -ENODEV once the camera is unplugged.
        std::deque<SUnit> none;
        return ReadUnit(none, data, length, timeoutMs, lock, false);
    }
    return -EPIPE;
}

int CU3VSimCamera::SetHalt(uint8_t endpoint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_attached)
        return -ENODEV;
    // The notification wakes a stream read that is already waiting, so it returns -EPIPE at once
    // and not at its time-out.
    m_halted[endpoint] = true;
    m_changed.notify_all();
    return 0;
}

int CU3VSimCamera::ClearHalt(uint8_t endpoint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_attached)
        return -ENODEV;
    m_halted[endpoint] = false;
    if (endpoint == kU3VStreamIn) {
        // Drops every queued Stall so that the endpoint does not halt again on a following frame;
        // other faults keep their order.
        m_streamFaults.erase(std::remove_if(m_streamFaults.begin(), m_streamFaults.end(),
                                            [](const SU3VStreamFault& f) { return f.kind == EU3VStreamFault::Stall; }),
                             m_streamFaults.end());
        // The rest of an interrupted frame is discarded, so the next read starts with a new frame.
        m_streamUnits.clear();
    }
    return 0;
}

uint16_t CU3VSimCamera::EndpointStatus(uint8_t endpoint) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_halted.find(endpoint);
    // Uses find because this method is const and operator[] would insert; an endpoint that was
    // never halted has no entry and reports 0.
    return it != m_halted.end() && it->second ? 1 : 0;
}

int CU3VSimCamera::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_attached)
        return -ENODEV;
    // A configured failure leaves queues and the request-id sequence untouched. After a success,
    // unread acknowledges are gone and the next command must use id 0; registers and injected
    // faults stay as they are.
    if (m_resetResult == 0) {
        m_controlUnits.clear();
        m_streamUnits.clear();
        m_firstCommand = true;
    }
    return m_resetResult;
}

void CU3VSimCamera::SetResetResult(int result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_resetResult = result;
}

bool CU3VSimCamera::IsAttached() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_attached;
}

void CU3VSimCamera::SetUnplugHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplugHandler = std::move(handler);
}

// Must be called without the lock held. A second call returns early, so the handler cannot run
// twice.
void CU3VSimCamera::Unplug()
{
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_attached)
            return;
        m_attached = false;
        // Taken out under the lock and called after its release, so the handler may call back into
        // the camera without deadlock. The explicit nullptr is needed because a moved-from
        // std::function has an unspecified state.
        handler = std::move(m_unplugHandler);
        m_unplugHandler = nullptr;
        m_changed.notify_all();
    }
    if (handler)
        handler();
}

} // namespace ovra::test
