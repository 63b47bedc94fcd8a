/*
 * Control interface of the stand-in, scripted mode: cameras seen per login,
 * for tests that reboot cameras, break their streams and hand stream handles
 * out again while the adapter works.
 *
 * A camera is a login handle. While a camera is away, ONVIF_SDK_StartRealPlay
 * on its login waits the away delay (0 unless set), then answers 0; the
 * scripted answers (queued or fixed) are left for other calls. A stream belongs
 * to the login of the latest ONVIF_SDK_StartRealPlay that answered it.
 *
 * OnvifStub_Reset brings every camera back and sets the away delay to 0.
 * All functions are thread-safe and use the C default convention.
 */
#ifndef ONVIF_STAND_IN_CAMERAS_H
#define ONVIF_STAND_IN_CAMERAS_H

#include <stdint.h>

#include "OnvifStandIn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* away != 0: the camera of this login goes away; 0: it is back. */
ONVIF_STUB_API void OnvifStub_SetCameraAway(int32_t loginHandle, int32_t away);
/* How long a StartRealPlay on an away camera blocks before it answers 0. */
ONVIF_STUB_API void OnvifStub_SetAwayDelayMs(int32_t milliseconds);

/* Fires the stream-disconnect handler once for every open stream of the
 * login, each on a stand-in thread, waiting for each; returns how many. */
ONVIF_STUB_API int32_t OnvifStub_BreakStreamsOf(int32_t loginHandle, int32_t reason);

/* Copies up to max open stream handles (started, not stopped) into out, in
 * ascending order; returns how many are open. out may be null. */
ONVIF_STUB_API int32_t OnvifStub_OpenStreams(uint32_t *out, int32_t max);

/* The login on which the stream was last opened, 0 if it never was. */
ONVIF_STUB_API int32_t OnvifStub_LoginOfStream(uint32_t streamHandle);

/* Queues, as the next answer of ONVIF_SDK_StartRealPlay, a stream handle the
 * stand-in handed out before and that is closed now (the lowest such one
 * that is not already queued); returns it, 0 if there is none. */
ONVIF_STUB_API uint32_t OnvifStub_QueueReusedStream(void);

#ifdef __cplusplus
}
#endif

#endif
