// Conversion of one device record of the ONVIF client library into the
// interface's DeviceSearchInfo. Pure functions: no state, no lock.
#ifndef KVEX_DEVICE_DEVICERECORD_H
#define KVEX_DEVICE_DEVICERECORD_H

#include <cstdint>

#include "KvexOnvif.h"
#include "OnvifRecords.h"

namespace kvex {

// The interface's device kind for a library device kind; false (and
// nothing stored) for a kind the mapping does not hold.
bool MapDeviceKind(int32_t libraryKind, int32_t &interfaceKind);

// Writes the converted fields of `source` into `target`: the mapped device
// kind (only for a mapped kind), initValue, the two texts, "admin", the
// cleared field and the numeric value. Every other byte of `target` keeps
// what it held. Reads the source texts no further than 16 bytes.
void ConvertDeviceRecord(const ONVIF_SDK_DeviceInfo &source, int32_t initValue,
                         DeviceSearchInfo &target);

}  // namespace kvex

#endif
