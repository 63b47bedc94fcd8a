// The exported functions: each obtains the adapter and forwards to the
// operation of the same name. They keep no state and take no lock.
#include "../adapter/CDeviceAdapter.h"
#include "KvexOnvif.h"

namespace {
CDeviceAdapter *adapter() { return CDeviceAdapter::GetAdapter(); }
}  // namespace

extern "C" {

KVEX_EXPORT bool KVEX_CDECL Kvex_InitSDK(int32_t value) {
    CDeviceAdapter *a = adapter();
    return a != nullptr && a->InitSDK(value);
}

KVEX_EXPORT void KVEX_CDECL Kvex_UnInitSDK(void) {
    if (CDeviceAdapter *a = adapter())
        a->UnInitSDK();
    CDeviceAdapter::DestroyAdapter();
}

KVEX_EXPORT void KVEX_CDECL Kvex_SetMessageCallback(int32_t type, KvexMessageCallback callback,
                                                    uintptr_t userData) {
    if (CDeviceAdapter *a = adapter())
        a->SetMessageCallback(type, callback, userData);
}

KVEX_EXPORT int32_t KVEX_CDECL Kvex_LoginDevice(uintptr_t first, uintptr_t second,
                                                uintptr_t third, uintptr_t fourth,
                                                LoginOutputRecord *record, uintptr_t option) {
    CDeviceAdapter *a = adapter();
    // The library receives the address of this function's own copy of the
    // sixth argument, never its value.
    return a ? a->LoginDevice(first, second, third, fourth, record, &option, 0) : 0;
}

KVEX_EXPORT int32_t KVEX_CDECL Kvex_Logout(int32_t loginHandle) {
    CDeviceAdapter *a = adapter();
    return a ? a->Logout(loginHandle) : 0;
}

KVEX_EXPORT int32_t KVEX_CDECL Kvex_StartRealPlay(int32_t loginHandle, int32_t channel,
                                                  int32_t streamType, uintptr_t reserved4,
                                                  KvexStreamDataCallback callback,
                                                  uintptr_t userData, uintptr_t reserved7) {
    CDeviceAdapter *a = adapter();
    return a ? a->StartRealPlay(loginHandle, channel, streamType, reserved4, callback, userData,
                                reserved7)
             : 0;
}

KVEX_EXPORT int32_t KVEX_CDECL Kvex_StopRealPlay(int32_t playHandle, uintptr_t reserved2,
                                                 uintptr_t reserved3) {
    CDeviceAdapter *a = adapter();
    return a ? a->StopRealPlay(playHandle, reserved2, reserved3) : 1;
}

KVEX_EXPORT bool KVEX_CDECL Kvex_SendPtzCtrl(int32_t loginHandle, int32_t passThrough,
                                             int32_t command, const PtzCtrlParam *param,
                                             uintptr_t, int32_t, uint8_t) {
    CDeviceAdapter *a = adapter();
    return a != nullptr && a->SendPtzCtrl(loginHandle, passThrough, command, param);
}

KVEX_EXPORT bool KVEX_CDECL Kvex_SearchDevice(DeviceSearchInfo *devices, int32_t *count,
                                              int32_t searchArgument) {
    CDeviceAdapter *a = adapter();
    return a != nullptr && a->SearchDevice(devices, count, searchArgument);
}

KVEX_EXPORT bool KVEX_CDECL Kvex_SynDeviceTime(int32_t loginHandle) {
    CDeviceAdapter *a = adapter();
    return a != nullptr && a->SynDeviceTime(loginHandle);
}

// ---- inert exports: the first fifteen reach the adapter, the last three don't.

KVEX_EXPORT int32_t KVEX_CDECL Kvex_StartTalk(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    CDeviceAdapter *a = adapter();
    return a ? a->StartTalk() : 0;
}
KVEX_EXPORT bool KVEX_CDECL Kvex_StopTalk(uintptr_t, uintptr_t) {
    CDeviceAdapter *a = adapter();
    return a != nullptr && a->StopTalk();
}
KVEX_EXPORT int32_t KVEX_CDECL Kvex_SendTalkData(uintptr_t, uintptr_t, uintptr_t) {
    CDeviceAdapter *a = adapter();
    return a ? a->SendTalkData() : 0;
}
KVEX_EXPORT bool KVEX_CDECL Kvex_GetDevConfig(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                              uintptr_t, uintptr_t, uintptr_t, uint8_t) {
    CDeviceAdapter *a = adapter();
    return a != nullptr && a->GetDevConfig();
}
KVEX_EXPORT bool KVEX_CDECL Kvex_SetDevConfig(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                              uintptr_t, uint8_t) {
    CDeviceAdapter *a = adapter();
    return a != nullptr && a->SetDevConfig();
}
KVEX_EXPORT bool KVEX_CDECL Kvex_MakeKeyFrame(uintptr_t, uintptr_t, uintptr_t) {
    CDeviceAdapter *a = adapter();
    return a != nullptr && a->MakeKeyFrame();
}
KVEX_EXPORT int32_t KVEX_CDECL Kvex_QueryRecrodFile(uintptr_t, uintptr_t, uintptr_t) {
    CDeviceAdapter *a = adapter();
    return a ? a->QueryRecrodFile() : 0;
}
KVEX_EXPORT int32_t KVEX_CDECL Kvex_PlaybackByRecordFile(uintptr_t, uintptr_t, uintptr_t,
                                                         uintptr_t, uintptr_t, uintptr_t) {
    CDeviceAdapter *a = adapter();
    return a ? a->PlaybackByRecordFile() : 0;
}
KVEX_EXPORT int32_t KVEX_CDECL Kvex_DownLoadByRecordFile(uintptr_t, uintptr_t, uintptr_t,
                                                         uintptr_t, uintptr_t, uintptr_t) {
    CDeviceAdapter *a = adapter();
    return a ? a->DownLoadByRecordFile() : 0;
}
KVEX_EXPORT int32_t KVEX_CDECL Kvex_PlaybackByTime(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                                   uintptr_t, uintptr_t, uintptr_t) {
    CDeviceAdapter *a = adapter();
    return a ? a->PlaybackByTime() : 0;
}
KVEX_EXPORT bool KVEX_CDECL Kvex_PlaybackControl(uintptr_t, uintptr_t, uintptr_t) {
    CDeviceAdapter *a = adapter();
    return a != nullptr && a->PlaybackControl();
}
KVEX_EXPORT bool KVEX_CDECL Kvex_PausePlayback(uintptr_t, uintptr_t, uintptr_t, uint8_t) {
    CDeviceAdapter *a = adapter();
    return a != nullptr && a->PausePlayback();
}
KVEX_EXPORT bool KVEX_CDECL Kvex_StopPlayback(uintptr_t, uintptr_t, uintptr_t) {
    CDeviceAdapter *a = adapter();
    return a != nullptr && a->StopPlayback();
}
KVEX_EXPORT bool KVEX_CDECL Kvex_StopDownLoad(uintptr_t, uintptr_t, uintptr_t) {
    CDeviceAdapter *a = adapter();
    return a != nullptr && a->StopDownLoad();
}
KVEX_EXPORT bool KVEX_CDECL Kvex_SeekPlayBack(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                              uintptr_t) {
    CDeviceAdapter *a = adapter();
    return a != nullptr && a->SeekPlayBack();
}
KVEX_EXPORT bool KVEX_CDECL Kvex_IoControl(void) { return false; }
KVEX_EXPORT bool KVEX_CDECL KVEX_InitP2PServerAddress(void) { return false; }
KVEX_EXPORT bool KVEX_CDECL KVEX_MouseClick(void) { return false; }

}  // extern "C"
