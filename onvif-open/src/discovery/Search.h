// ONVIF_SDK_SearchDevice's network side: one Probe to 239.255.255.250:3702
// from every IPv4 interface that is up and can multicast, answers taken
// until the search time is over (those relating to our MessageID only, one
// record per endpoint reference, at most maxRecords; parse caps in
// support/Limits.h), the search ending at its time whatever arrives
// (discovery/SearchSession.h). Blocking, on the caller's thread.
#ifndef ONVIF_OPEN_SEARCH_H
#define ONVIF_OPEN_SEARCH_H

#include <cstdint>

#include "OnvifSDK.h"

namespace onvifopen {

// The number of records written, or -1 when no interface could send.
int32_t searchDevices(ONVIF_SDK_DeviceInfo *records, int32_t maxRecords, int searchMs);

}  // namespace onvifopen

#endif
