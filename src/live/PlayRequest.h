// What a live-view start asks of the ONVIF client library: the stream
// number for the application's stream type, and the request block.
#ifndef KVEX_LIVE_PLAY_REQUEST_H
#define KVEX_LIVE_PLAY_REQUEST_H

#include <cstdint>

#include "OnvifRecords.h"

namespace kvex {

// The library's stream number (0 to 3) for the application's stream type;
// every type maps to one, unknown and negative ones to 0.
int32_t StreamIndexFor(int32_t streamType);

// The request block for one ONVIF_SDK_StartRealPlay call: all zero but the
// channel, the stream number and the three fixed values. Built afresh for
// each call (also when the worker reopens a broken stream).
ONVIF_SDK_PlayRequest MakePlayRequest(int32_t channel, int32_t streamIndex);

}  // namespace kvex

#endif
