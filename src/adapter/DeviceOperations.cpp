// Device operations (application threads): each one call of the device
// part, refused from inside a stream-data callback, where nothing may call
// the library.
#include "../device/DeviceCalls.h"
#include "CDeviceAdapter.h"

bool CDeviceAdapter::SearchDevice(DeviceSearchInfo *devices, int32_t *count,
                                  int32_t searchArgument) {
    if (InsideDelivery())
        return false;
    return kvex::SearchDevice(devices, count, searchArgument, initValue.load());
}

bool CDeviceAdapter::SendPtzCtrl(int32_t loginHandle, int32_t passThrough, int32_t command,
                                 const PtzCtrlParam *param) {
    if (InsideDelivery())
        return false;
    return kvex::SendPtzCtrl(loginHandle, passThrough, command, param);
}

bool CDeviceAdapter::SynDeviceTime(int32_t loginHandle) {
    if (InsideDelivery())
        return false;
    return kvex::SynDeviceTime(loginHandle);
}
