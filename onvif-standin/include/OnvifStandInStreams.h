/*
 * Control interface of the stand-in, scripted mode: the open streams and the
 * login each was opened on, for tests that break a camera's streams while
 * the adapter works. A stream belongs to the login of the latest
 * ONVIF_SDK_StartRealPlay that answered its handle. OnvifStandIn_Reset forgets
 * every stream.
 *
 * All functions are thread-safe and use the C default convention.
 */
#ifndef ONVIF_STAND_IN_STREAMS_H
#define ONVIF_STAND_IN_STREAMS_H

#include <stdint.h>

#include "OnvifStandIn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fires the stream-disconnect handler once for every open stream of the
 * login (a camera that reboots), each on a stand-in thread, waiting for
 * each; returns how many handler calls ran. */
ONVIF_STANDIN_API int32_t OnvifStandIn_BreakStreamsOf(int32_t loginHandle, int32_t reason);

/* Copies up to max open stream handles (started, not stopped) into out, in
 * ascending order; returns how many are open. out may be null. */
ONVIF_STANDIN_API int32_t OnvifStandIn_OpenStreams(uint32_t *out, int32_t max);

/* For the ONVIF_SDK_StartRealPlay call at journal index `index`: the
 * journal's length at the moment its stream was opened (its answer known),
 * -1 if it opened none. Calls entered before that position came in before
 * the stream existed, whatever their own index; a stopped handle handed out
 * again by a call entered earlier is ordered right. */
ONVIF_STANDIN_API int32_t OnvifStandIn_OpenedAt(int32_t index);

/* The login on which the stream was last opened, 0 if it never was. */
ONVIF_STANDIN_API int32_t OnvifStandIn_LoginOfStream(uint32_t streamHandle);

#ifdef __cplusplus
}
#endif

#endif
