// A description that repeats one formula text in many nodes: each node still
// reads its own variables, constants and expressions. Maps made from one
// parsed description share its formulas, whichever thread uses one first.
#include "Fixture.h"

#include <GenApi/GenApi.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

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
    struct
    {
        const char* node;
        int64_t expected;
    } cases[] = {
        {"TwiceA", 6},         {"TwiceB", 10},    {"ConstantTen", 11}, {"ConstantTwenty", 21}, {"ExpressionSix", 6},
        {"ExpressionFour", 4}, {"EIsNode", 3000}, {"EIsEuler", 2718},  {"ConvA", 5 + 3},       {"ConvB", 3 + 5},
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

// Every map comes from the one cached description, so the threads race to
// compile the same formulas on their first reads.
TEST(SharedFormulasAcrossMaps, FirstUseFromManyThreadsAtOnce)
{
    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<GenApi::CNodeMapRef>> maps;
    for (int i = 0; i < kThreads; ++i) {
        maps.push_back(std::make_unique<GenApi::CNodeMapRef>());
        maps.back()->_LoadXMLFromFile(DataPath("shared_formulas.xml"));
    }
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    auto reader = [&](GenApi::CNodeMapRef& map) {
        ++ready;
        while (ready.load() < kThreads)
            std::this_thread::yield();
        const GenApi::CIntegerPtr twice = map._GetNode("TwiceB");
        const GenApi::CIntegerPtr conv = map._GetNode("ConvA");
        const GenApi::CIntegerPtr euler = map._GetNode("EIsEuler");
        if (twice->GetValue() != 10 || conv->GetValue() != 8 || euler->GetValue() != 2718)
            ++wrong;
    };
    std::vector<std::thread> threads;
    for (auto& map : maps)
        threads.emplace_back(reader, std::ref(*map));
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace ovra_test
