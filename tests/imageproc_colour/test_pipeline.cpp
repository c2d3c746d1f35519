// The colour pipeline: each switch setting against the same chain of
// registry algorithms composed by hand, with poisoned intermediate bitmaps
// proving which bitmaps a setting reads; its parameter and result sets.
#include "ColourTestSupport.h"
#include "../imageproc/ImageProcTestSupport.h"

#include "CColorPipeline.h"
#include "CImageProcAPI.h"
#include "CKQFColorGimpParams.h"
#include "PixelFormats.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace PixelFormat;

// Fixture that holds a pipeline from the registry with one parameter and one result set. A typical
// test first builds the expected image by running single algorithms through HandWhiteBalance,
// HandGamma or HandRun, then checks that they were all found, writes the switches, and compares
// the pipeline's output. Poison goes just before the pipeline run, so that anything correct in an
// intermediate bitmap afterwards must come from that run.
class ColorPipeline : public ::testing::Test
{
protected:
    // The sets are created through their interfaces and then cast to the concrete classes, whose
    // getters and bitmaps the tests need. A failed assertion here keeps the test body from
    // running.
    void SetUp() override
    {
        m_pipeline = m_api.GetAlgorithmByName("colorpipeline");
        ASSERT_NE(m_pipeline, nullptr);
        ASSERT_TRUE(m_pipeline->CreateParams(&m_params));
        ASSERT_TRUE(m_pipeline->CreateResults(&m_results));
        m_set = dynamic_cast<CColorPipelineParams*>(m_params);
        m_res = dynamic_cast<CColorPipelineResults*>(m_results);
        ASSERT_NE(m_set, nullptr);
        ASSERT_NE(m_res, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp failed, so the pipeline pointer can still be null here.
        if (m_pipeline) {
            EXPECT_TRUE(m_pipeline->DestroyParams(m_params));
            EXPECT_TRUE(m_pipeline->DestroyResults(m_results));
        }
    }

    // The registry's algorithm, or a skip when this build lacks it.
    IAlgorithm* Need(const char* name)
    {
        IAlgorithm* algorithm = m_api.GetAlgorithmByName(name);
        // A missing name is only noted, and the hand helpers then return early with their outputs
        // untouched. ASSERT_ALL_FOUND therefore belongs after the hand runs and before any
        // comparison, where it reports all the missing names together.
        if (!algorithm)
            m_missing += std::string(name) + " ";
        return algorithm;
    }

    // Goes through the raw register interface, with the address first and the value second. A
    // gamma register written this way still reads its old value until it is applied, but a
    // pipeline run picks the new value up.
    void WriteFloat(uint32_t address, float value) { m_set->Write(&value, address, 4); }
    void WriteFlag(uint32_t address, uint8_t value) { m_set->Write(&value, address, 1); }

    // Makes the intermediates hold garbage of another geometry.
    void Poison()
    {
        // No test uses a 7 by 3 RGB frame. A step that reads a bitmap which this run did not fill
        // gives a visibly wrong image, and a width still at 7 afterwards proves that nothing was
        // written there.
        for (IImageBitmap* b : {m_res->GetFirstBitmap(), m_res->GetSecondBitmap()}) {
            ASSERT_TRUE(b->Resize(RGB8Packed, 7, 3, 0, 0));
            test::FillRandom(*b, 99);
        }
    }

    // Hand-run white balance: averages then gains, by feature name, the
    // way the results travel (float registers).
    void HandWhiteBalance(const IImageBitmap& in, double (&gains)[3])
    {
        IAlgorithm* average = Need("average");
        IAlgorithm* balance = Need("whitebalance");
        // On this early return the gains keep whatever the caller put in them.
        if (!average || !balance)
            return;
        IParams* ap = nullptr;
        IResults* ar = nullptr;
        IParams* wp = nullptr;
        IResults* wr = nullptr;
        average->CreateParams(&ap);
        average->CreateResults(&ar);
        balance->CreateParams(&wp);
        balance->CreateResults(&wr);
        // This must agree with the decimation the pipeline uses by default; other sampled pixels
        // would give other averages and so other gains.
        ap->SetIntegerNodeValue("PixelDecimation", 8);
        m_api.ExecuteAlgorithm(average, &in, nullptr, ap, ar);
        // The averages have the same feature names in the result set of one algorithm and the
        // parameter set of the other, so one loop can carry them across.
        for (const char* n : {"RedAverage", "GreenAverage", "BlueAverage"}) {
            double v = 0;
            ar->GetFloatNodeValue(n, v);
            wp->SetFloatNodeValue(n, v);
        }
        // The gains follow from the averages alone, so no image is passed in or out.
        m_api.ExecuteAlgorithm(balance, nullptr, nullptr, wp, wr);
        const char* names[3] = {"RedGain", "GreenGain", "BlueGain"};
        for (int c = 0; c < 3; ++c)
            wr->GetFloatNodeValue(names[c], gains[c]);
        // Each set goes back to the algorithm that created it.
        average->DestroyParams(ap);
        average->DestroyResults(ar);
        balance->DestroyParams(wp);
        balance->DestroyResults(wr);
    }

    // Runs the gamma algorithm with one gain and one gamma per channel, both arrays in red, green,
    // blue order. The callers pass ones for whichever of the two a test does not examine.
    void HandGamma(const IImageBitmap& in, IImageBitmap& out, const double (&gains)[3], const double (&gammas)[3])
    {
        IAlgorithm* gamma = Need("gamma");
        if (!gamma)
            return;
        IParams* gp = nullptr;
        gamma->CreateParams(&gp);
        const char* gn[3] = {"RedGain", "GreenGain", "BlueGain"};
        const char* mn[3] = {"RedGamma", "GreenGamma", "BlueGamma"};
        for (int c = 0; c < 3; ++c) {
            gp->SetFloatNodeValue(gn[c], gains[c]);
            gp->SetFloatNodeValue(mn[c], gammas[c]);
        }
        m_api.ExecuteAlgorithm(gamma, &in, &out, gp, nullptr);
        gamma->DestroyParams(gp);
    }

    // Runs one algorithm with a new default parameter set. The setup hook is a plain function
    // pointer, so it takes a free function such as SharpenDefaults or a lambda without captures;
    // values it needs must be written inside it.
    void HandRun(const char* name, const IImageBitmap& in, IImageBitmap& out, bool withSet = true,
                 void (*setup)(IParams*) = nullptr)
    {
        IAlgorithm* algorithm = Need(name);
        if (!algorithm)
            return;
        IParams* p = nullptr;
        if (withSet)
            algorithm->CreateParams(&p);
        if (p && setup)
            setup(p);
        m_api.ExecuteAlgorithm(algorithm, &in, &out, p, nullptr);
        algorithm->DestroyParams(p);
    }

    CImageProcAPI m_api;
    IAlgorithm* m_pipeline = nullptr;
    IParams* m_params = nullptr;
    IResults* m_results = nullptr;
    // These two point to the same objects as m_params and m_results, seen as their concrete
    // classes. They are not destroyed separately.
    CColorPipelineParams* m_set = nullptr;
    CColorPipelineResults* m_res = nullptr;
    std::string m_missing;
};

// Every algorithm a case asked for by name must be registered.
#define ASSERT_ALL_FOUND() ASSERT_TRUE(m_missing.empty()) << "not found by name: " << m_missing

// The same 0.2 and 4 that a new pipeline set holds in registers 33 and 34 (see NewSetRegisters),
// so a sharpen run by hand matches a pipeline that only had sharpening switched on.
void SharpenDefaults(IParams* p)
{
    p->SetFloatNodeValue("SharpenFactor", 0.2);
    p->SetIntegerNodeValue("BorderType", 4);
}

// Another algorithm may destroy the pipeline's result set (any set kind is
// destroyed through its virtual destructor): its two frame-sized bitmaps go
// with it (the leak check of the sanitizer run reports them otherwise).
TEST(ColorPipelineResultSet, FreesItsBitmapsWhicheverAlgorithmDestroysIt)
{
    CImageProcAPI api;
    IAlgorithm* pipeline = api.GetAlgorithmByName("colorpipeline");
    IAlgorithm* average = api.GetAlgorithmByName("average");
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(average, nullptr);
    IResults* results = nullptr;
    ASSERT_TRUE(pipeline->CreateResults(&results));
    auto* set = dynamic_cast<CColorPipelineResults*>(results);
    ASSERT_NE(set, nullptr);
    for (IImageBitmap* bitmap : {set->GetFirstBitmap(), set->GetSecondBitmap()}) {
        ASSERT_NE(bitmap, nullptr);
        // Resizing gives each bitmap real pixel storage, 640 * 480 * 3 = 921600 bytes, so there is
        // something to release.
        ASSERT_TRUE(bitmap->Resize(RGB8Packed, 640, 480, 0, 0));
    }
    // The set was created by the pipeline but is handed to the averaging algorithm on purpose.
    EXPECT_TRUE(average->DestroyResults(results));
}

TEST_F(ColorPipeline, DefaultsBalanceGammaAndDemosaicIntoTheOutput)
{
    CImageBitmap in, out, expected, tmp;
    test::MakeBitmap(in, BayerRG8, 64, 48);
    test::FillRandom(in, 1);
    // Placeholders that HandWhiteBalance overwrites when both of its algorithms are found.
    double gains[3] = {1, 1, 1};
    HandWhiteBalance(in, gains);
    // With all gammas at one, only the white balance gains change the frame in the gamma step.
    const double ones[3] = {1, 1, 1};
    HandGamma(in, tmp, gains, ones);
    HandRun("demosaicbilinear", tmp, expected);
    ASSERT_ALL_FOUND();
    ASSERT_TRUE(m_api.ExecuteAlgorithm(m_pipeline, &in, &out, m_params, m_results));
    EXPECT_TRUE(test::SameImage(out, expected));
    // The input is one-channel Bayer data and the output four-byte colour, so the demosaic step
    // has set the format of out.
    EXPECT_EQ(GeometryOf(out).pixelType, BGRA8Packed);
    // Exact equality holds only if the pipeline takes the same path from averages to gains as the
    // hand-run chain.
    EXPECT_EQ(m_res->GetRedGain(), gains[0]);
    EXPECT_EQ(m_res->GetBlueGain(), gains[2]);
    EXPECT_GT(m_res->GetGreenAverage(), 0.0);
}

TEST_F(ColorPipeline, AllOnesWithoutBalanceDemosaicsTheInputDirectly)
{
    CImageBitmap in, out, expected;
    test::MakeBitmap(in, BayerRG8, 33, 20);
    test::FillRandom(in, 2);
    HandRun("demosaicbilinear", in, expected);
    ASSERT_ALL_FOUND();
    // With white balance off, the gains stay at one, and the gammas are one by default, so the
    // gamma step has nothing to change and is left out.
    WriteFlag(1, 0);
    Poison();
    ASSERT_TRUE(m_api.ExecuteAlgorithm(m_pipeline, &in, &out, m_params, m_results));
    EXPECT_TRUE(test::SameImage(out, expected));
    EXPECT_EQ(GeometryOf(*m_res->GetFirstBitmap()).sizeX, 7u) << "the gamma step did not run";
}

// With three steps active, gamma writes the first intermediate, demosaic reads it and writes the
// second, and sharpen reads that one and writes the output.
TEST_F(ColorPipeline, SharpenRoutesThroughBothIntermediates)
{
    CImageBitmap in, out, expected, gammaOut, demosaicOut;
    test::MakeBitmap(in, BayerRG8, 40, 30);
    test::FillRandom(in, 3);
    const double ones[3] = {1, 1, 1};
    // Values that a float holds exactly, so the doubles given to the hand run and the floats
    // written to the registers are the same numbers.
    const double gammas[3] = {2.0, 1.5, 0.5};
    HandGamma(in, gammaOut, ones, gammas);
    HandRun("demosaicbilinear", gammaOut, demosaicOut);
    HandRun("sharpen", demosaicOut, expected, true, SharpenDefaults);
    ASSERT_ALL_FOUND();
    WriteFlag(1, 0);
    WriteFlag(35, 1);
    // Registers 17, 18 and 19 are the red, green and blue gammas, in the order of the array above.
    WriteFloat(17, 2.0f);
    WriteFloat(18, 1.5f);
    WriteFloat(19, 0.5f);
    Poison();
    ASSERT_TRUE(m_api.ExecuteAlgorithm(m_pipeline, &in, &out, m_params, m_results));
    EXPECT_TRUE(test::SameImage(out, expected));
    // The intermediates still hold their stage's output after the run, which shows the route taken
    // and not just the final image.
    EXPECT_TRUE(test::SameImage(*m_res->GetFirstBitmap(), gammaOut));
    EXPECT_TRUE(test::SameImage(*m_res->GetSecondBitmap(), demosaicOut));
}

TEST_F(ColorPipeline, MonochromeAutoExposureReachesTheResults)
{
    CImageBitmap in, out;
    test::MakeBitmap(in, Mono8, 32, 16);
    test::FillRandom(in, 4);
    IAlgorithm* average = Need("average");
    IAlgorithm* exposure = Need("autoexposure");
    ASSERT_ALL_FOUND();
    IParams* ap = nullptr;
    IResults* ar = nullptr;
    average->CreateParams(&ap);
    average->CreateResults(&ar);
    ap->SetIntegerNodeValue("PixelDecimation", 8);
    m_api.ExecuteAlgorithm(average, &in, nullptr, ap, ar);
    // An average of pixel values cannot be negative, so -1 would reveal a getter that wrote
    // nothing.
    double gray = -1;
    ASSERT_TRUE(ar->GetFloatNodeValue("GrayAverage", gray));
    IParams* ep = nullptr;
    IResults* er = nullptr;
    exposure->CreateParams(&ep);
    exposure->CreateResults(&er);
    // Only the exposure switch is written to the pipeline further down, so the other numbers here
    // have to equal the defaults of its own parameter set. The grey average is the one measured
    // input.
    const std::pair<const char*, double> values[] = {
        {"GrayAverage", gray}, {"TargetPixelAverage", 128}, {"OldExposure", 20000},
        {"MinExposure", 100},  {"MaxExposure", 300000},     {"ExposureThreshold", 10},
        {"DefaultGain", 0},    {"MaxGainOffset", 10},       {"OldGain", 0}};
    for (const auto& v : values)
        ep->SetFloatNodeValue(v.first, v.second);
    m_api.ExecuteAlgorithm(exposure, nullptr, nullptr, ep, er);
    double newExposure = 0, newGain = 0;
    er->GetFloatNodeValue("NewExposure", newExposure);
    er->GetFloatNodeValue("NewGain", newGain);

    // White balance is left on, as in a new set, yet a monochrome frame must still come out
    // unchanged.
    WriteFlag(185, 1);
    ASSERT_TRUE(m_api.ExecuteAlgorithm(m_pipeline, &in, &out, m_params, m_results));
    EXPECT_EQ(m_res->GetGrayAverage(), gray);
    EXPECT_EQ(m_res->GetNewExposure(), newExposure);
    EXPECT_EQ(m_res->GetNewGain(), newGain);
    EXPECT_TRUE(test::SameImage(out, in)) << "a monochrome image is copied";
    double read = 0;
    ASSERT_TRUE(m_results->GetFloatNodeValue("GrayAverage", read));
    // The getter returns the full double, but the feature travels through a float register, so the
    // expected value is narrowed first.
    EXPECT_EQ(read, static_cast<float>(gray));
    average->DestroyParams(ap);
    average->DestroyResults(ar);
    exposure->DestroyParams(ep);
    exposure->DestroyResults(er);
}

TEST_F(ColorPipeline, MonochromeGammaLandsInTheOutputAndStaysThere)
{
    CImageBitmap in, out, expected;
    test::MakeBitmap(in, Mono8, 31, 9);
    test::FillRandom(in, 5);
    const double ones[3] = {1, 1, 1};
    // Only the first entry differs from one, matching the single write to register 17 below.
    const double gammas[3] = {0.5, 1, 1};
    HandGamma(in, expected, ones, gammas);
    ASSERT_ALL_FOUND();
    WriteFloat(17, 0.5f);
    // White balance and demosaic both stay switched on. The hand run uses gains of one, so
    // equality shows that neither step alters or replaces the gamma result of a monochrome frame.
    ASSERT_TRUE(m_api.ExecuteAlgorithm(m_pipeline, &in, &out, m_params, m_results));
    EXPECT_TRUE(test::SameImage(out, expected));
}

TEST_F(ColorPipeline, UnknownDemosaicNameCopiesTheCurrentFrame)
{
    CImageBitmap in, out, expected;
    test::MakeBitmap(in, BayerRG8, 20, 10);
    test::FillRandom(in, 6);
    HandRun("sharpen", in, expected, true, SharpenDefaults);
    ASSERT_ALL_FOUND();
    WriteFlag(1, 0);
    WriteFlag(35, 1);
    // The default name is "Bilinear" with a capital, so the lower-case spelling is as unknown as
    // the empty name.
    for (const char* name : {"bilinear", ""}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(m_set->SetStringNodeValue("DemosaicName", name));
        // Repeated in each round, so that bitmaps left over from the previous name cannot make the
        // next one pass.
        Poison();
        ASSERT_TRUE(m_api.ExecuteAlgorithm(m_pipeline, &in, &out, m_params, m_results));
        EXPECT_TRUE(test::SameImage(out, expected)) << "sharpened this frame, not a stale bitmap";
    }
}

TEST_F(ColorPipeline, NothingToDoStillDeliversTheFrameAndCorrectsIt)
{
    CImageBitmap in, out, expected;
    test::MakeBitmap(in, RGB8Packed, 12, 5);
    test::FillRandom(in, 7);
    // Hue 40 by feature name here corresponds to register 65 on the pipeline side.
    HandRun("colorgimp", in, expected, true, [](IParams* p) { p->SetFloatNodeValue("HueAll", 40); });
    ASSERT_ALL_FOUND();
    WriteFlag(1, 0);
    // Balance and demosaic are both off, so no step before the correction produces an output. The
    // frame has to be copied to out first, because the correction works on what is there.
    WriteFlag(130, 0);
    WriteFlag(145, 1);
    ASSERT_TRUE(m_set->SetStringNodeValue("CorrectionName", "ColorGimp"));
    WriteFloat(65, 40.0f);
    // Starts with the wrong format and size, so the run has to reshape the output to the frame and
    // cannot keep what it finds.
    test::MakeBitmap(out, Mono8, 3, 3);
    ASSERT_TRUE(m_api.ExecuteAlgorithm(m_pipeline, &in, &out, m_params, m_results));
    EXPECT_TRUE(test::SameImage(out, expected));
}

TEST_F(ColorPipeline, CorrectionSkippedOnAnEmptyTargetAndMatrixApplied)
{
    CImageBitmap in, out, expected, demosaiced;
    test::MakeBitmap(in, BayerGB8, 16, 8);
    test::FillRandom(in, 8);
    HandRun("demosaicbilinear", in, demosaiced);
    HandRun("matrixmultrgb", demosaiced, expected, true, [](IParams* p) { p->SetFloatNodeValue("Matrix01", 0.5); });
    ASSERT_ALL_FOUND();
    WriteFlag(1, 0);
    // The correction name stays at its default, Matrix3x3RGB, so this switch alone selects the
    // matrix.
    WriteFlag(145, 1);
    // Register 50 is Matrix01 and the rest stays at the identity: half of green is added to red.
    // 0.5 is exact in a float, so both chains use the same coefficient.
    WriteFloat(50, 0.5f);
    ASSERT_TRUE(m_api.ExecuteAlgorithm(m_pipeline, &in, &out, m_params, m_results));
    EXPECT_TRUE(test::SameImage(out, expected));
}

TEST_F(ColorPipeline, RefusalsTouchNothing)
{
    CImageBitmap in, out, empty;
    test::MakeBitmap(in, BayerRG8, 8, 8);
    test::MakeBitmap(out, Mono8, 2, 2);
    test::FillRandom(out, 9);
    // Taken before the refusals and compared after all five, so a write by any one of them would
    // show.
    const std::vector<uint8_t> before = test::PixelBytes(out);
    // A valid set, but of another algorithm's class; the pipeline accepts only its own.
    CKQFColorGimpParams foreign;
    EXPECT_FALSE(m_pipeline->Execute(&in, &out, &foreign, m_results));
    EXPECT_FALSE(m_pipeline->Execute(&in, &out, m_params, nullptr));
    EXPECT_FALSE(m_pipeline->Execute(&empty, &out, m_params, m_results));
    EXPECT_FALSE(m_pipeline->Execute(nullptr, &out, m_params, m_results));
    EXPECT_FALSE(m_pipeline->Execute(&in, nullptr, m_params, m_results));
    EXPECT_EQ(test::PixelBytes(out), before);

    // A pipeline without an API object cannot create a result set: the call fails and leaves the
    // caller's pointer null. It also refuses to run, even with sets made by a working pipeline.
    CColorPipeline orphan(nullptr);
    IResults* results = nullptr;
    EXPECT_FALSE(orphan.CreateResults(&results));
    EXPECT_EQ(results, nullptr);
    EXPECT_FALSE(orphan.Execute(&in, &out, m_params, m_results));
    // Destroying nothing counts as success. The next call hands over a set made with plain new,
    // which shows that it need not come from CreateResults.
    EXPECT_TRUE(m_pipeline->DestroyResults(nullptr));
    EXPECT_TRUE(m_pipeline->DestroyResults(new CColorPipelineResults()));
}

// ---- the parameter and result sets -------------------------------------------

TEST(ColorPipelineParams, NewSetRegisters)
{
    CColorPipelineParams set;
    // The byte is preset to 0xEE, so a read that delivers nothing cannot look like a 0 or a 1.
    auto flag = [&](uint32_t a) {
        uint8_t v = 0xEE;
        set.Read(&v, a, 1);
        return v;
    };
    // White balance and demosaic start switched on, while sharpening (35), correction (145) and
    // automatic exposure (185) start off.
    EXPECT_EQ(flag(1), 1);
    EXPECT_EQ(flag(130), 1);
    EXPECT_EQ(flag(35), 0);
    EXPECT_EQ(flag(145), 0);
    EXPECT_EQ(flag(185), 0);
    std::string text;
    ASSERT_TRUE(set.GetStringNodeValue("DemosaicName", text));
    EXPECT_EQ(text, "Bilinear");
    ASSERT_TRUE(set.GetStringNodeValue("CorrectionName", text));
    EXPECT_EQ(text, "Matrix3x3RGB");
    int32_t i = -1;
    set.Read(&i, 2, 4);
    EXPECT_EQ(i, 8);
    set.Read(&i, 34, 4);
    EXPECT_EQ(i, 4);
    set.Read(&i, 129, 4);
    EXPECT_EQ(i, 0);
    float f = 0;
    set.Read(&f, 33, 4);
    // The register is a float, and 0.2 differs between float and double, so the literal has to be
    // a float too.
    EXPECT_EQ(f, 0.2f);
}

TEST(ColorPipelineParams, OwnCopiesReadBackOnlyAfterApply)
{
    CColorPipelineParams set;
    const float value = 2.5f;
    set.Write(&value, 17, 4);
    float read = 0;
    set.Read(&read, 17, 4);
    // The register reads the value held by the gamma stage, not the pending write. ApplyRedGamma
    // hands the write over, and only then does the read change from 1 to 2.5.
    EXPECT_EQ(read, 1.0f);
    set.ApplyRedGamma();
    set.Read(&read, 17, 4);
    EXPECT_EQ(read, 2.5f);

    const int32_t sixteen = 16;
    set.Write(&sixteen, 2, 4);
    int32_t back = 0;
    set.Read(&back, 2, 4);
    // Register 2 has no such delay and reads back at once.
    EXPECT_EQ(back, 16);

    // The register takes what the buffer holds; the node would refuse the length.
    const std::string forty(40, 'x');
    // The length is 40 characters plus the terminator. The register keeps the first 31.
    set.Write(forty.c_str(), 146, 41);
    std::string text;
    ASSERT_TRUE(set.GetStringNodeValue("CorrectionName", text));
    EXPECT_EQ(text, std::string(31, 'x'));
    EXPECT_EQ(set.GetCorrectionName(), std::string(31, 'x'));
    uint8_t correction = 9;
    ASSERT_TRUE(set.SetStringNodeValue("DemosaicName", "HQLinear"));
    // The correction switch lies directly below the name at 146, so its 0 shows that neither the
    // overlong write nor the new demosaic name spilled into it.
    set.Read(&correction, 145, 1);
    EXPECT_EQ(correction, 0);
}

TEST(ColorPipelineParams, EveryApplyLandsInItsStageFeature)
{
    // A row names a register, the call that applies it, the getter of the stage's parameter set
    // and the feature that should change there. The lambdas capture nothing, so they convert to
    // plain function pointers, and stage is a pointer to a const member function.
    struct SCase
    {
        uint32_t address;
        void (*apply)(CColorPipelineParams&);
        IParams* (CColorPipelineParams::*stage)() const;
        const char* feature;
    } cases[] = {
        {113, [](CColorPipelineParams& s) { s.ApplyOverlay(); }, &CColorPipelineParams::GetColorGimpParams, "Overlay"},
        {65, [](CColorPipelineParams& s) { s.ApplyHue("HueAll", 0); }, &CColorPipelineParams::GetColorGimpParams,
         "HueAll"},
        {87, [](CColorPipelineParams& s) { s.ApplySaturation("SaturationMagenta", 6); },
         &CColorPipelineParams::GetColorGimpParams, "SaturationMagenta"},
        {100, [](CColorPipelineParams& s) { s.ApplyLightness("LightnessGreen", 3); },
         &CColorPipelineParams::GetColorGimpParams, "LightnessGreen"},
        {117, [](CColorPipelineParams& s) { s.ApplyLightness("LightnessCyan", 4); },
         &CColorPipelineParams::GetColorGimpParams, "LightnessCyan"},
        {53, [](CColorPipelineParams& s) { s.ApplyMatrixElement("Matrix11", 1, 1); },
         &CColorPipelineParams::GetMatrixParams, "Matrix11"},
        {177, [](CColorPipelineParams& s) { s.ApplyOldExposure(); }, &CColorPipelineParams::GetAutoExposureParams,
         "OldExposure"},
        {178, [](CColorPipelineParams& s) { s.ApplyMinExposure(); }, &CColorPipelineParams::GetAutoExposureParams,
         "MinExposure"},
        {179, [](CColorPipelineParams& s) { s.ApplyMaxExposure(); }, &CColorPipelineParams::GetAutoExposureParams,
         "MaxExposure"},
        {180, [](CColorPipelineParams& s) { s.ApplyExposureThreshold(); }, &CColorPipelineParams::GetAutoExposureParams,
         "ExposureThreshold"},
        {181, [](CColorPipelineParams& s) { s.ApplyDefaultGain(); }, &CColorPipelineParams::GetAutoExposureParams,
         "DefaultGain"},
        {182, [](CColorPipelineParams& s) { s.ApplyMaxGainOffset(); }, &CColorPipelineParams::GetAutoExposureParams,
         "MaxGainOffset"},
        {183, [](CColorPipelineParams& s) { s.ApplyOldGain(); }, &CColorPipelineParams::GetAutoExposureParams,
         "OldGain"},
        {184, [](CColorPipelineParams& s) { s.ApplyTargetPixelAverage(); },
         &CColorPipelineParams::GetAutoExposureParams, "TargetPixelAverage"},
        {19, [](CColorPipelineParams& s) { s.ApplyBlueGamma(); }, &CColorPipelineParams::GetGammaParams, "BlueGamma"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.feature);
        // A new set for each row, so that a value can only have come from that row's own write and
        // apply.
        CColorPipelineParams set;
        const float value = 3.0f;
        set.Write(&value, c.address, 4);
        c.apply(set);
        double read = 0;
        ASSERT_TRUE(((set.*c.stage)())->GetFloatNodeValue(c.feature, read));
        EXPECT_EQ(read, 3.0);
        float reg = 0;
        // After the apply the register reads the new value as well, so stage and register agree.
        set.Read(&reg, c.address, 4);
        EXPECT_EQ(reg, 3.0f);
    }
    CColorPipelineParams set;
    // These setters write directly into another stage's parameter set, with no register and no
    // apply. They carry measured values onward, such as an average into the white balance.
    set.SetGammaGreenGain(1.25);
    set.SetWhiteBalanceRedAverage(77);
    set.SetAutoExposureGrayAverage(55);
    double v = 0;
    set.GetGammaParams()->GetFloatNodeValue("GreenGain", v);
    EXPECT_EQ(v, 1.25);
    set.GetWhiteBalanceParams()->GetFloatNodeValue("RedAverage", v);
    EXPECT_EQ(v, 77);
    set.GetAutoExposureParams()->GetFloatNodeValue("GrayAverage", v);
    EXPECT_EQ(v, 55);
}

TEST(ColorPipelineParams, MissingStageDescriptionFailsConstructionWithoutLeaks)
{
    test::CTempDir dir;
    const std::string source = std::string(std::getenv("OPTICORE_GENICAM_ROOT_V3_0")) + "/xml/ImageProcApi";
    // Copies the description files to a temporary directory and removes just one, so construction
    // fails at the gamma stage and not at the first file it looks for.
    ASSERT_EQ(std::system(("mkdir -p '" + dir.Path() + "/xml' && cp -r '" + source + "' '" + dir.Path() +
                           "/xml/' && rm '" + dir.Path() + "/xml/ImageProcApi/CSimpleGammaParams.xml'")
                              .c_str()),
              0);
    test::CScopedEnv root("OPTICORE_GENICAM_ROOT_V3_0", dir.Path().c_str());
    // When a constructor throws, the object's own destructor does not run; stage sets already
    // built are released only if members or the constructor take care of them.
    EXPECT_ANY_THROW(CColorPipelineParams set); // LeakSanitizer checks the sets built before
}

TEST(ColorPipelineResults, ReadOnlyRegistersWithInitialValues)
{
    CColorPipelineResults results;
    // Pairs of address and starting value: the gains at 17 and 19 begin at 1 and the averages at
    // 0, so results read before any run are neutral.
    const std::pair<uint32_t, float> initial[] = {{1, 0}, {4, 0}, {17, 1}, {19, 1}, {33, 20000}, {34, 10}};
    for (const auto& r : initial) {
        float v = -1;
        results.Read(&v, r.first, 4);
        EXPECT_EQ(v, r.second) << r.first;
    }
    const float one = 5;
    // The write is ignored and the average stays at 0: callers can read these registers but not
    // set them.
    results.Write(&one, 1, 4);
    EXPECT_EQ(results.GetRedAverage(), 0.0);
    // Neither address is a register, so the buffer must stay as it was. The second has 1 in its
    // low 32 bits, so a lookup that cut the address to 32 bits would find register 1 and overwrite
    // the pattern.
    uint32_t untouched = 0xDEADBEEF;
    results.Read(&untouched, 5, 4);
    results.Read(&untouched, (int64_t(1) << 32) | 1, 4);
    EXPECT_EQ(untouched, 0xDEADBEEFu);
}

} // namespace
} // namespace ovra
