// Device kinds: the library's kind on the left, the interface's on the
// right. Interface kinds 3 and 4 are never produced.
#include <array>

#include "DeviceRecord.h"
#include "OnvifValues.h"

namespace kvex {
namespace {

struct DeviceKindRow {
    int32_t libraryKind;
    int32_t interfaceKind;
};

constexpr std::array<DeviceKindRow, 6> kDeviceKinds = {{
    {ONVIF_SDK_DEVICE_CAMERA, 1},
    {ONVIF_SDK_DEVICE_PTZ, 6},
    {ONVIF_SDK_DEVICE_ENCODER, 2},
    {ONVIF_SDK_DEVICE_KIND_3, 5},
    {ONVIF_SDK_DEVICE_KIND_4, 7},
    {ONVIF_SDK_DEVICE_KIND_5, 8},
}};

}  // namespace

bool MapDeviceKind(int32_t libraryKind, int32_t &interfaceKind) {
    for (const DeviceKindRow &row : kDeviceKinds) {
        if (row.libraryKind == libraryKind) {
            interfaceKind = row.interfaceKind;
            return true;
        }
    }
    return false;
}

}  // namespace kvex
