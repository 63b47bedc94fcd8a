/*
 * What the stand-in's virtual camera network puts on the wire, for a host
 * program that wants to look inside what it receives.
 *
 * Stream data. Each delivery of an opened stream is one synthetic frame: the
 * handler's data value is the frame's address, its length value the frame's
 * length in bytes. A frame is an OnvifStandInFrame header followed by
 * payloadBytes bytes, each equal to the low byte of the sequence number.
 * A camera configured with frame_header=0 sends the payload alone, as a
 * real camera's stream carries no such header. The frame is valid only
 * during the handler call.
 *
 * Connection notices. When a camera goes away (it reboots) and when it is
 * back, the network calls the connection handler once per login on that
 * camera with (login handle, ONVIF_STANDIN_NOTICE_LOST or
 * ONVIF_STANDIN_NOTICE_BACK, the camera's port).
 *
 * Events. Motion on a channel is reported to the event handler as kind
 * ONVIF_STANDIN_EVENT_MOTION with state 0; its end with state 1.
 *
 * A C header, usable from C and C++; it declares no function.
 */
#ifndef ONVIF_STAND_IN_FRAME_H
#define ONVIF_STAND_IN_FRAME_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ONVIF_STANDIN_STATIC_ASSERT static_assert
#else
#define ONVIF_STANDIN_STATIC_ASSERT _Static_assert
#endif

#define ONVIF_STANDIN_FRAME_MAGIC 0x5846564Bu /* "KVFX" in memory order */
#define ONVIF_STANDIN_FRAME_KEY 1u            /* flags: a key frame */

#define ONVIF_STANDIN_NOTICE_LOST 0
#define ONVIF_STANDIN_NOTICE_BACK 1

#define ONVIF_STANDIN_EVENT_MOTION 4

typedef struct OnvifStandInFrame {
    uint32_t magic;        /* offset 0: ONVIF_STANDIN_FRAME_MAGIC */
    uint16_t headerBytes;  /* offset 4: sizeof(OnvifStandInFrame) */
    uint8_t camera;        /* offset 6: camera number, 1 for the first configured */
    uint8_t channel;       /* offset 7: channel, counted from 0 */
    uint32_t streamId;     /* offset 8: the stream handle; new for every opened stream */
    uint32_t sequence;     /* offset 12: 0 for a stream's first frame, +1 per frame sent */
    int64_t timestampUs;   /* offset 16: the camera's clock, microseconds since 1970 UTC */
    uint32_t payloadBytes; /* offset 24: bytes after the header */
    uint32_t flags;        /* offset 28: ONVIF_STANDIN_FRAME_KEY */
    int32_t panCenti;      /* offset 32: PTZ pan, 1/100 degree, -18000 to 18000 */
    int32_t tiltCenti;     /* offset 36: PTZ tilt, 1/100 degree, -9000 to 9000 */
    int32_t zoomCenti;     /* offset 40: PTZ zoom factor times 100, 100 to 2000 */
    uint32_t reserved;     /* offset 44: 0 */
} OnvifStandInFrame;
ONVIF_STANDIN_STATIC_ASSERT(sizeof(OnvifStandInFrame) == 48, "OnvifStandInFrame is 48 bytes");
ONVIF_STANDIN_STATIC_ASSERT(offsetof(OnvifStandInFrame, headerBytes) == 4, "headerBytes at 4");
ONVIF_STANDIN_STATIC_ASSERT(offsetof(OnvifStandInFrame, camera) == 6, "camera at 6");
ONVIF_STANDIN_STATIC_ASSERT(offsetof(OnvifStandInFrame, channel) == 7, "channel at 7");
ONVIF_STANDIN_STATIC_ASSERT(offsetof(OnvifStandInFrame, streamId) == 8, "streamId at 8");
ONVIF_STANDIN_STATIC_ASSERT(offsetof(OnvifStandInFrame, sequence) == 12, "sequence at 12");
ONVIF_STANDIN_STATIC_ASSERT(offsetof(OnvifStandInFrame, timestampUs) == 16, "timestampUs at 16");
ONVIF_STANDIN_STATIC_ASSERT(offsetof(OnvifStandInFrame, payloadBytes) == 24, "payloadBytes at 24");
ONVIF_STANDIN_STATIC_ASSERT(offsetof(OnvifStandInFrame, flags) == 28, "flags at 28");
ONVIF_STANDIN_STATIC_ASSERT(offsetof(OnvifStandInFrame, panCenti) == 32, "panCenti at 32");
ONVIF_STANDIN_STATIC_ASSERT(offsetof(OnvifStandInFrame, tiltCenti) == 36, "tiltCenti at 36");
ONVIF_STANDIN_STATIC_ASSERT(offsetof(OnvifStandInFrame, zoomCenti) == 40, "zoomCenti at 40");
ONVIF_STANDIN_STATIC_ASSERT(offsetof(OnvifStandInFrame, reserved) == 44, "reserved at 44");

#endif
