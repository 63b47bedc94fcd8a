#include "KeepLoaded.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kvex {

namespace {
// Set by the first call; its address also names this module to Windows.
std::atomic<bool> g_kept{false};
}  // namespace

void KeepLibraryLoaded() {
    if (g_kept.exchange(true))
        return;
#ifdef _WIN32
    HMODULE self = nullptr;
    // Pinned: no FreeLibrary takes the module out until the process ends.
    // A failure leaves the module as it was (unloaded with its last
    // reference), which is all the application could have had without it.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&g_kept), &self);
#endif
}

}  // namespace kvex
