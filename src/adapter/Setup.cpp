// Initialisation, shutdown and the message-callback slots.
#include "CDeviceAdapter.h"

bool CDeviceAdapter::InitSDK(int32_t value) {
    if (InsideDelivery())
        return false;  // nothing calls the library from inside a delivery
    initValue.store(value);
    const bool initialised = ONVIF_SDK_Init() != 0;
    // The registrations are made whatever Init gave; their results are not
    // observed. The first disconnect registration is the stream handler, the
    // second the connection handler.
    ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&StreamDisconnectCB), this);
    ONVIF_SDK_SetEventCB(&EventCB, this);
    ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&DisconnectCB), this);
    return initialised;
}

void CDeviceAdapter::UnInitSDK() {
    // The reconnect threads call into the library: they end first, so that
    // no reopen can reach a library that has been shut down.
    reconnect.StopWorker();
    ONVIF_SDK_UnInit();
}

void CDeviceAdapter::SetMessageCallback(int32_t type, KvexMessageCallback function,
                                        uintptr_t userData) {
    switch (type) {
    case KVEX_MSG_ALARM:
        AlarmCallback.set(reinterpret_cast<KvexAlarmCallback>(function), userData);
        break;
    case KVEX_MSG_DISCONNECT:
        DisconnectCallback.set(reinterpret_cast<KvexDisconnectCallback>(function), userData);
        break;
    case KVEX_MSG_STREAM_EXCEPTION:
        StreamExceptionCallback.set(reinterpret_cast<KvexStreamExceptionCallback>(function),
                                    userData);
        break;
    default:
        break;  // other types are ignored
    }
}
