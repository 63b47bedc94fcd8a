// Per-login camera state of scripted mode (OnvifStandInCameras.h), as the
// operations consult it.
#ifndef ONVIF_STUB_CAMERAS_H
#define ONVIF_STUB_CAMERAS_H

#include <cstdint>

namespace onvifstub {

// ONVIF_SDK_StartRealPlay, scripted mode, before the script answers: true if
// the login's camera is away (after waiting the away delay).
bool refusedAsAway(int32_t loginHandle);

// ONVIF_SDK_StartRealPlay, scripted mode: the stream was opened on the login.
void noteStreamOpened(uint32_t stream, int32_t loginHandle);

// OnvifStub_Reset: every camera back, no delay, nothing queued for reuse.
void resetCameras();

}  // namespace onvifstub

#endif
