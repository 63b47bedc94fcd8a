// The exported functions: each obtains the adapter and forwards to the
// operation of the same name. They keep no state and take no lock. Every
// one counts itself in and out of the library (ExportGate) so that
// Kvex_UnInitSDK never destroys the adapter under it, and none lets an
// exception out: a failure of any kind gives the export's failure result.
#include "../adapter/CDeviceAdapter.h"
#include "../support/CallContext.h"
#include "../adapter/ExportGate.h"
#include "KvexOnvif.h"

namespace {

// Runs body(adapter) inside the gate; `failure` when the gate is closed, the
// adapter cannot be created, or anything is thrown.
template <typename R, typename Body>
R withAdapter(R failure, Body body) noexcept {
    try {
        const kvex::ExportCall call;
        if (!call.admitted())
            return failure;
        CDeviceAdapter *a = CDeviceAdapter::GetAdapter();
        return a != nullptr ? body(*a) : failure;
    } catch (...) {
        return failure;
    }
}

}  // namespace

extern "C" {

KVEX_EXPORT bool KVEX_CDECL Kvex_InitSDK(int32_t value) {
    return withAdapter(false, [&](CDeviceAdapter &a) { return a.InitSDK(value); });
}

KVEX_EXPORT void KVEX_CDECL Kvex_UnInitSDK(void) {
    // From inside a callback the shutdown would wait for the very thread it
    // runs on (the library's, or a delivery's): it is not made.
    if (kvex::InsideCallback())
        return;
    try {
        // No other export is inside the library from here on.
        const kvex::ShutdownHold hold;
        if (CDeviceAdapter *a = CDeviceAdapter::GetAdapter())
            a->UnInitSDK();
        CDeviceAdapter::DestroyAdapter();
    } catch (...) {
    }
}

KVEX_EXPORT void KVEX_CDECL Kvex_SetMessageCallback(int32_t type, KvexMessageCallback callback,
                                                    uintptr_t userData) {
    withAdapter(0, [&](CDeviceAdapter &a) {
        a.SetMessageCallback(type, callback, userData);
        return 0;
    });
}

KVEX_EXPORT int32_t KVEX_CDECL Kvex_LoginDevice(uintptr_t first, uintptr_t second,
                                                uintptr_t third, uintptr_t fourth,
                                                LoginOutputRecord *record, uintptr_t option) {
    // The library receives the address of this function's own copy of the
    // sixth argument, never its value.
    return withAdapter(int32_t{0}, [&](CDeviceAdapter &a) {
        return a.LoginDevice(first, second, third, fourth, record, &option, 0);
    });
}

KVEX_EXPORT int32_t KVEX_CDECL Kvex_Logout(int32_t loginHandle) {
    return withAdapter(int32_t{0}, [&](CDeviceAdapter &a) { return a.Logout(loginHandle); });
}

KVEX_EXPORT int32_t KVEX_CDECL Kvex_StartRealPlay(int32_t loginHandle, int32_t channel,
                                                  int32_t streamType, uintptr_t reserved4,
                                                  KvexStreamDataCallback callback,
                                                  uintptr_t userData, uintptr_t reserved7) {
    return withAdapter(int32_t{0}, [&](CDeviceAdapter &a) {
        return a.StartRealPlay(loginHandle, channel, streamType, reserved4, callback, userData,
                               reserved7);
    });
}

KVEX_EXPORT int32_t KVEX_CDECL Kvex_StopRealPlay(int32_t playHandle, uintptr_t reserved2,
                                                 uintptr_t reserved3) {
    return withAdapter(int32_t{1}, [&](CDeviceAdapter &a) {
        return a.StopRealPlay(playHandle, reserved2, reserved3);
    });
}

KVEX_EXPORT bool KVEX_CDECL Kvex_SendPtzCtrl(int32_t loginHandle, int32_t passThrough,
                                             int32_t command, const PtzCtrlParam *param,
                                             uintptr_t, int32_t, uint8_t) {
    return withAdapter(false, [&](CDeviceAdapter &a) {
        return a.SendPtzCtrl(loginHandle, passThrough, command, param);
    });
}

KVEX_EXPORT bool KVEX_CDECL Kvex_SearchDevice(DeviceSearchInfo *devices, int32_t *count,
                                              int32_t searchArgument) {
    return withAdapter(false, [&](CDeviceAdapter &a) {
        return a.SearchDevice(devices, count, searchArgument);
    });
}

KVEX_EXPORT bool KVEX_CDECL Kvex_SynDeviceTime(int32_t loginHandle) {
    return withAdapter(false, [&](CDeviceAdapter &a) { return a.SynDeviceTime(loginHandle); });
}

// ---- inert exports: the first fifteen reach the adapter, the last three don't.

KVEX_EXPORT int32_t KVEX_CDECL Kvex_StartTalk(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    return withAdapter(int32_t{0}, [&](CDeviceAdapter &a) { return a.StartTalk(); });
}
KVEX_EXPORT bool KVEX_CDECL Kvex_StopTalk(uintptr_t, uintptr_t) {
    return withAdapter(false, [&](CDeviceAdapter &a) { return a.StopTalk(); });
}
KVEX_EXPORT int32_t KVEX_CDECL Kvex_SendTalkData(uintptr_t, uintptr_t, uintptr_t) {
    return withAdapter(int32_t{0}, [&](CDeviceAdapter &a) { return a.SendTalkData(); });
}
KVEX_EXPORT bool KVEX_CDECL Kvex_GetDevConfig(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                              uintptr_t, uintptr_t, uintptr_t, uint8_t) {
    return withAdapter(false, [&](CDeviceAdapter &a) { return a.GetDevConfig(); });
}
KVEX_EXPORT bool KVEX_CDECL Kvex_SetDevConfig(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                              uintptr_t, uint8_t) {
    return withAdapter(false, [&](CDeviceAdapter &a) { return a.SetDevConfig(); });
}
KVEX_EXPORT bool KVEX_CDECL Kvex_MakeKeyFrame(uintptr_t, uintptr_t, uintptr_t) {
    return withAdapter(false, [&](CDeviceAdapter &a) { return a.MakeKeyFrame(); });
}
KVEX_EXPORT int32_t KVEX_CDECL Kvex_QueryRecrodFile(uintptr_t, uintptr_t, uintptr_t) {
    return withAdapter(int32_t{0}, [&](CDeviceAdapter &a) { return a.QueryRecrodFile(); });
}
KVEX_EXPORT int32_t KVEX_CDECL Kvex_PlaybackByRecordFile(uintptr_t, uintptr_t, uintptr_t,
                                                         uintptr_t, uintptr_t, uintptr_t) {
    return withAdapter(int32_t{0}, [&](CDeviceAdapter &a) { return a.PlaybackByRecordFile(); });
}
KVEX_EXPORT int32_t KVEX_CDECL Kvex_DownLoadByRecordFile(uintptr_t, uintptr_t, uintptr_t,
                                                         uintptr_t, uintptr_t, uintptr_t) {
    return withAdapter(int32_t{0}, [&](CDeviceAdapter &a) { return a.DownLoadByRecordFile(); });
}
KVEX_EXPORT int32_t KVEX_CDECL Kvex_PlaybackByTime(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                                   uintptr_t, uintptr_t, uintptr_t) {
    return withAdapter(int32_t{0}, [&](CDeviceAdapter &a) { return a.PlaybackByTime(); });
}
KVEX_EXPORT bool KVEX_CDECL Kvex_PlaybackControl(uintptr_t, uintptr_t, uintptr_t) {
    return withAdapter(false, [&](CDeviceAdapter &a) { return a.PlaybackControl(); });
}
KVEX_EXPORT bool KVEX_CDECL Kvex_PausePlayback(uintptr_t, uintptr_t, uintptr_t, uint8_t) {
    return withAdapter(false, [&](CDeviceAdapter &a) { return a.PausePlayback(); });
}
KVEX_EXPORT bool KVEX_CDECL Kvex_StopPlayback(uintptr_t, uintptr_t, uintptr_t) {
    return withAdapter(false, [&](CDeviceAdapter &a) { return a.StopPlayback(); });
}
KVEX_EXPORT bool KVEX_CDECL Kvex_StopDownLoad(uintptr_t, uintptr_t, uintptr_t) {
    return withAdapter(false, [&](CDeviceAdapter &a) { return a.StopDownLoad(); });
}
KVEX_EXPORT bool KVEX_CDECL Kvex_SeekPlayBack(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                              uintptr_t) {
    return withAdapter(false, [&](CDeviceAdapter &a) { return a.SeekPlayBack(); });
}
KVEX_EXPORT bool KVEX_CDECL Kvex_IoControl(void) { return false; }
KVEX_EXPORT bool KVEX_CDECL KVEX_InitP2PServerAddress(void) { return false; }
KVEX_EXPORT bool KVEX_CDECL KVEX_MouseClick(void) { return false; }

}  // extern "C"
