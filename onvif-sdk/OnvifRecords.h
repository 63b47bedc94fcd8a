// Byte layouts exchanged with the ONVIF client library. Little-endian; each
// layout is proven by the assertions below its definition.
#ifndef KVEX_ONVIF_RECORDS_H
#define KVEX_ONVIF_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "KvexOnvif.h"

#ifdef __cplusplus
extern "C" {
#endif

// Request block of ONVIF_SDK_StartRealPlay: zero except the named fields.
typedef struct ONVIF_SDK_PlayRequest {
    int32_t channel;        // offset 0: as the application gave it
    int32_t streamIndex;    // offset 4: 0 to 3
    int32_t value8;         // offset 8: 4000
    int32_t value12;        // offset 12: 3000
    uint8_t zero16[144];    // offset 16
    int32_t value160;       // offset 160: 255
    uint8_t zero164[108];   // offset 164
} ONVIF_SDK_PlayRequest;
KVEX_STATIC_ASSERT(sizeof(ONVIF_SDK_PlayRequest) == 272, "ONVIF_SDK_PlayRequest is 272 bytes");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_PlayRequest, channel) == 0, "channel at offset 0");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_PlayRequest, streamIndex) == 4, "streamIndex at offset 4");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_PlayRequest, value8) == 8, "value8 at offset 8");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_PlayRequest, value12) == 12, "value12 at offset 12");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_PlayRequest, zero16) == 16, "zero16 at offset 16");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_PlayRequest, value160) == 160, "value160 at offset 160");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_PlayRequest, zero164) == 164, "zero164 at offset 164");

// A device event, passed by the library to the event handler. Only these
// 12 bytes are read.
typedef struct ONVIF_SDK_EventInfo {
    int32_t channel;        // offset 0: counted from 0
    int32_t kind;           // offset 4
    int32_t state;          // offset 8: 0 raises the channel's alarm
} ONVIF_SDK_EventInfo;
KVEX_STATIC_ASSERT(sizeof(ONVIF_SDK_EventInfo) == 12, "ONVIF_SDK_EventInfo is 12 bytes");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_EventInfo, channel) == 0, "channel at offset 0");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_EventInfo, kind) == 4, "kind at offset 4");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_EventInfo, state) == 8, "state at offset 8");

// One device found by ONVIF_SDK_SearchDevice. The adapter reads the named
// fields only; the texts are read up to 16 bytes.
typedef struct ONVIF_SDK_DeviceInfo {
    uint8_t reserved0[128];   // offset 0
    int32_t deviceKind;       // offset 128
    uint8_t reserved132[192]; // offset 132
    char    firstText[96];    // offset 324
    char    secondText[160];  // offset 420
    int32_t numericValue;     // offset 580
    uint8_t reserved584[136]; // offset 584
} ONVIF_SDK_DeviceInfo;
KVEX_STATIC_ASSERT(sizeof(ONVIF_SDK_DeviceInfo) == 720, "ONVIF_SDK_DeviceInfo is 720 bytes");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_DeviceInfo, deviceKind) == 128, "deviceKind at offset 128");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_DeviceInfo, reserved132) == 132, "reserved132 at offset 132");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_DeviceInfo, firstText) == 324, "firstText at offset 324");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_DeviceInfo, secondText) == 420, "secondText at offset 420");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_DeviceInfo, numericValue) == 580, "numericValue at offset 580");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_DeviceInfo, reserved584) == 584, "reserved584 at offset 584");

// The time configuration block read with code 1 and written with code 3.
typedef struct ONVIF_SDK_TimeConfig {
    uint8_t head[40];       // offset 0: as the read left it
    int32_t year;           // offset 40
    int32_t month;          // offset 44: 1 to 12
    int32_t day;            // offset 48: 1 to 31
    int32_t dayOfWeek;      // offset 52: 1 = Monday ... 7 = Sunday
    int32_t hour;           // offset 56
    int32_t minute;         // offset 60
    int32_t second;         // offset 64
    uint8_t tail[28];       // offset 68: as the read left it
} ONVIF_SDK_TimeConfig;
KVEX_STATIC_ASSERT(sizeof(ONVIF_SDK_TimeConfig) == 96, "ONVIF_SDK_TimeConfig is 96 bytes");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_TimeConfig, year) == 40, "year at offset 40");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_TimeConfig, month) == 44, "month at offset 44");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_TimeConfig, day) == 48, "day at offset 48");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_TimeConfig, dayOfWeek) == 52, "dayOfWeek at offset 52");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_TimeConfig, hour) == 56, "hour at offset 56");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_TimeConfig, minute) == 60, "minute at offset 60");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_TimeConfig, second) == 64, "second at offset 64");
KVEX_STATIC_ASSERT(offsetof(ONVIF_SDK_TimeConfig, tail) == 68, "tail at offset 68");

#ifdef __cplusplus
}
#endif

#endif
