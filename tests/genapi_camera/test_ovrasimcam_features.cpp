// Writes through the realistic description: each lands at the right address,
// width and byte order, and every feature that depends on it reads the new state.
#include "OvraSimCamFixture.h"

#include <cmath>

using namespace GenApi;
using namespace ovra::test;

// ---------------------------------------------------------------------------
// Sensor-size formulas

TEST_F(OvraSimCam, WidthAndOffsetLimitFollowEachOther)
{
    Int("Width").SetValue(640);
    EXPECT_EQ(m_port.GetU32BE(reg::kWidth), 640u);
    // The offset may use what the width leaves free: 1280 - 640 = 640.
    EXPECT_EQ(Int("OffsetX").GetMax(), 640);

    Int("OffsetX").SetValue(64);
    EXPECT_EQ(m_port.GetU32BE(reg::kOffsetX), 64u);
    // Seen from the other side, an offset of 64 leaves 1280 - 64 = 1216 for the width, and the
    // limit of Width is taken from this formula.
    EXPECT_EQ(Int("WidthMax").GetValue(), 1216);
    EXPECT_EQ(Int("Width").GetMax(), 1216);

    // Binning halves the sensor as the formulas see it.
    Int("BinningHorizontal").SetValue(2);
    // The binned sensor is 1280 / 2 = 640 pixels wide, and the offset of 64 still counts against
    // it.
    EXPECT_EQ(Int("WidthMax").GetValue(), 640 - 64);
    // The width register still holds 640, which fills the whole binned sensor and leaves no room
    // for an offset.
    EXPECT_EQ(Int("OffsetX").GetMax(), 0);
}

TEST_F(OvraSimCam, IntegerWritesAreVerifiedAgainstLimitsAndIncrement)
{
    struct Case
    {
        const char* feature;
        int64_t value;
    };
    // Each row breaks a single rule where it can. 1284, for example, is a valid step from 16,
    // since 1268 / 4 = 317, so only the maximum can refuse it.
    const Case rejected[] = {
        {"Width", 1284},  // above WidthMax
        {"Width", 12},    // below Min
        {"Width", 642},   // off the increment of 4
        {"Height", 1025}, // off the increment of 2
        {"OffsetX", 4},   // OffsetX max is 0 at full width
        {"AcquisitionFrameCount", 0},
        {"LUTIndex", 256},
        {"GevSCPSPacketSize", 65536}, // 16-bit field
        {"ExposureTimeRaw", 19},
    };
    for (const Case& c : rejected) {
        // The log keeps growing over the cases, so only the entries added from this point on
        // belong to the current attempt.
        const size_t writes = m_port.Log().size();
        EXPECT_THROW(Int(c.feature).SetValue(c.value, true), GenICam::GenericException) << c.feature << "=" << c.value;
        // Reads are allowed, because a limit may have to be fetched from the camera; a write would
        // mean that the value was checked too late.
        for (size_t i = writes; i < m_port.Log().size(); ++i)
            EXPECT_FALSE(m_port.Log()[i].write) << c.feature << ": a rejected value reached the port";
    }
    // The map must not keep a refused value in its cache either, so both the feature and the
    // register are checked.
    EXPECT_EQ(Int("Width").GetValue(), 1280);
    EXPECT_EQ(m_port.GetU32BE(reg::kWidth), 1280u);

    EXPECT_EQ(Int("Width").GetMin(), 16);
    EXPECT_EQ(Int("Width").GetInc(), 4);
    EXPECT_EQ(Int("Height").GetInc(), 2);
    // Limits of a masked field come from its width: 16 bits give 0 to 65535.
    EXPECT_EQ(Int("GevSCPSPacketSize").GetMax(), 65535);
    EXPECT_EQ(Int("GevSCPSPacketSize").GetMin(), 0);
}

// ---------------------------------------------------------------------------
// Converter over an integer register

TEST_F(OvraSimCam, ExposureConverterMapsMicrosecondsToTicks)
{
    IFloat& exposure = Float("ExposureTime");
    EXPECT_DOUBLE_EQ(exposure.GetMin(), 10.0);      // 20 ticks of 500 ns
    EXPECT_DOUBLE_EQ(exposure.GetMax(), 1000000.0); // 2000000 ticks

    // 1234.5 microseconds are 1234500 ns, and divided by 500 that is exactly 2469 ticks, so the
    // value survives the round trip.
    exposure.SetValue(1234.5);
    EXPECT_EQ(m_port.GetU32BE(reg::kExposureRaw), 2469u);
    EXPECT_DOUBLE_EQ(exposure.GetValue(), 1234.5);
    // The raw feature reads the same register and must not answer with its value from before the
    // write.
    EXPECT_EQ(Int("ExposureTimeRaw").GetValue(), 2469);

    // A value between two ticks lands on a neighbouring tick.
    exposure.SetValue(1000.3);
    // 1000.3 microseconds would be 2000.6 ticks. Both neighbours, 1000.0 and 1000.5, are within
    // 0.5, so the test does not depend on the rounding used.
    EXPECT_NEAR(exposure.GetValue(), 1000.3, 0.5);

    // The converter has to apply the limits in microseconds: 5.0 would be 10 ticks, under the
    // minimum of 20, and 2e6 is twice the maximum.
    EXPECT_THROW(exposure.SetValue(5.0), GenICam::GenericException);
    EXPECT_THROW(exposure.SetValue(2e6), GenICam::GenericException);

    // The raw register changed by the camera is seen after invalidation.
    m_port.SetU32BE(reg::kExposureRaw, 40);
    m_ref._InvalidateNodes();
    // 40 ticks of half a microsecond each.
    EXPECT_DOUBLE_EQ(exposure.GetValue(), 20.0);
}

TEST_F(OvraSimCam, FloatRegisterIsSinglePrecisionBigEndian)
{
    Float("AcquisitionFrameRate").SetValue(29.97);
    EXPECT_FLOAT_EQ(m_port.GetFloatBE(reg::kFrameRate), 29.97f);
    // 29.97 has no exact single-precision form. Reading back gives the nearest float widened to
    // double, so comparing with 29.97 itself would fail.
    EXPECT_DOUBLE_EQ(Float("AcquisitionFrameRate").GetValue(), static_cast<double>(29.97f));
    EXPECT_THROW(Float("AcquisitionFrameRate").SetValue(121.0), GenICam::GenericException);
}

// ---------------------------------------------------------------------------
// Enumerations

TEST_F(OvraSimCam, PixelFormatEntriesAvailabilityAndPayload)
{
    IEnumeration& format = Enum("PixelFormat");
    gcstring_vector symbolics;
    format.GetSymbolics(symbolics);
    // The comparison covers the order as well, so entries have to be listed in the order of the
    // description.
    EXPECT_EQ(symbolics, (gcstring_vector{"Mono8", "Mono10", "Mono12", "Mono12Packed", "BayerRG8", "BayerRG12",
                                          "BayerGR12Packed", "RGB8"}));

    format.FromString("Mono12");
    EXPECT_EQ(m_port.GetU32BE(reg::kPixelFormat), kMono12);
    EXPECT_EQ(format.GetIntValue(), kMono12);
    // Unpacked Mono12 takes two bytes per pixel, which doubles the payload of Mono8.
    EXPECT_EQ(Int("PayloadSize").GetValue(), 1280 * 1024 * 2);

    format.SetIntValue(kMono12Packed);
    EXPECT_EQ(format.ToString(), "Mono12Packed");
    // Packed pixels take 12 bits, so 1310720 pixels need 1966080 bytes. This also shows that
    // setting by integer drops the cached payload just as setting by name does.
    EXPECT_EQ(Int("PayloadSize").GetValue(), 1280 * 1024 * 12 / 8);

    format.FromString("BayerRG8");
    EXPECT_EQ(m_port.GetU32BE(reg::kPixelFormat), kBayerRG8);
    IEnumEntry* entry = format.GetEntryByName("BayerRG8");
    // The lines below use the pointer, so a null has to end the test here.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetValue(), kBayerRG8);
    EXPECT_EQ(entry->GetSymbolic(), "BayerRG8");
}

TEST_F(OvraSimCam, UnavailableEntryCannotBeSelectedButIsListed)
{
    // The camera's colour register decides which entries exist, and the map learns of the change
    // only through the invalidation.
    m_port.SetU32BE(reg::kSensorColor, 0); // monochrome sensor variant
    m_ref._InvalidateNodes();
    IEnumeration& format = Enum("PixelFormat");

    EXPECT_EQ(Node("EnumEntry_PixelFormat_BayerRG8")->GetAccessMode(), NA);
    // An available entry is read-only, since its value is fixed by the description.
    EXPECT_EQ(Node("EnumEntry_PixelFormat_Mono8")->GetAccessMode(), RO);
    // Selecting by name and by number are separate ways in, and both have to check availability
    // before they write.
    EXPECT_THROW(format.FromString("BayerRG8"), GenICam::GenericException);
    EXPECT_THROW(format.SetIntValue(kBayerRG8), GenICam::GenericException);
    EXPECT_EQ(m_port.GetU32BE(reg::kPixelFormat), kMono8);

    NodeList_t entries;
    format.GetEntries(entries);
    // The list holds all eight entries, so a caller must ask each one for its access mode before
    // offering it.
    EXPECT_EQ(entries.size(), 8u);
}

TEST_F(OvraSimCam, EnumerationRejectsValuesWithoutEntry)
{
    IEnumeration& format = Enum("PixelFormat");
    // A number without an entry and a name without an entry are both refused, and the register
    // keeps Mono8.
    EXPECT_THROW(format.SetIntValue(12345), GenICam::GenericException);
    EXPECT_THROW(format.FromString("Mono16"), GenICam::GenericException);
    EXPECT_EQ(m_port.GetU32BE(reg::kPixelFormat), kMono8);

    // A register value the description has no entry for cannot be shown by name.
    m_port.SetU32BE(reg::kPixelFormat, 0x12345678);
    m_ref._InvalidateNodes();
    // The integer read returns what the register holds, even without an entry for it. That lets a
    // caller report an unknown format for which ToString has no name.
    EXPECT_EQ(format.GetIntValue(), 0x12345678);
    EXPECT_THROW(format.ToString(), GenICam::GenericException);
}

// ---------------------------------------------------------------------------
// Selectors with pIndex

TEST_F(OvraSimCam, GainSelectorAddressesOneFloatPerChannel)
{
    IEnumeration& selector = Enum("GainSelector");
    IFloat& gain = Float("Gain");
    // Red appears twice, the second time after Blue, so a gain cached for another channel would be
    // noticed.
    const struct
    {
        const char* channel;
        double gain;
    } table[] = {
        {"All", 0.0}, {"Red", 1.5}, {"Green", 0.0}, {"Blue", 2.25}, {"Red", 1.5},
    };
    for (const auto& row : table) {
        selector.FromString(row.channel);
        EXPECT_DOUBLE_EQ(gain.GetValue(), row.gain) << row.channel;
    }

    selector.FromString("Green");
    // The register's address is worked out from the selector at the time of the call: 0xA064 + 4 *
    // 2 = 0xA06C.
    EXPECT_EQ(Reg("GainReg").GetAddress(), reg::kGain + 8);
    gain.SetValue(3.0);
    EXPECT_FLOAT_EQ(m_port.GetFloatBE(reg::kGain + 8), 3.0f);
    // The neighbours on both sides keep their defaults, so the write covered exactly four bytes.
    EXPECT_FLOAT_EQ(m_port.GetFloatBE(reg::kGain + 4), 1.5f);
    EXPECT_FLOAT_EQ(m_port.GetFloatBE(reg::kGain + 12), 2.25f);
    EXPECT_THROW(gain.SetValue(24.5), GenICam::GenericException);
}

TEST_F(OvraSimCam, SelectorsReportSelectedAndSelectingFeatures)
{
    // The same list is passed to every call. The exact comparisons hold only if each call replaces
    // the old contents instead of adding to them.
    FeatureList_t features;
    auto& gainSelector = As<ISelector>("GainSelector");
    EXPECT_TRUE(gainSelector.IsSelector());
    gainSelector.GetSelectedFeatures(features);
    EXPECT_EQ(Names(features), (std::vector<std::string>{"Gain"}));

    As<ISelector>("LUTSelector").GetSelectedFeatures(features);
    // A feature chosen by the table is listed even when a second selector takes part, as the index
    // does for LUTValue.
    EXPECT_EQ(Names(features), (std::vector<std::string>{"LUTIndex", "LUTValue", "LUTValueAll"}));

    As<ISelector>("LUTValue").GetSelectingFeatures(features);
    // The relation is seen from the selected side: one table entry needs both selectors.
    EXPECT_EQ(Names(features), (std::vector<std::string>{"LUTSelector", "LUTIndex"}));

    As<ISelector>("Gain").GetSelectingFeatures(features);
    EXPECT_EQ(Names(features), (std::vector<std::string>{"GainSelector"}));

    EXPECT_FALSE(As<ISelector>("Width").IsSelector());
    As<ISelector>("Width").GetSelectedFeatures(features);
    // The list still held GainSelector from the call before, so an empty result means it was
    // cleared.
    EXPECT_TRUE(features.empty());
}

// ---------------------------------------------------------------------------
// LUT: one entry through two selectors, the whole table as a register

TEST_F(OvraSimCam, LutValueIsAddressedBySelectorAndIndex)
{
    Enum("LUTSelector").FromString("Red");
    Int("LUTIndex").SetValue(10);
    // Entry 10 of the ramp is 16 * 10.
    EXPECT_EQ(Int("LUTValue").GetValue(), 160);
    Int("LUTValue").SetValue(4000);
    // Red is table 1 and entry 10 lies 40 bytes into it, which gives 0xB428.
    EXPECT_EQ(m_port.GetU32BE(reg::kLut + 0x400 + 40), 4000u);
    EXPECT_EQ(m_port.GetU32BE(reg::kLut + 40), 160u); // Luminance table untouched
    // 4095 is the largest value accepted, which is 12 bits.
    EXPECT_THROW(Int("LUTValue").SetValue(4096), GenICam::GenericException);

    Enum("LUTSelector").FromString("Blue");
    // The index stays at 10 while the table changes. 160 shows that Blue was not touched by the
    // write to Red.
    EXPECT_EQ(Int("LUTValue").GetValue(), 160);
}

TEST_F(OvraSimCam, LutValueAllIsTheSelectedTableAsBlock)
{
    IRegister& all = Reg("LUTValueAll");
    // 256 entries of 4 bytes; the length is the same whichever table is selected.
    EXPECT_EQ(all.GetLength(), 1024);
    Enum("LUTSelector").FromString("Green");
    // Green is table 2, so the block starts at 0xB800 and the index selector plays no part in it.
    EXPECT_EQ(all.GetAddress(), reg::kLut + 2 * 0x400);

    std::vector<uint8_t> table(1024);
    all.Get(table.data(), static_cast<int64_t>(table.size()));
    // Register bytes arrive in the camera's order without conversion, so the last two bytes of
    // entry 255 hold the value.
    EXPECT_EQ(table[4 * 255 + 2], 0x0F); // 16 * 255 = 0x0FF0, big-endian
    EXPECT_EQ(table[4 * 255 + 3], 0xF0);

    // Reverse ramp written as a block is seen through LUTValue, and back.
    Int("LUTIndex").SetValue(3);
    // This read caches the old entry of 16 * 3, which the block write below has to invalidate.
    EXPECT_EQ(Int("LUTValue").GetValue(), 48);
    for (int i = 0; i < 256; ++i) {
        // The ramp is turned round, so entry 3 becomes 16 * 252 = 4032, a value clearly different
        // from the 48 it replaces.
        const uint32_t v = 16 * (255 - i);
        // A raw block write does no byte swapping, so every entry has to be laid out in big-endian
        // order by hand.
        table[4 * i] = 0;
        table[4 * i + 1] = 0;
        table[4 * i + 2] = uint8_t(v >> 8);
        table[4 * i + 3] = uint8_t(v);
    }
    all.Set(table.data(), static_cast<int64_t>(table.size()));
    EXPECT_EQ(m_port.GetU32BE(reg::kLut + 2 * 0x400 + 12), 16u * 252);
    // Both nodes cover the same address, and so a write through the block must drop the single
    // entry from the cache.
    EXPECT_EQ(Int("LUTValue").GetValue(), 16 * 252);

    Int("LUTValue").SetValue(7);
    all.Get(table.data(), static_cast<int64_t>(table.size()));
    // Now the other direction: the block was cached too, and byte 15, the lowest byte of entry 3,
    // must show the new value.
    EXPECT_EQ(table[4 * 3 + 3], 7);

    // A buffer of another length is refused rather than overrun or truncated.
    std::vector<uint8_t> small(16);
    EXPECT_THROW(all.Get(small.data(), static_cast<int64_t>(small.size())), GenICam::GenericException);
    EXPECT_THROW(all.Set(small.data(), static_cast<int64_t>(small.size())), GenICam::GenericException);
}

// ---------------------------------------------------------------------------
// Bit fields: big-endian and little-endian numbering, read-modify-write

TEST_F(OvraSimCam, BigEndianMaskedFieldsShareThePacketSizeRegister)
{
    Int("GevSCPSPacketSize").SetValue(9000);
    // 9000 is 0x2328 and replaces only the low half of the word.
    EXPECT_EQ(m_port.GetU32BE(reg::kPacketSize), 0x40002328u); // do-not-fragment bit kept

    Bool("GevSCPSDoNotFragment").SetValue(false);
    EXPECT_EQ(m_port.GetU32BE(reg::kPacketSize), 0x00002328u);
    Bool("GevSCPSBigEndian").SetValue(true);
    EXPECT_EQ(m_port.GetU32BE(reg::kPacketSize), 0x20002328u);
    Bool("GevSCPSFireTestPacket").SetValue(true);
    // Both flags written so far remain, 0x80000000 for the test packet and 0x20000000 for
    // big-endian, so every write merged with the latest contents.
    EXPECT_EQ(m_port.GetU32BE(reg::kPacketSize), 0xA0002328u);

    EXPECT_EQ(Int("GevSCPSPacketSize").GetValue(), 9000);
    EXPECT_TRUE(Bool("GevSCPSBigEndian").GetValue());
    EXPECT_FALSE(Bool("GevSCPSDoNotFragment").GetValue());
}

TEST_F(OvraSimCam, MaskedFieldReadModifyWriteKeepsBitsTheCameraChanged)
{
    // The camera set a bit behind the map's back; a field write must re-read
    // the register rather than merge into a stale cached copy.
    EXPECT_EQ(Int("GevSCPSPacketSize").GetValue(), 1500);
    // 0x20000000 is the bit that was added; the size is still 0x05DC, which is 1500.
    m_port.SetU32BE(reg::kPacketSize, 0x600005DC);
    m_ref._InvalidateNodes();
    Int("GevSCPSPacketSize").SetValue(576);
    // 576 is 0x0240. Merging into the old copy would have given 0x40000240 and wiped out the
    // camera's bit.
    EXPECT_EQ(m_port.GetU32BE(reg::kPacketSize), 0x60000240u);
}

TEST_F(OvraSimCam, LittleEndianMaskedFieldsCountFromTheLeastSignificantBit)
{
    Int("BinningVertical").SetValue(2);
    // Looking at the raw bytes fixes the byte order: vertical binning is the second byte in
    // memory, and the horizontal 1 before it is kept.
    EXPECT_EQ(m_port.PeekBytes(reg::kReadout, 4), (std::vector<uint8_t>{0x01, 0x02, 0x00, 0x00}));
    Bool("ReverseX").SetValue(true);
    // ReverseX is bit 16, counted from the least significant end, so it appears in the third byte.
    EXPECT_EQ(m_port.GetU32LE(reg::kReadout), 0x00010201u);
    Enum("TestPattern").FromString("GreyVerticalRamp");
    // The test pattern number goes into the top byte, and the three fields below it stay as they
    // were.
    EXPECT_EQ(m_port.GetU32LE(reg::kReadout), 0x02010201u);

    EXPECT_EQ(Int("BinningHorizontal").GetValue(), 1);
    EXPECT_EQ(Int("BinningVertical").GetValue(), 2);
    EXPECT_FALSE(Bool("ReverseY").GetValue());
    // The field is four bits wide, which sets its limit to 15.
    EXPECT_EQ(Int("BinningHorizontal").GetMax(), 15);
    // Vertical binning by 2 halves the 1024 lines, so the height formula reads the same register.
    EXPECT_EQ(Int("HeightMax").GetValue(), 512);
}

TEST_F(OvraSimCam, StructEntriesAreReadOnlyBitsOfOneRegister)
{
    for (const char* name :
         {"GevCurrentIPConfigurationLLA", "GevCurrentIPConfigurationDHCP", "GevCurrentIPConfigurationPersistentIP"}) {
        // The entries share one address and a length of four bytes; only the bit each picks out is
        // different.
        EXPECT_EQ(Reg(name).GetAddress(), reg::kIpConfig) << name;
        EXPECT_EQ(Reg(name).GetLength(), 4) << name;
        EXPECT_EQ(Mode(name), RO) << name;
        // A single bit can hold no more than 1.
        EXPECT_EQ(Int(name).GetMax(), 1) << name;
        EXPECT_THROW(Int(name).SetValue(1), GenICam::AccessException) << name;
    }
    m_port.SetU32BE(reg::kIpConfig, 0x00000001); // persistent IP only
    m_ref._InvalidateNodes();
    EXPECT_EQ(Int("GevCurrentIPConfigurationPersistentIP").GetValue(), 1);
    EXPECT_EQ(Int("GevCurrentIPConfigurationDHCP").GetValue(), 0);
    EXPECT_EQ(Int("GevCurrentIPConfigurationLLA").GetValue(), 0);
}

// ---------------------------------------------------------------------------
// Locks and availability

TEST_F(OvraSimCam, TLParamsLockedMakesSizeAndFormatReadOnly)
{
    const char* locked[] = {"Width", "Height", "PixelFormat", "BinningHorizontal", "ChunkModeActive", "UserSetLoad"};
    // Checking RW first proves that the lock causes the read-only state seen later.
    for (const char* name : locked)
        EXPECT_EQ(Mode(name), RW) << name;

    Int("TLParamsLocked").SetValue(1);
    EXPECT_EQ(m_port.GetU32BE(reg::kTLParamsLocked), 1u);
    for (const char* name : locked)
        EXPECT_EQ(Mode(name), RO) << name;
    EXPECT_THROW(Int("Width").SetValue(640), GenICam::AccessException);
    EXPECT_THROW(Enum("PixelFormat").FromString("Mono12"), GenICam::AccessException);
    // A command counts as locked too: loading a set would change the size registers during
    // streaming.
    EXPECT_THROW(Cmd("UserSetLoad").Execute(), GenICam::AccessException);
    EXPECT_EQ(Int("Width").GetValue(), 1280);
    // No write may reach the port, not even one that repeats the old value.
    EXPECT_EQ(m_port.WritesOf(reg::kWidth), 0u);
    EXPECT_EQ(Mode("OffsetX"), RW); // offsets may move while streaming
    EXPECT_EQ(Mode("ExposureTime"), RW);

    Int("TLParamsLocked").SetValue(0);
    // The lock works in both directions, so unlocking must drop the cached RO as well.
    EXPECT_EQ(Mode("Width"), RW);
    Int("Width").SetValue(640);
    EXPECT_EQ(m_port.GetU32BE(reg::kWidth), 640u);
}

TEST_F(OvraSimCam, AccessModesOfRegistersAndFormulas)
{
    struct Case
    {
        const char* name;
        EAccessMode mode;
    };
    // The table mixes plain registers, formulas, strings and chunk features, as each kind finds
    // its mode in another way. A formula such as WidthMax cannot be written, and a chunk feature
    // needs an attached buffer.
    const Case cases[] = {
        {"SensorWidth", RO},
        {"WidthMax", RO},
        {"PayloadSize", RO},
        {"DeviceTemperature", RO},
        {"AcquisitionResultingFrameRate", RO},
        {"DeviceVendorName", RO},
        {"DeviceUserID", RW},
        {"DeviceFamilyName", RO},
        {"AcquisitionStartReg", WO},
        {"GevTimestampControl", WO},
        {"LUTValueAll", RW},
        {"GevSCSP", RO},
        {"GainSelector", RW},
        {"Device", RW},
        {"ChunkWidth", NA},
        {"ChunkTimestamp", NA}, // no image attached
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mode(c.name), c.mode) << c.name;
    // The modes are also enforced on access: a read while not available, a write to a read-only
    // formula and a read of a write-only register each throw.
    EXPECT_THROW(Int("ChunkWidth").GetValue(), GenICam::AccessException);
    EXPECT_THROW(Int("PayloadSize").SetValue(1), GenICam::AccessException);
    EXPECT_THROW(Int("AcquisitionStartReg").GetValue(), GenICam::AccessException);
}

// ---------------------------------------------------------------------------
// Commands

TEST_F(OvraSimCam, UserSetLoadIsDoneWhenTheCameraClearsTheRegister)
{
    Enum("UserSetSelector").FromString("UserSet1");
    ICommand& load = Cmd("UserSetLoad");
    // Before any execution the register holds 0, not the command value, so the command counts as
    // done.
    EXPECT_TRUE(load.IsDone());
    load.Execute();
    EXPECT_EQ(m_port.GetU32BE(reg::kUserSetLoad), 1u);
    EXPECT_EQ(m_port.GetU32BE(reg::kUserSetSelector), 1u);
    // Asked twice on purpose: the first answer must not be kept, since each poll has to look at
    // the register again.
    EXPECT_FALSE(load.IsDone());
    EXPECT_FALSE(load.IsDone());
    m_port.SetU32BE(reg::kUserSetLoad, 0); // the camera finished
    EXPECT_TRUE(load.IsDone());
}

TEST_F(OvraSimCam, LoadingAUserSetInvalidatesTheSettingsItRestores)
{
    // These reads fill the cache with 1280 and 10000.0, so the new values below can only come from
    // fresh reads.
    EXPECT_EQ(Int("Width").GetValue(), 1280);
    EXPECT_DOUBLE_EQ(Float("ExposureTime").GetValue(), 10000.0);
    // The camera loads the set: registers change behind the map's back.
    m_port.SetU32BE(reg::kWidth, 800);
    m_port.SetU32BE(reg::kExposureRaw, 4000);
    // Nothing else tells the map about the changes: executing the command has to invalidate the
    // features that the set restores.
    Cmd("UserSetLoad").Execute();
    EXPECT_EQ(Int("Width").GetValue(), 800);
    // 4000 ticks of 500 ns are 2000 microseconds. The raw register was dropped and the converter
    // above it followed.
    EXPECT_DOUBLE_EQ(Float("ExposureTime").GetValue(), 2000.0);
    // PayloadSize depends on the width only indirectly, so the invalidation has to pass through
    // the formula too.
    EXPECT_EQ(Int("PayloadSize").GetValue(), 800 * 1024);
}

TEST_F(OvraSimCam, UserSetSaveIsUnavailableForTheFactorySet)
{
    // The selector starts at 0, the factory set, and the save command takes its availability from
    // that value.
    EXPECT_EQ(Mode("UserSetSave"), NA);
    EXPECT_THROW(Cmd("UserSetSave").Execute(), GenICam::AccessException);
    EXPECT_EQ(m_port.WritesOf(reg::kUserSetSave), 0u);

    Enum("UserSetSelector").FromString("UserSet2");
    // Choosing another set makes the command available at once, so its mode depends on the
    // selector and is not kept from the first query.
    EXPECT_EQ(Mode("UserSetSave"), RW);
    Cmd("UserSetSave").Execute();
    EXPECT_EQ(m_port.GetU32BE(reg::kUserSetSave), 1u);
}

TEST_F(OvraSimCam, CommandsOnWriteOnlyRegistersAreDoneAtOnce)
{
    Cmd("AcquisitionStart").Execute();
    EXPECT_EQ(m_port.GetU32BE(reg::kAcquisitionStart), 1u);
    // A write-only register cannot be polled, so there is nothing to wait for and the command is
    // done as soon as it is written.
    EXPECT_TRUE(Cmd("AcquisitionStart").IsDone());

    Cmd("GevTimestampControlLatch").Execute();
    // Latch and reset share one register and differ only in the value they write, 2 and 1.
    EXPECT_EQ(m_port.GetU32BE(reg::kTimestampControl), 2u);
    Cmd("GevTimestampControlReset").Execute();
    EXPECT_EQ(m_port.GetU32BE(reg::kTimestampControl), 1u);
    // Not a single read may happen, because a write-only register cannot be merged with its old
    // contents first.
    EXPECT_EQ(m_port.ReadsOf(reg::kTimestampControl), 0u);
}

// ---------------------------------------------------------------------------
// Strings

TEST_F(OvraSimCam, StringRegisterIsPaddedWithNulsAndBounded)
{
    IString& user = Str("DeviceUserID");
    user.SetValue("Line3");
    // The whole field is compared, so the eleven bytes after the text must be zero.
    std::vector<uint8_t> expected(16, 0);
    std::copy_n("Line3", 5, expected.begin());
    EXPECT_EQ(m_port.PeekBytes(reg::kUserName, 16), expected);
    EXPECT_EQ(user.GetValue(), "Line3");

    // The text has 17 characters for a field of 16. It is refused as a whole, and the old value
    // stays.
    EXPECT_THROW(user.SetValue("seventeen chars!!"), GenICam::GenericException);
    EXPECT_EQ(user.GetValue(), "Line3");
    EXPECT_THROW(Str("DeviceVendorName").SetValue("x"), GenICam::AccessException);

    // A full field without NUL reads as all of its bytes, never beyond.
    m_port.SetString(reg::kSerialNumber, "0123456789ABCDEFXYZ", 16);
    // Four more bytes follow directly after the field, so a read that searched on for a NUL would
    // return them as well.
    m_port.SetString(reg::kSerialNumber + 16, "TAIL", 4);
    m_ref._InvalidateNodes();
    EXPECT_EQ(Str("DeviceSerialNumber").GetValue(), "0123456789ABCDEF");
}
