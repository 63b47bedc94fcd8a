// Device time synchronisation. Not carried out yet: it fails.
#include "../adapter/CDeviceAdapter.h"

bool CDeviceAdapter::SynDeviceTime(int32_t) { return false; }
