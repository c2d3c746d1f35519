// A description that repeats one formula text in many nodes: each node still
// reads its own variables, constants and expressions.
#include "Fixture.h"

#include <GenApi/GenApi.h>

namespace ovra_test {
namespace {

class SharedFormulas : public CMapFixture
{
protected:
    void SetUp() override { Load("shared_formulas.xml"); }
    int64_t Read(const char* name)
    {
        GenApi::CIntegerPtr node(Node(name));
        return node->GetValue();
    }
};

TEST_F(SharedFormulas, EqualTextsKeepTheirOwnBindings)
{
    struct { const char* node; int64_t expected; } cases[] = {
        {"TwiceA", 6},          {"TwiceB", 10},
        {"ConstantTen", 11},    {"ConstantTwenty", 21},
        {"ExpressionSix", 6},   {"ExpressionFour", 4},
        {"EIsNode", 3000},      {"EIsEuler", 2718},
        {"ConvA", 5 + 3},       {"ConvB", 3 + 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.node), c.expected) << c.node;
}

TEST_F(SharedFormulas, WritesThroughEqualTextsReachTheirOwnTargets)
{
    GenApi::CIntegerPtr(Node("ConvA"))->SetValue(100, false);
    GenApi::CIntegerPtr(Node("ConvB"))->SetValue(200, false);
    // ConvA wrote B := 100 - A, then ConvB wrote A := 200 - B.
    EXPECT_EQ(GenApi::CIntegerPtr(Node("B"))->GetValue(), 97);
    EXPECT_EQ(GenApi::CIntegerPtr(Node("A"))->GetValue(), 103);
    EXPECT_EQ(Read("TwiceA"), 206);
    EXPECT_EQ(Read("TwiceB"), 194);
}

} // namespace
} // namespace ovra_test
