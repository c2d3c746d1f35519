// CNodeMapHold: a connect's hold on its device's node map, the lock that
// every node operation of the map takes, with a share of the map that keeps
// it alive while the lock is held (a description load may replace the
// device's map meanwhile).
//
// The order of the two locks that meet on a camera: a node map's lock comes
// before the camera API's operation lock (control/CGvcpChannel.h). A feature
// access holds its map's lock and takes the turn for each port access inside
// it; a connect takes its device's map's lock before its turn and keeps both
// across its steps, which re-enter the lock it holds. A map that the connect
// makes anew is taken with TryTake before any other thread can reach it, so
// under the turn no node map's lock is ever waited for.
#pragma once

#include <GenApi/INodeMap.h>
#include <GenApi/NodeMapRef.h>

#include "ThreadSafety.h"

#include <mutex>

namespace ovra {

class CNodeMapHold
{
public:
    CNodeMapHold() = default;
    CNodeMapHold(const CNodeMapHold&) = delete;
    CNodeMapHold& operator=(const CNodeMapHold&) = delete;

    // Waits for the lock of the map `holder` holds, and keeps it; nothing
    // when the holder is empty. Lets go of a map held before.
    void Take(const GenApi::CNodeMapRef& holder)
    {
        if (Holds(holder))
            return;
        Release();
        if (holder._Ptr == nullptr)
            return;
        m_map = holder;
        m_lock = std::unique_lock<ovra::COvraRecursiveMutex>(m_map._Ptr->GetLock());
    }
    // Takes the lock only when it is free at once; false, and the map held
    // before kept, when another thread holds it.
    bool TryTake(const GenApi::CNodeMapRef& holder)
    {
        if (Holds(holder) || holder._Ptr == nullptr)
            return true;
        std::unique_lock<ovra::COvraRecursiveMutex> lock(holder._Ptr->GetLock(), std::try_to_lock);
        if (!lock.owns_lock())
            return false;
        Release();
        m_map = holder;
        m_lock = std::move(lock);
        return true;
    }
    void Release()
    {
        if (m_lock.owns_lock())
            m_lock.unlock();
        m_lock = {};
        m_map = GenApi::CNodeMapRef("Device");
    }
    ~CNodeMapHold() { Release(); }

private:
    bool Holds(const GenApi::CNodeMapRef& holder) const { return m_lock.owns_lock() && holder._Ptr == m_map._Ptr; }

    GenApi::CNodeMapRef m_map{"Device"}; // a share of the map: alive while locked
    std::unique_lock<ovra::COvraRecursiveMutex> m_lock;
};

} // namespace ovra
