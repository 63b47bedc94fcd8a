// Kvex_SearchDevice: one ONVIF_SDK_SearchDevice call into a zeroed temporary
// array of 100 library records on the heap, then conversion into the
// application's array. Runs on the caller's thread for as long as the
// library's search takes; takes no lock and reads no adapter state
// (the init value comes as an argument).
#include <memory>
#include <new>

#include "DeviceCalls.h"
#include "DeviceRecord.h"
#include "OnvifSDK.h"

namespace {

constexpr int32_t kMaxDevices = KVEX_SEARCH_MAX_DEVICES;
static_assert(kMaxDevices * sizeof(ONVIF_SDK_DeviceInfo) == 72000,
              "the library writes into 72,000 bytes");

}  // namespace

bool kvex::SearchDevice(DeviceSearchInfo *devices, int32_t *count, int32_t searchArgument,
                         int32_t initValue) {
    if (devices == nullptr || count == nullptr)
        return false;

    // Value-initialised: every byte zero before the library writes.
    std::unique_ptr<ONVIF_SDK_DeviceInfo[]> found(new (std::nothrow)
                                                      ONVIF_SDK_DeviceInfo[kMaxDevices]());
    if (!found)
        return false;
    int32_t reported = 0;
    ONVIF_SDK_SearchDevice(found.get(), kMaxDevices, &reported, searchArgument);
    if (reported < 0)
        return false;  // the search failed: the application's memory stays as it was

    // The application's array holds 100 records; a larger count from the
    // library is reported as the 100 that were converted.
    const int32_t converted = reported < kMaxDevices ? reported : kMaxDevices;
    const int32_t init = initValue;
    for (int32_t i = 0; i < converted; ++i)
        kvex::ConvertDeviceRecord(found[static_cast<size_t>(i)], init, devices[i]);
    *count = converted;
    return true;
}
