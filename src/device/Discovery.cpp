// Device discovery. Not carried out yet: every search fails.
#include "../adapter/CDeviceAdapter.h"

bool CDeviceAdapter::SearchDevice(DeviceSearchInfo *, int32_t *, int32_t) { return false; }
