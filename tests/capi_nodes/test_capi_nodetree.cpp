// The node-tree exports on real parameter and result sets of the registry's
// algorithms, reached only through libOpticore's exports: the tree handle of
// a set, by-name access, node handles that the node exports accept, and the
// values an algorithm really reads and writes.
#include "ImageProcApiFixture.h"
#include "PixelFormatCodes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using ovra::test::kMono8;

using CapiNodeTree = ovra::test::CImageProcApiTest;
using ovra::test::Texts;

TEST_F(CapiNodeTree, PixelDecimationOfTheAverageParameters)
{
    void* params = nullptr;
    void* tree = ParamsTree(Algorithm("average"), &params);

    EXPECT_TRUE(ovra_INodeTree_IsImplemented(tree, "PixelDecimation"));
    EXPECT_TRUE(ovra_INodeTree_IsAvailable(tree, "PixelDecimation"));
    EXPECT_FALSE(ovra_INodeTree_IsImplemented(tree, "nope"));

    int64_t value = -1;
    EXPECT_TRUE(ovra_INodeTree_GetIntegerNodeValue(tree, "PixelDecimation", &value));
    EXPECT_EQ(value, 8);
    EXPECT_TRUE(ovra_INodeTree_SetIntegerNodeValue(tree, "PixelDecimation", 3));
    EXPECT_TRUE(ovra_INodeTree_GetIntegerNodeValue(tree, "PixelDecimation", &value));
    EXPECT_EQ(value, 3);
    int64_t min = 0, max = 0, inc = 0;
    EXPECT_TRUE(ovra_INodeTree_GetIntegerNodeMin(tree, "PixelDecimation", &min));
    EXPECT_TRUE(ovra_INodeTree_GetIntegerNodeMax(tree, "PixelDecimation", &max));
    EXPECT_TRUE(ovra_INodeTree_GetIntegerNodeIncrement(tree, "PixelDecimation", &inc));
    EXPECT_EQ(min, INT32_MIN);
    EXPECT_EQ(max, INT32_MAX);
    EXPECT_EQ(inc, 1);

    // Texts both ways, through the tree's own text field.
    EXPECT_TRUE(ovra_INodeTree_SetStringNodeValue(tree, "PixelDecimation", "5"));
    const char* text = nullptr;
    EXPECT_TRUE(ovra_INodeTree_GetStringNodeValue(tree, "PixelDecimation", &text));
    EXPECT_STREQ(text, "5");
    EXPECT_FALSE(ovra_INodeTree_SetStringNodeValue(tree, "PixelDecimation", nullptr));

    // The node handle of the feature serves the node exports.
    void* node = ovra_INodeTree_GetNode(tree, "PixelDecimation");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(ovra_INode_GetName(node, false), "PixelDecimation");
    EXPECT_EQ(ovra_INode_GetNodeType(node), ovra_NODE_TYPE_INTEGER);
    EXPECT_TRUE(ovra_INode_GetIntegerNodeValue(node, &value));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(ovra_INodeTree_GetNode(tree, "nope"), nullptr);

    void* root = ovra_INodeTree_GetRootNode(tree);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ovra_INode_GetNodeType(root), ovra_NODE_TYPE_CATEGORY);
    void** features = nullptr;
    uint32_t count = 0;
    ovra_INode_GetSubFeatures(root, &features, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(features[0], node);

    // The float increment and the maximum length answer for any existing
    // feature the way the node does, and false for a missing one.
    double increment = 0.0;
    EXPECT_TRUE(ovra_INodeTree_GetFloatNodeIncrement(tree, "PixelDecimation", &increment));
    EXPECT_EQ(increment, 1.0);
    EXPECT_FALSE(ovra_INodeTree_GetFloatNodeIncrement(tree, "nope", &increment));
    int64_t length = -7;
    EXPECT_FALSE(ovra_INodeTree_GetStringNodeMaxLength(tree, "PixelDecimation", &length));
    EXPECT_EQ(length, -7);
}

// The tree handle is the very set the algorithm reads, and the results tree
// the set it writes: Mono8 pixels 10 20 30 40 averaged with decimation 8
// (only the first pixel), 2 (first and third) and 1 (all).
TEST_F(CapiNodeTree, AlgorithmReadsAndWritesTheSetsBehindTheTrees)
{
    void* average = Algorithm("average");
    void* params = nullptr;
    void* results = nullptr;
    void* paramsTree = ParamsTree(average, &params);
    void* resultsTree = ResultsTree(average, &results);

    void* bitmap = NewBitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_TRUE(ovra_IImageBitmap_Resize(bitmap, kMono8, 4, 1, 0, 0));
    uint8_t* pixels = ovra_IImageBitmap_GetRawData(bitmap, 0);
    const uint8_t values[4] = {10, 20, 30, 40};
    std::copy(values, values + 4, pixels);

    struct Case
    {
        int64_t decimation;
        double mean;
    };
    const Case cases[] = {{8, 10.0}, {2, 20.0}, {1, 25.0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(ovra_INodeTree_SetIntegerNodeValue(paramsTree, "PixelDecimation", c.decimation));
        ASSERT_TRUE(ovra_IImageProcAPI_ExecuteAlgorithm(m_api, average, bitmap, nullptr, params, results));
        double mean = -1.0;
        EXPECT_TRUE(ovra_INodeTree_GetFloatNodeValue(resultsTree, "RedAverage", &mean));
        EXPECT_EQ(mean, c.mean) << c.decimation;
        const char* text = nullptr;
        EXPECT_TRUE(ovra_INodeTree_GetStringNodeValue(resultsTree, "GrayAverage", &text));
        EXPECT_EQ(std::stod(text), c.mean) << c.decimation;
    }
}

TEST_F(CapiNodeTree, EnumerationsOfASet)
{
    void* params = nullptr;
    void* tree = ParamsTree(Algorithm("luttable"), &params);

    const char** symbolics = nullptr;
    uint32_t count = 0;
    EXPECT_TRUE(ovra_INodeTree_GetEnumNodeValuesList(tree, "LUTSelector", &symbolics, &count));
    EXPECT_EQ(Texts(symbolics, count), (std::vector<std::string>{"Red", "Green", "Blue", "Grayscale"}));
    // A missing feature fails and hands out the previous list of this field.
    const char** again = nullptr;
    EXPECT_FALSE(ovra_INodeTree_GetEnumNodeValuesList(tree, "nope", &again, &count));
    EXPECT_EQ(again, symbolics);
    EXPECT_EQ(count, 4u);

    void** entries = nullptr;
    EXPECT_TRUE(ovra_INodeTree_GetEnumNodeEntriesList(tree, "LUTSelector", &entries, &count));
    ASSERT_EQ(count, 4u);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(ovra_INode_GetNodeType(entries[i]), ovra_NODE_TYPE_ENUM_ENTRY) << i;
    EXPECT_STREQ(ovra_INode_GetName(entries[3], false), "EnumEntry_LUTSelector_Grayscale");
    // A node list of a failing call is empty.
    EXPECT_FALSE(ovra_INodeTree_GetEnumNodeEntriesList(tree, "nope", &entries, &count));
    EXPECT_EQ(entries, nullptr);
    EXPECT_EQ(count, 0u);

    EXPECT_TRUE(ovra_INodeTree_SetStringNodeValue(tree, "LUTSelector", "Blue"));
    int64_t value = -1;
    EXPECT_TRUE(ovra_INodeTree_GetIntegerNodeValue(tree, "LUTSelector", &value));
    EXPECT_EQ(value, 2);
    const char* text = nullptr;
    EXPECT_TRUE(ovra_INodeTree_GetStringNodeValue(tree, "LUTSelector", &text));
    EXPECT_STREQ(text, "Blue");

    bool loaded = true;
    EXPECT_TRUE(ovra_INodeTree_GetBooleanNodeValue(tree, "IsXMLLoaded", &loaded));
    EXPECT_FALSE(loaded);
}

TEST_F(CapiNodeTree, FloatsOfASet)
{
    void* params = nullptr;
    void* tree = ParamsTree(Algorithm("gamma"), &params);
    EXPECT_TRUE(ovra_INodeTree_SetFloatNodeValue(tree, "RedGamma", 1.5));
    double value = 0.0;
    EXPECT_TRUE(ovra_INodeTree_GetFloatNodeValue(tree, "RedGamma", &value));
    EXPECT_EQ(value, 1.5);
    double min = 0.0, max = 0.0;
    EXPECT_TRUE(ovra_INodeTree_GetFloatNodeMin(tree, "RedGamma", &min));
    EXPECT_TRUE(ovra_INodeTree_GetFloatNodeMax(tree, "RedGamma", &max));
    EXPECT_EQ(min, -1.0e30);
    EXPECT_EQ(max, 1.0e30);
    ovra_REPRESENTATION representation = ovra_REPRESENTATION_MAC_ADDRESS;
    EXPECT_TRUE(ovra_INodeTree_GetFloatNodeRepresentation(tree, "RedGamma", &representation));
    EXPECT_NE(representation, ovra_REPRESENTATION_MAC_ADDRESS);
    const char* unit = nullptr;
    EXPECT_TRUE(ovra_INodeTree_GetFloatNodeUnit(tree, "RedGamma", &unit));
    ASSERT_NE(unit, nullptr);
    EXPECT_STREQ(unit, "");
    // A missing feature: false, and the out-parameter still shows the field.
    unit = nullptr;
    EXPECT_FALSE(ovra_INodeTree_GetFloatNodeUnit(tree, "nope", &unit));
    EXPECT_NE(unit, nullptr);
}

// A null tree answers false or null everywhere; text out-parameters are
// still written (with the field's text), and nothing crashes.
TEST_F(CapiNodeTree, NullTreeAnswersNeutralValues)
{
    int64_t integer = 11;
    double real = 2.5;
    bool flag = true;
    EXPECT_EQ(ovra_INodeTree_GetNode(nullptr, "PixelDecimation"), nullptr);
    EXPECT_EQ(ovra_INodeTree_GetRootNode(nullptr), nullptr);
    EXPECT_FALSE(ovra_INodeTree_IsImplemented(nullptr, "PixelDecimation"));
    EXPECT_FALSE(ovra_INodeTree_IsAvailable(nullptr, "PixelDecimation"));
    EXPECT_FALSE(ovra_INodeTree_GetIntegerNodeValue(nullptr, "PixelDecimation", &integer));
    EXPECT_FALSE(ovra_INodeTree_SetIntegerNodeValue(nullptr, "PixelDecimation", 1));
    EXPECT_FALSE(ovra_INodeTree_GetFloatNodeValue(nullptr, "RedGamma", &real));
    EXPECT_FALSE(ovra_INodeTree_GetFloatNodeIncrement(nullptr, "RedGamma", &real));
    EXPECT_FALSE(ovra_INodeTree_SetFloatNodeValue(nullptr, "RedGamma", 1.0));
    EXPECT_FALSE(ovra_INodeTree_GetBooleanNodeValue(nullptr, "Flag", &flag));
    EXPECT_FALSE(ovra_INodeTree_SetBooleanNodeValue(nullptr, "Flag", true));
    EXPECT_FALSE(ovra_INodeTree_CommandNodeExecute(nullptr, "Go"));
    EXPECT_FALSE(ovra_INodeTree_CommandNodeIsDone(nullptr, "Go", &flag));
    EXPECT_FALSE(ovra_INodeTree_SetStringNodeValue(nullptr, "Text", "x"));
    EXPECT_EQ(integer, 11);
    EXPECT_EQ(real, 2.5);
    EXPECT_TRUE(flag);
    const char* text = nullptr;
    EXPECT_FALSE(ovra_INodeTree_GetStringNodeValue(nullptr, "Text", &text));
    EXPECT_NE(text, nullptr);
    void** entries = reinterpret_cast<void**>(&integer);
    uint32_t count = 5;
    EXPECT_FALSE(ovra_INodeTree_GetEnumNodeEntriesList(nullptr, "Mode", &entries, &count));
    EXPECT_EQ(entries, nullptr);
    EXPECT_EQ(count, 0u);
}

// The only exports that test their handle: a null set gives a null tree.
TEST_F(CapiNodeTree, TreeHandleOfNullSetsIsNull)
{
    int sentinel = 0;
    void* tree = &sentinel;
    ovra_IParams_GetINodeTreeHandle(nullptr, &tree);
    EXPECT_EQ(tree, nullptr);
    tree = &sentinel;
    ovra_IResults_GetINodeTreeHandle(nullptr, &tree);
    EXPECT_EQ(tree, nullptr);
    ovra_IParams_GetINodeTreeHandle(nullptr, nullptr);
}

} // namespace
