#include "KeepLoaded.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#endif

namespace onvifstandin::network {

namespace {
// Set by the first call; its address also names this module to Windows.
std::atomic<bool> kept{false};
}  // namespace

void keepLibraryLoaded() {
    if (kept.exchange(true))
        return;
#ifdef _WIN32
    HMODULE self = nullptr;
    // A failure leaves the module as it was, unloaded with its last reference.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&kept), &self);
#endif
}

}  // namespace onvifstandin::network
