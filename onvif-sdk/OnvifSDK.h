// The operations of the ONVIF client library that the adapter imports, and
// the handlers it hands over. Every operation and every handler uses the
// KVEX_STDCALL convention (the callee removes its arguments). On Windows the
// adapter links against an import library that takes SetDisconnectCB by its
// decorated name and the others by the ordinal noted beside them.
//
// The library calls handlers on threads of its own, each with the user data
// given at registration; addresses the adapter passes in are valid only for
// the call; after ONVIF_SDK_UnInit returns no handler is called.
#ifndef KVEX_ONVIF_SDK_H
#define KVEX_ONVIF_SDK_H

#include <stdint.h>

#include "KvexOnvif.h"
#include "OnvifRecords.h"
#include "OnvifValues.h"

#if defined(_WIN32) || !defined(__GNUC__)
#define ONVIF_SDK_VISIBLE
#else
#define ONVIF_SDK_VISIBLE __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Stream broke: (stream handle, reason code, user data), returns 0.
typedef int32_t (KVEX_STDCALL *ONVIF_SDK_StreamDisconnectHandler)(uint32_t streamHandle,
                                                                  int32_t reason,
                                                                  void *userData);
// Connection notice: three values the adapter does not interpret, user data.
typedef void (KVEX_STDCALL *ONVIF_SDK_ConnectionHandler)(uintptr_t first, uintptr_t second,
                                                         uintptr_t third, void *userData);
// Device event: (login handle, event record, user data), returns 0.
typedef int32_t (KVEX_STDCALL *ONVIF_SDK_EventHandler)(int32_t loginHandle,
                                                       const ONVIF_SDK_EventInfo *event,
                                                       void *userData);
// Stream data: (stream handle, ignored value, two data values, user data).
typedef int32_t (KVEX_STDCALL *ONVIF_SDK_StreamDataHandler)(uint32_t streamHandle,
                                                            int32_t ignored, uintptr_t data,
                                                            uintptr_t length, void *userData);
// The type under which ONVIF_SDK_SetDisconnectCB takes either disconnect
// handler. The first registration is the stream-disconnect handler, the
// second the connection handler.
typedef void (KVEX_STDCALL *ONVIF_SDK_AnyHandler)(void);

ONVIF_SDK_VISIBLE int32_t KVEX_STDCALL ONVIF_SDK_Init(void);                              // 1
ONVIF_SDK_VISIBLE int32_t KVEX_STDCALL ONVIF_SDK_UnInit(void);                            // 2
ONVIF_SDK_VISIBLE int32_t KVEX_STDCALL ONVIF_SDK_Login(uintptr_t first, uintptr_t second,  // 6
                                                       uintptr_t third, uintptr_t fourth,
                                                       int32_t fifth, int32_t sixth,
                                                       void *loginParameter);
ONVIF_SDK_VISIBLE int32_t KVEX_STDCALL ONVIF_SDK_Logout(int32_t loginHandle);             // 7
ONVIF_SDK_VISIBLE int32_t KVEX_STDCALL ONVIF_SDK_ActivateLogin(int32_t loginHandle);      // 8
ONVIF_SDK_VISIBLE int32_t KVEX_STDCALL ONVIF_SDK_SetEventCB(ONVIF_SDK_EventHandler handler,
                                                            void *userData);               // 10
ONVIF_SDK_VISIBLE int32_t KVEX_STDCALL ONVIF_SDK_GetConfig(int32_t loginHandle,           // 14
                                                           int32_t configCode, int32_t zero,
                                                           void *block, int32_t blockSize,
                                                           int32_t *returnedLength);
ONVIF_SDK_VISIBLE int32_t KVEX_STDCALL ONVIF_SDK_SetConfig(int32_t loginHandle,           // 18
                                                           int32_t configCode, void *block,
                                                           int32_t blockSize, int32_t waitMs);
ONVIF_SDK_VISIBLE int32_t KVEX_STDCALL ONVIF_SDK_PTZControl(int32_t loginHandle,          // 22
                                                            int32_t passThrough,
                                                            int32_t command, int32_t first,
                                                            int32_t second, int32_t third,
                                                            int32_t flag);
ONVIF_SDK_VISIBLE uint32_t KVEX_STDCALL ONVIF_SDK_StartRealPlay(                           // 23
    int32_t loginHandle, const ONVIF_SDK_PlayRequest *request,
    ONVIF_SDK_StreamDataHandler handler, void *userData);
ONVIF_SDK_VISIBLE int32_t KVEX_STDCALL ONVIF_SDK_StopRealPlay(uint32_t streamHandle);     // 24
ONVIF_SDK_VISIBLE int32_t KVEX_STDCALL ONVIF_SDK_SearchDevice(ONVIF_SDK_DeviceInfo *records,
                                                              int32_t maxRecords,
                                                              int32_t *count,
                                                              int32_t searchArgument);     // 39
ONVIF_SDK_VISIBLE int32_t KVEX_STDCALL ONVIF_SDK_SetDisconnectCB(ONVIF_SDK_AnyHandler handler,
                                                                 void *userData);          // by name

#ifdef __cplusplus
}
#endif

#endif
