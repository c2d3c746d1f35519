// A node map's lock is outer to the camera API's operation turn: a feature
// access holds the map's lock and its port takes the turn inside it. The
// other way round (a connect reading a feature while it holds its turn) two
// threads wait for each other; the level check stops it at the take, with
// both locks' names. The port here takes a turn lock of the operation's
// level and name, as the device's port does.
#include "CTurnLock.h"
#include "Fixture.h"
#include "LockLevels.h"

#include <mutex>

using namespace GenApi;

namespace {

class CTurnTakingPort : public ovra_test::CFakePort
{
public:
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        std::lock_guard<ovra::CTurnLock> turn(m_turn);
        CFakePort::Read(buffer, address, length);
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        std::lock_guard<ovra::CTurnLock> turn(m_turn);
        CFakePort::Write(buffer, address, length);
    }
    ovra::CTurnLock& Turn() { return m_turn; }

private:
    ovra::CTurnLock m_turn{ovra::ELockLevel::Operation, "COpticoreAPI::m_operationLock"};
};

class NodeMapLockLevelTest : public ::testing::Test
{
protected:
    // The death test forks (gtest's default style): a copy of the program
    // started afresh cannot run under an emulator (qemu-i386).
    void SetUp() override
    {
        m_map._LoadXMLFromFile(ovra_test::DataPath("locked.xml"));
        ASSERT_TRUE(m_map._Connect(&m_port));
    }
    // Past every cache: the read reaches the port.
    int64_t ReadWidth()
    {
        CIntegerPtr width = m_map._GetNode("Width");
        return width->GetValue(false, true);
    }

    CTurnTakingPort m_port;
    CNodeMapRef m_map;
};

} // namespace

TEST_F(NodeMapLockLevelTest, AFeatureAccessTakesTheTurnInsideTheMapLock)
{
    m_port.PokeBE32(0x10, 0);
    EXPECT_NO_THROW(ReadWidth());
    CIntegerPtr width = m_map._GetNode("Width");
    EXPECT_NO_THROW(width->SetValue(64));
    EXPECT_EQ(ovra::lock_levels::HeldCount(), 0u);
}

TEST_F(NodeMapLockLevelTest, AFeatureReadUnderTheTurnStops)
{
    if (!ovra::lock_levels::kChecked)
        GTEST_SKIP() << "this build does not check the lock levels (OVRA_LOCK_LEVELS off)";
    EXPECT_DEATH(
        {
            std::lock_guard<ovra::CTurnLock> turn(m_port.Turn());
            ReadWidth();
        },
        "lock order: taking \"CNodeMap::m_lock\" \\(level 900\\) while holding "
        "\"COpticoreAPI::m_operationLock\" \\(level 800\\)");
}
