/*
 * Pins down how a signal stores callables, numbers them and calls them on the thread that emits.
 * Each test builds its own signal, connects slots that write to local vectors or counters, emits,
 * and compares what was recorded. Ids rise from 1, and 0 means that no slot was connected. The
 * later tests cover what happens when a slot changes the signal or throws while an emission is
 * under way.
 */
#include "Signal.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(Signal, SlotsGetRisingIdsAndRunInConnectionOrder)
{
    ovra::Signal<> signal;
    std::vector<int> calls;
    EXPECT_EQ(signal.connect([&] { calls.push_back(1); }), 1);
    EXPECT_EQ(signal.connect([&] { calls.push_back(2); }), 2);
    EXPECT_EQ(signal.connect([&] { calls.push_back(3); }), 3);

    signal.emit();
    // The second emission shows that a call does not use up a slot: all three run again, in the
    // same order.
    signal.emit();

    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

TEST(Signal, EmptySignalEmitsNothing)
{
    Signal<unsigned short> signal; // also reachable without the namespace
    EXPECT_TRUE(signal.empty());
    signal.emit(7);
    EXPECT_EQ(signal.last_id(), 0);
}

TEST(Signal, DisconnectAllRemovesSlotsButKeepsNumbering)
{
    ovra::Signal<> signal;
    int calls = 0;
    for (int i = 0; i < 3; ++i)
        signal.connect([&] { ++calls; });

    signal.disconnect_all();
    signal.emit();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(signal.empty());

    // The three removed slots had ids 1 to 3, so the next is 4. Clearing does not restart the
    // count, so an id kept from before cannot match a newer slot.
    EXPECT_EQ(signal.connect([&] { ++calls; }), 4);
    signal.emit();
    EXPECT_EQ(calls, 1);
}

TEST(Signal, ArgumentsReachEverySlotUnchanged)
{
    for (unsigned short value : {0, 1, 0x7FFF, 0xBEEF, 0xFFFF}) {
        // A fresh signal and vector for each value, so exactly two entries are expected every
        // time.
        ovra::Signal<unsigned short> signal;
        std::vector<unsigned short> seen;
        // A slot that takes its argument by value and modifies it must not
        // change what the next slot receives.
        signal.connect([&](unsigned short id) {
            seen.push_back(id);
            id = 0;
            (void)id;
        });
        signal.connect([&](unsigned short id) { seen.push_back(id); });
        signal.emit(value);
        EXPECT_EQ(seen, (std::vector<unsigned short>{value, value})) << "value " << value;
    }
}

struct CListenerBase
{
    void OnBase(unsigned short id) { base.push_back(id); }
    std::vector<unsigned short> base;
};

struct CListener : CListenerBase
{
    void OnId(unsigned short id) { ids.push_back(id); }
    void OnIdConst(unsigned short id) const { constIds->push_back(id); }
    std::vector<unsigned short> ids;
    // OnIdConst may not change ids, but constness stops at the pointer, so it can still append to
    // the vector behind it.
    std::shared_ptr<std::vector<unsigned short>> constIds = std::make_shared<std::vector<unsigned short>>();
};

TEST(Signal, ConnectMemberCallsTheObjectsMethod)
{
    ovra::Signal<unsigned short> signal;
    CListener listener;
    const CListener& constListener = listener;
    EXPECT_EQ(signal.connect_member(&listener, &CListener::OnId), 1);
    EXPECT_EQ(signal.connect_member(&constListener, &CListener::OnIdConst), 2);
    // The method pointer belongs to the base class while the object is a CListener, so
    // connect_member has to accept two different class types.
    EXPECT_EQ(signal.connect_member(&listener, &CListenerBase::OnBase), 3);

    signal.emit(42);

    EXPECT_EQ(listener.ids, (std::vector<unsigned short>{42}));
    EXPECT_EQ(*listener.constIds, (std::vector<unsigned short>{42}));
    EXPECT_EQ(listener.base, (std::vector<unsigned short>{42}));
}

TEST(Signal, RefusesSlotsThatCouldNotBeCalled)
{
    ovra::Signal<unsigned short> signal;
    CListener* noListener = nullptr;
    CListener listener;
    // Typed null pointers, so that the call still tells connect_member which class and signature
    // are meant.
    void (CListener::*noMethod)(unsigned short) = nullptr;

    EXPECT_EQ(signal.connect(ovra::Signal<unsigned short>::Slot()), 0);
    EXPECT_EQ(signal.connect_member(noListener, &CListener::OnId), 0);
    EXPECT_EQ(signal.connect_member(&listener, noMethod), 0);
    EXPECT_TRUE(signal.empty());
    EXPECT_EQ(signal.last_id(), 0);

    EXPECT_NO_THROW(signal.emit(1));
    // The three refusals used up no id, so the first accepted slot still gets 1.
    EXPECT_EQ(signal.connect_member(&listener, &CListener::OnId), 1);
}

// A slot that empties its own signal while it runs: its captured state must
// stay alive to the end of the call, and the slots after it are gone.
TEST(Signal, SlotThatDisconnectsAllFinishesSafelyAndLaterSlotsAreSkipped)
{
    ovra::Signal<> signal;
    std::vector<std::string> calls;
    auto name = std::make_shared<std::string>("first slot, still alive after disconnect_all");

    signal.connect([&, name] {
        signal.disconnect_all();
        calls.push_back(*name); // would read freed memory without the per-call copy
    });
    signal.connect([&] { calls.push_back("second"); });
    // Leaves the connected slot's capture as the only owner of the string, so disconnect_all would
    // free it if emit held no copy.
    name.reset();

    signal.emit();

    EXPECT_EQ(calls, (std::vector<std::string>{"first slot, still alive after disconnect_all"}));
    EXPECT_TRUE(signal.empty());
}

TEST(Signal, ThrowingSlotEndsEmissionAndLeavesSignalIntact)
{
    ovra::Signal<> signal;
    std::vector<int> calls;
    signal.connect([&] { calls.push_back(1); });
    signal.connect([&] {
        calls.push_back(2);
        throw std::runtime_error("slot failed");
    });
    signal.connect([&] { calls.push_back(3); });

    EXPECT_THROW(signal.emit(), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    // The second emission starts again at the first slot and stops at the same throw, adding 1 and
    // 2 once more.
    EXPECT_THROW(signal.emit(), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(signal.size(), 3u);
}

} // namespace
