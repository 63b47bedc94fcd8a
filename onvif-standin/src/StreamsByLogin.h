// Which login each stream of scripted mode was opened on
// (OnvifStandInStreams.h), as the operations report it.
#ifndef ONVIF_STUB_STREAMS_BY_LOGIN_H
#define ONVIF_STUB_STREAMS_BY_LOGIN_H

#include <cstdint>

namespace onvifstub {

// ONVIF_SDK_StartRealPlay, scripted mode: the stream was opened on the login.
void noteStreamOpened(uint32_t stream, int32_t loginHandle);

// OnvifStub_Reset: no stream known.
void forgetStreamLogins();

}  // namespace onvifstub

#endif
