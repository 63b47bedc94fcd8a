// The device operations: each one or two ONVIF client library calls made on
// the caller's thread, with no state and no lock of their own. The adapter
// decides whether a call may be made at all (not from inside a
// stream-data callback) before it calls these.
#ifndef KVEX_DEVICE_DEVICE_CALLS_H
#define KVEX_DEVICE_DEVICE_CALLS_H

#include <cstdint>

#include "KvexOnvif.h"

namespace kvex {

// One search into a temporary array of 100 library records, converted into
// the application's 100 records with initValue in each; false with nothing
// written for null pointers or a failed search.
bool SearchDevice(DeviceSearchInfo *devices, int32_t *count, int32_t searchArgument,
                   int32_t initValue);
// One PTZ command; false without a library call for an unknown command code
// or a null record.
bool SendPtzCtrl(int32_t loginHandle, int32_t passThrough, int32_t command,
                    const PtzCtrlParam *param);
// Reads the device's time block and writes the host's UTC time into it.
bool SynDeviceTime(int32_t loginHandle);

}  // namespace kvex

#endif
