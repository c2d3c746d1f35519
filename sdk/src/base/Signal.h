// Signal: an ordered set of callables (slots) that are all called when the
// signal is emitted. One object tells others that something happened (a
// datagram arrived, a timer expired, a command timed out) without knowing who
// listens.
//
// A signal has no lock of its own: connect every slot before the emitting
// thread can first emit. Slots run on the emitting thread, one after the other,
// in connection order.
//
// Note for code that also sees Qt headers: Qt defines `emit` as a macro, so
// this header must not be included together with Qt's (the viewer reaches the
// library only through the public C interface, so it never is).
#pragma once

#include <functional>
#include <map>
#include <utility>

namespace ovra {

template <typename... Args>
class Signal
{
public:
    using Slot = std::function<void(Args...)>;

    Signal() = default;
    // A signal belongs to its owner; copying it would duplicate the listeners.
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // Adds a slot and returns its id (1, 2, 3 ... in connection order).
    // An empty callable is refused with id 0: calling it at emission would throw
    // std::bad_function_call on the emitting thread.
    int connect(Slot slot)
    {
        if (!slot)
            return 0;
        ++m_lastId;
        m_slots.emplace(m_lastId, std::move(slot));
        return m_lastId;
    }

    // Connects a member function of an object. A null object or member pointer
    // is refused with id 0 rather than crashing at the first emission.
    template <class TObject, class TClass>
    int connect_member(TObject* object, void (TClass::*method)(Args...))
    {
        if (object == nullptr || method == nullptr)
            return 0;
        return connect([object, method](Args... args) { (object->*method)(args...); });
    }

    template <class TObject, class TClass>
    int connect_member(TObject* object, void (TClass::*method)(Args...) const)
    {
        if (object == nullptr || method == nullptr)
            return 0;
        return connect([object, method](Args... args) { (object->*method)(args...); });
    }

    // Removes every slot. The id counter is kept, so later connections never
    // reuse an id that was handed out before.
    void disconnect_all() { m_slots.clear(); }

    // Calls every slot in ascending id order. Each slot runs through its own
    // copy of the callable, so a slot that empties the signal (or is replaced)
    // while it runs stays alive until it returns. The next slot is looked up
    // by id after each call instead of holding an iterator across the call,
    // which stays correct when a slot connects or disconnects. An exception
    // from a slot leaves emit at once; the remaining slots are not called.
    void emit(Args... args)
    {
        int calledId = 0;
        for (;;) {
            auto next = m_slots.upper_bound(calledId);
            if (next == m_slots.end())
                return;
            calledId = next->first;
            Slot slot = next->second;
            slot(args...);
        }
    }

    bool empty() const { return m_slots.empty(); }
    std::size_t size() const { return m_slots.size(); }
    int last_id() const { return m_lastId; }

private:
    std::map<int, Slot> m_slots;
    int m_lastId = 0;
};

} // namespace ovra

// Code outside the library namespace names the template without qualification.
using ovra::Signal;
