// The registry: every row's algorithm found by its names, look-up by name, the SSE switch, the instance helpers and the bitmap hand-out.
#include "ImageProcTestSupport.h"

#include "AlgorithmRegistry.h"
#include "CCopyImageBitmap.h"
#include "CDemosaicParams.h"
#include "CImageBitmap.h"
#include "CImageProcAPI.h"
#include "LibraryLog.h"
#include "PixelFormats.h"
#include "ProcessorFeatures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ovra {
namespace {

std::string Str(const char* text)
{
    return text ? text : "";
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Mixed(std::string text)
{
    for (size_t i = 0; i < text.size(); i += 2)
        text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    return text;
}

// The name through which a row is reachable: its alias, else its (lower-case) name.
std::string LookupName(const SAlgorithmRow& row)
{
    return row.alias ? row.alias : row.name;
}

// Every row creates its algorithm, in row order, and each name a caller can
// use (the alias, and the name the algorithm reports itself) finds that same
// object again, in any case; no two rows share a name.
TEST(ImageProcRegistry, EveryRegisteredNameFindsItsAlgorithmInAnyCase)
{
    CImageProcAPI api;
    const SAlgorithmRow* rows = AlgorithmRegistryRows();
    std::set<std::string> names;
    uint32_t index = 0;
    for (size_t i = 0; i < kRegistrySize; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(rows[i].index, i);
        IAlgorithm* algorithm = api.GetAlgorithmByIndex(index++);
        ASSERT_NE(algorithm, nullptr);
        EXPECT_EQ(algorithm->GetName(), rows[i].name);
        EXPECT_EQ(algorithm->GetDescription(), rows[i].description);
        EXPECT_EQ(algorithm->GetClass(), rows[i].classNumber);
        EXPECT_TRUE(algorithm->IsUsingSSE());
        const std::set<std::string> own = {Upper(LookupName(rows[i])), Upper(Str(rows[i].name))};
        for (const std::string& name : own)
            EXPECT_TRUE(names.insert(name).second) << "another row is named " << name;
        // By its alias and by the name it reports itself, in any case.
        for (const std::string& name : {LookupName(rows[i]), algorithm->GetName()})
            for (const std::string& query : {name, Upper(name), Mixed(name)})
                EXPECT_EQ(api.GetAlgorithmByName(query), algorithm) << query;
    }
    EXPECT_EQ(api.GetAlgorithmCount(), index);
    EXPECT_EQ(api.GetAlgorithmByIndex(index), nullptr);
    EXPECT_EQ(api.GetAllAlgorithms().size(), index);
}

TEST(ImageProcRegistry, StrangersAreNotFound)
{
    CImageProcAPI api;
    for (const char* query : {"", "copyimagebitma", "copyimagebitmapp", "copy image bitmap", "C\xC3\x96PYIMAGEBITMAP"})
        EXPECT_EQ(api.GetAlgorithmByName(query), nullptr) << query;
}

TEST(ImageProcRegistry, CopyAlgorithmIsEntryEightWithItsParameterSet)
{
    CImageProcAPI api;
    IAlgorithm* copy = api.GetAlgorithmByName("CopyImageBitmap");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(dynamic_cast<CCopyImageBitmap*>(copy), nullptr);
    IParams* params = nullptr;
    ASSERT_TRUE(copy->CreateParams(&params));
    EXPECT_NE(dynamic_cast<CCopyImageBitmapParams*>(params), nullptr);
    EXPECT_TRUE(copy->DestroyParams(params));
    EXPECT_TRUE(copy->DestroyParams(nullptr));
    IResults* results = reinterpret_cast<IResults*>(&api);
    EXPECT_TRUE(copy->CreateResults(&results));
    EXPECT_EQ(results, nullptr);
    EXPECT_TRUE(copy->DestroyResults(nullptr));
}

TEST(ImageProcRegistry, SseSwitchReachesEveryAlgorithmAndReinitRestoresIt)
{
    InitImageProcAPIInstance();
    IImageProcAPI* first = GetImageProcAPIInstance();
    ASSERT_NE(first, nullptr);
    first->SetUsingSSE(false);
    EXPECT_FALSE(first->IsUsingSSE());
    const std::vector<IAlgorithm*> old = first->GetAllAlgorithms();
    for (IAlgorithm* algorithm : old)
        EXPECT_FALSE(algorithm->IsUsingSSE());
    // An algorithm switched on its own does not change the API's flag.
    if (!old.empty()) {
        old.front()->SetUsingSSE(true);
        EXPECT_FALSE(first->IsUsingSSE());
    }

    InitImageProcAPIInstance();
    IImageProcAPI* second = GetImageProcAPIInstance();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->IsUsingSSE());
    const std::vector<IAlgorithm*> fresh = second->GetAllAlgorithms();
    ASSERT_EQ(fresh.size(), old.size());
    const std::set<IAlgorithm*> oldSet(old.begin(), old.end());
    for (IAlgorithm* algorithm : fresh) {
        EXPECT_TRUE(algorithm->IsUsingSSE());
        // Built while the old instance still lived: never the old objects.
        EXPECT_EQ(oldSet.count(algorithm), 0u);
    }
    ExitImageProcAPIInstance();
    EXPECT_EQ(GetImageProcAPIInstance(), nullptr);
    ExitImageProcAPIInstance(); // nothing to do
}

// The API's switch may be flipped while another thread runs an algorithm
// that reads it (the thread sanitizer run checks the access).
// The library is compiled for SSE2 (the 32-bit build says so explicitly): on
// a processor without it the API does not start, and the log says why.
TEST(ImageProcRegistry, ProcessorWithoutSse2GetsNoApiAndALogEvent)
{
    std::vector<std::string> events;
    const LibraryLogSink previousSink = SetLibraryLogSink(
        [&events](int32_t, const std::string& source, const std::string& text) {
            events.push_back(source + ": " + text);
        });
    const ProcessorProbe previousProbe = SetSse2ProbeForTest([] { return false; });
    InitImageProcAPIInstance();
    EXPECT_EQ(GetImageProcAPIInstance(), nullptr);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("no SSE2"), std::string::npos) << events[0];

    SetSse2ProbeForTest(previousProbe);
    SetLibraryLogSink(previousSink);
    InitImageProcAPIInstance();
    EXPECT_NE(GetImageProcAPIInstance(), nullptr) << "this processor has SSE2";
    ExitImageProcAPIInstance();
}

TEST(ImageProcRegistry, SseSwitchFlipsWhileAnotherThreadExecutes)
{
    CImageProcAPI api;
    IAlgorithm* sharpen = api.GetAlgorithmByName("sharpen");
    ASSERT_NE(sharpen, nullptr);
    CImageBitmap input;
    ASSERT_TRUE(input.Resize(PixelFormat::Mono8, 16, 8, 0, 0));
    test::FillPattern(input);
    IParams* params = nullptr;
    ASSERT_TRUE(sharpen->CreateParams(&params));

    constexpr int kRuns = 200;
    int succeeded = 0;
    std::thread runner([&] {
        CImageBitmap output;
        for (int i = 0; i < kRuns; ++i)
            succeeded += api.ExecuteAlgorithm(sharpen, &input, &output, params, nullptr) ? 1 : 0;
    });
    for (int i = 0; i < kRuns; ++i)
        api.SetUsingSSE(i % 2 == 0);
    runner.join();
    EXPECT_EQ(succeeded, kRuns);
    EXPECT_TRUE(sharpen->DestroyParams(params));
}

TEST(ImageProcRegistry, DestroyBitmapDeletesOnlyItsOwnBitmaps)
{
    CImageProcAPI api;
    IImageBitmap* bitmap = nullptr;
    api.CreateBitmap(&bitmap);
    ASSERT_NE(dynamic_cast<CImageBitmap*>(bitmap), nullptr);
    EXPECT_EQ(bitmap->GetRawDataSize(), 0u);
    api.DestroyBitmap(bitmap); // ASan reports a leak or a double free otherwise
    api.DestroyBitmap(nullptr);

    test::CFixedBitmap received(PixelFormat::Mono8, 4, 4, 16, 0x5A);
    api.DestroyBitmap(&received);
    EXPECT_EQ(received.Bytes(), std::vector<uint8_t>(16, 0x5A));
}

TEST(ImageProcRegistry, ExecuteWithoutAlgorithmFailsAndTouchesNothing)
{
    CImageProcAPI api;
    test::CFixedBitmap input(PixelFormat::Mono8, 4, 4, 16, 1);
    CImageBitmap output;
    EXPECT_FALSE(api.ExecuteAlgorithm(nullptr, &input, &output, nullptr, nullptr));
    EXPECT_EQ(output.GetRawDataSize(), 0u);

    EXPECT_TRUE(api.ExecuteAlgorithm(api.GetAlgorithmByName("copyimagebitmap"), &input, &output, nullptr, nullptr));
    EXPECT_EQ(output.GetRawDataSize(), 16u);
}

// The default demosaic set is built on first use: without its description
// the call fails softly, and once the description is reachable it works.
TEST(ImageProcRegistry, DefaultDemosaicSetIsBuiltOnFirstUse)
{
    {
        test::CScopedEnv noRoot("OPTICORE_GENICAM_ROOT_V3_0", "/nonexistent-opticore-root");
        EXPECT_EQ(DefaultDemosaicParams(), nullptr);
    }
    const CDemosaicParams* defaults = DefaultDemosaicParams();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->GetBorderType(), 0);
    EXPECT_EQ(DefaultDemosaicParams(), defaults);
}

TEST(ImageProcRegistry, NewAlgorithmDefaults)
{
    class CPlain : public CAlgorithm
    {
    public:
        CPlain() : CAlgorithm("plain", "Plain", 5, nullptr) {}
        bool Execute(const IImageBitmap*, IImageBitmap*, const IParams*, IResults*) override { return false; }
    } plain;
    EXPECT_EQ(plain.GetName(), "plain");
    EXPECT_EQ(plain.GetDescription(), "Plain");
    EXPECT_EQ(plain.GetClass(), 5);
    EXPECT_TRUE(plain.IsUsingSSE());
    plain.SetUsingSSE(false);
    EXPECT_FALSE(plain.IsUsingSSE());
    IParams* params = reinterpret_cast<IParams*>(&plain);
    EXPECT_TRUE(plain.CreateParams(&params));
    EXPECT_EQ(params, nullptr);
    EXPECT_TRUE(plain.DestroyParams(nullptr));
}

} // namespace
} // namespace ovra
