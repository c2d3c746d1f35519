// Typed smart pointers onto nodes: construction from any node pointer does a
// dynamic_cast; dereferencing a null or mistyped pointer throws.
#ifndef OVRA_GENAPI_POINTER_H
#define OVRA_GENAPI_POINTER_H

#include "GenICam/GCException.h"
#include "GenApi/IBase.h"
#include "GenApi/IBoolean.h"
#include "GenApi/ICategory.h"
#include "GenApi/IChunkPort.h"
#include "GenApi/ICommand.h"
#include "GenApi/IEnumEntry.h"
#include "GenApi/IEnumeration.h"
#include "GenApi/IFloat.h"
#include "GenApi/IInteger.h"
#include "GenApi/INode.h"
#include "GenApi/INodeMap.h"
#include "GenApi/IPort.h"
#include "GenApi/IRegister.h"
#include "GenApi/ISelector.h"
#include "GenApi/IString.h"
#include "GenApi/IValue.h"

namespace GenApi_3_0 {

// Holds a plain pointer without owning it: copying or destroying a CPointer leaves the object
// alone, so the object must outlive every CPointer that refers to it.
template <class T, class B = IBase>
class CPointer
{
public:
    CPointer() noexcept : m_pT(nullptr) {}
    // For an exact T* this overload is preferred to the template below, so no cast runs.
    CPointer(T* pT) noexcept : m_pT(pT) {}
    // An object that does not implement T gives an empty pointer, not an exception; the error
    // appears at the first dereference. The cast has to be dynamic because the interfaces inherit
    // virtually, and static_cast cannot go down from a virtual base.
    template <class U>
    CPointer(U* pU) : m_pT(pU ? dynamic_cast<T*>(pU) : nullptr)
    {}
    // Converts between interfaces of one object, for example from a CNodePtr to a CIntegerPtr, and
    // ends up empty if the source is empty or the object lacks T.
    template <class U, class V>
    CPointer(const CPointer<U, V>& other) : m_pT(other.IsValid() ? dynamic_cast<T*>(static_cast<U*>(other)) : nullptr)
    {}

    template <class U>
    CPointer& operator=(U* pU)
    {
        // A failed cast overwrites the old pointer with null, so the previous target is not kept.
        m_pT = pU ? dynamic_cast<T*>(pU) : nullptr;
        return *this;
    }
    CPointer& operator=(T* pT) noexcept
    {
        m_pT = pT;
        return *this;
    }

    // Unlike the two operators below, this conversion does not throw: an empty pointer comes out
    // as null.
    operator T*() const noexcept { return m_pT; }
    T* operator->() const
    {
        if (!m_pT)
            LOGICAL_ERROR_EXCEPTION("NULL pointer dereferenced");
        return m_pT;
    }
    T& operator*() const
    {
        if (!m_pT)
            LOGICAL_ERROR_EXCEPTION("NULL pointer dereferenced");
        return *m_pT;
    }
    bool IsValid() const noexcept { return m_pT != nullptr; }
    explicit operator bool() const noexcept { return m_pT != nullptr; }
    // Only forgets the address; the object itself is not destroyed.
    void Release() noexcept { m_pT = nullptr; }

private:
    T* m_pT;
};

using CBasePtr = CPointer<IBase>;
using CNodePtr = CPointer<INode>;
using CValuePtr = CPointer<IValue>;
using CIntegerPtr = CPointer<IInteger>;
using CFloatPtr = CPointer<IFloat>;
using CStringPtr = CPointer<IString>;
using CBooleanPtr = CPointer<IBoolean>;
using CCommandPtr = CPointer<ICommand>;
using CEnumerationPtr = CPointer<IEnumeration>;
using CEnumEntryPtr = CPointer<IEnumEntry>;
using CRegisterPtr = CPointer<IRegister>;
using CCategoryPtr = CPointer<ICategory>;
using CSelectorPtr = CPointer<ISelector>;
using CPortPtr = CPointer<IPort>;
using CChunkPortPtr = CPointer<IChunkPort>;
using CNodeMapPtr = CPointer<INodeMap, INodeMap>;

} // namespace GenApi_3_0

#endif
