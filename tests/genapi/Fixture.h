// Loads one of the small fixture descriptions over a fresh memory port.
#ifndef OVRA_TESTS_GENAPI_FIXTURE_H
#define OVRA_TESTS_GENAPI_FIXTURE_H

#include "FakePort.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ovra_test {

inline std::string DataPath(const std::string& name)
{
    return ::ovra::test::SourcePath("tests/genapi/data/" + name);
}

class CMapFixture : public ::testing::Test
{
protected:
    void Load(const std::string& name)
    {
        m_map._LoadXMLFromFile(DataPath(name));
        ASSERT_TRUE(m_map._Connect(&m_port));
    }
    GenApi::INode* Node(const char* name)
    {
        GenApi::INode* node = m_map._GetNode(name);
        EXPECT_NE(node, nullptr) << name;
        return node;
    }
    // The port outlives the map: members are destroyed in reverse order.
    CFakePort m_port;
    GenApi::CNodeMapRef m_map;
};

} // namespace ovra_test

#endif
