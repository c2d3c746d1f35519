// Library events as Qt signals. The library calls CallbackEvent_Function on
// its event thread or on the thread of the call that raised the event; the
// embedded handler re-emits each event as a signal that carries copies of
// the device and the message, so receivers in the GUI thread get them queued
// and may call back into the library freely.
#pragma once

#include <QMetaType>
#include <QObject>

#include "OpticoreInterfaces.h"

Q_DECLARE_METATYPE(ovra::IDevice)
Q_DECLARE_METATYPE(ovra::EventMessage)

namespace ovra {

class CCallbackHandler;

class CPrivateHandler : public ICallbackEvent
{
public:
    explicit CPrivateHandler(CCallbackHandler* owner) : m_owner(owner) {}

    void OnConnect(IDevice device) override;
    void OnDisconnect(IDevice device) override;
    void OnLog(IDevice device, _EventMessage message) override;
    void OnU3VDeviceDropped(IDevice device, _EventMessage message) override;

private:
    CCallbackHandler* m_owner;
};

class CCallbackHandler : public QObject
{
    Q_OBJECT
public:
    explicit CCallbackHandler(QObject* parent = nullptr);

    // The object to register with ICameraAPIInterface::RegisterCallback.
    ICallbackEvent* GetHandler() { return &m_handler; }

    // Registers the signal argument types with Qt; safe to call repeatedly.
    static void RegisterMetaTypes();

signals:
    void Connect(ovra::IDevice device);
    void Disconnect(ovra::IDevice device);
    void Log(ovra::IDevice device, ovra::EventMessage eMessage);
    void U3VDeviceDropped(ovra::IDevice device, ovra::EventMessage eMessage);

private:
    friend class CPrivateHandler;
    CPrivateHandler m_handler;
};

} // namespace ovra
