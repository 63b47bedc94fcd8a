// The numbers the ONVIF client library puts on its interface, as a library
// built by someone else sends and reads them. The adapter, the stand-in and
// the open library all take them from one header, so a wrong number there
// would pass every other test and fail only against that library: this
// table holds them to the numbers themselves.
#include <gtest/gtest.h>

#include <cstdint>

#include "OnvifSDK.h"

namespace {

struct WireValue {
    const char *name;
    long long value;
    long long expected;
};

const WireValue kWireValues[] = {
    {"ONVIF_SDK_REASON_REOPEN", ONVIF_SDK_REASON_REOPEN, 7},
    {"ONVIF_SDK_CONFIG_TIME_READ", ONVIF_SDK_CONFIG_TIME_READ, 1},
    {"ONVIF_SDK_CONFIG_TIME_WRITE", ONVIF_SDK_CONFIG_TIME_WRITE, 3},
    {"ONVIF_SDK_EVENT_FIELD", ONVIF_SDK_EVENT_FIELD, 1},
    {"ONVIF_SDK_EVENT_AUDIO", ONVIF_SDK_EVENT_AUDIO, 3},
    {"ONVIF_SDK_EVENT_MOTION", ONVIF_SDK_EVENT_MOTION, 4},
    {"ONVIF_SDK_EVENT_DIGITAL_INPUT", ONVIF_SDK_EVENT_DIGITAL_INPUT, 5},
    {"ONVIF_SDK_EVENT_VIDEO_LOSS", ONVIF_SDK_EVENT_VIDEO_LOSS, 6},
    {"ONVIF_SDK_EVENT_TAMPER", ONVIF_SDK_EVENT_TAMPER, 12},
    {"ONVIF_SDK_EVENT_RAISED", ONVIF_SDK_EVENT_RAISED, 0},
    {"ONVIF_SDK_EVENT_CLEARED", ONVIF_SDK_EVENT_CLEARED, 1},
    {"ONVIF_SDK_DEVICE_CAMERA", ONVIF_SDK_DEVICE_CAMERA, 0},
    {"ONVIF_SDK_DEVICE_PTZ", ONVIF_SDK_DEVICE_PTZ, 1},
    {"ONVIF_SDK_DEVICE_ENCODER", ONVIF_SDK_DEVICE_ENCODER, 2},
    {"ONVIF_SDK_DEVICE_KIND_3", ONVIF_SDK_DEVICE_KIND_3, 3},
    {"ONVIF_SDK_DEVICE_KIND_4", ONVIF_SDK_DEVICE_KIND_4, 4},
    {"ONVIF_SDK_DEVICE_KIND_5", ONVIF_SDK_DEVICE_KIND_5, 5},
    {"ONVIF_SDK_LOWEST_TEXT_ADDRESS", static_cast<long long>(ONVIF_SDK_LOWEST_TEXT_ADDRESS), 4096},
};

TEST(WireValues, AreTheNumbersTheLibrarySends) {
    for (const WireValue &v : kWireValues)
        EXPECT_EQ(v.value, v.expected) << v.name;
}

}  // namespace
