// PTZ commands. Not carried out yet: every command fails.
#include "../adapter/CDeviceAdapter.h"

bool CDeviceAdapter::SendPtzCtrl(int32_t, int32_t, int32_t, const PtzCtrlParam *) {
    return false;
}
