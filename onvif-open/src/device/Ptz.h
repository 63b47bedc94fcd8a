// The library's PTZ command codes carried out with the ONVIF PTZ service of
// a logged-in device, on the caller's thread.
//
//   code      ONVIF request                         values used
//   0 .. 7    ContinuousMove PanTilt (up, down,      first: speed 0..64
//             left, right, up-left, up-right,        (velocity speed/64);
//             down-left, down-right)                 flag != 0: Stop instead
//   8, 9      ContinuousMove Zoom (in, out)          as above
//   -1        Stop (pan, tilt and zoom)
//   25        SetPreset, PresetName = the number     first: preset 1..255
//   26        RemovePreset of the preset so named    first
//   27        GotoPreset of the preset so named      first
//   34        GotoHomePosition
//   any other (focus, iris, light, wiper, scan, patrol ...): fails with 0.
#ifndef ONVIF_OPEN_PTZ_H
#define ONVIF_OPEN_PTZ_H

#include <cstdint>

namespace onvifopen {

class DeviceSession;

int32_t ptzCommand(const DeviceSession &device, int channel, int32_t code, int32_t first,
                   int32_t flag);

}  // namespace onvifopen

#endif
