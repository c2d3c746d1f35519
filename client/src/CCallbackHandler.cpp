/*
 * Turns library callbacks into Qt signals, each emitted on the owner from whatever thread the
 * library called.
 */
#include "CCallbackHandler.h"

namespace ovra {

void CPrivateHandler::OnConnect(IDevice device)
{
    emit m_owner->Connect(device);
}

void CPrivateHandler::OnDisconnect(IDevice device)
{
    emit m_owner->Disconnect(device);
}

void CPrivateHandler::OnLog(IDevice device, _EventMessage message)
{
    emit m_owner->Log(device, message);
}

void CPrivateHandler::OnU3VDeviceDropped(IDevice device, _EventMessage message)
{
    emit m_owner->U3VDeviceDropped(device, message);
}

CCallbackHandler::CCallbackHandler(QObject* parent) : QObject(parent), m_handler(this)
{
    // Queued delivery copies arguments through Qt's type registry, so the types are registered
    // before this object can emit.
    RegisterMetaTypes();
}

void CCallbackHandler::RegisterMetaTypes()
{
    qRegisterMetaType<ovra::EventMessage>("ovra::EventMessage");
    qRegisterMetaType<ovra::IDevice>("ovra::IDevice");
}

} // namespace ovra
