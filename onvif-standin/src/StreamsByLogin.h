// Which login each stream of scripted mode was opened on
// (OnvifStandInStreams.h), as the operations report it.
#ifndef ONVIF_STANDIN_STREAMS_BY_LOGIN_H
#define ONVIF_STANDIN_STREAMS_BY_LOGIN_H

#include <cstddef>
#include <cstdint>

namespace onvifstandin {

// ONVIF_SDK_StartRealPlay, scripted mode, journal entry `entry`: the stream
// was opened on the login (now, once the answer is known).
void noteStreamOpened(uint32_t stream, int32_t loginHandle, size_t entry);

// OnvifStandIn_Reset: no stream known.
void forgetStreamLogins();

}  // namespace onvifstandin

#endif
