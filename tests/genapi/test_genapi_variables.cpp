// Formula variables that read a part of a node: its limits, its increment or
// the value of one enumeration entry.
#include "Fixture.h"

#include <GenApi/GenApi.h>

namespace ovra_test {
namespace {

class Variables : public CMapFixture
{
protected:
    void SetUp() override { Load("variables.xml"); }
    int64_t Read(const char* name)
    {
        GenApi::CIntegerPtr node(Node(name));
        return node->GetValue();
    }
};

TEST_F(Variables, SuffixInTheVariableNameOrInTheFormulaSelectsThePart)
{
    struct
    {
        const char* node;
        int64_t expected;
    } cases[] = {
        {"InNameMax", 4096},        {"InNameInc", 8},      {"InNameEntry", 17825797},
        {"InFormulaMin", 16 + 640}, {"InFormulaEntry", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.node), c.expected) << c.node;
}

TEST_F(Variables, UnknownEntryFailsOnlyThatNode)
{
    EXPECT_THROW(Read("UnknownEntry"), GenICam::GenericException);
    EXPECT_EQ(Read("InNameMax"), 4096);
}

} // namespace
} // namespace ovra_test
