// Lifetime of the process-wide adapter.
#include "CDeviceAdapter.h"

#include <new>

#include "KeepLoaded.h"

namespace {
// The process-wide adapter; null when the library is loaded and after
// Kvex_UnInitSDK. Never destroyed at process exit or at unload: only
// Kvex_UnInitSDK destroys it, so a process that ends without it leaves the
// adapter, its threads and the library (kept loaded) to the system.
std::atomic<CDeviceAdapter *> g_adapter{nullptr};
}  // namespace

CDeviceAdapter::CDeviceAdapter() : reconnect(liveViews, &StreamDataCB, this) {}

CDeviceAdapter::~CDeviceAdapter() {
    // The reconnect threads end before any member goes away.
    reconnect.StopWorker();
}

CDeviceAdapter *CDeviceAdapter::GetAdapter() {
    CDeviceAdapter *adapter = g_adapter.load(std::memory_order_acquire);
    if (adapter != nullptr)
        return adapter;
    // From here on the ONVIF client library and threads may hold addresses
    // of this library's code.
    kvex::KeepLibraryLoaded();
    auto *created = new (std::nothrow) CDeviceAdapter();
    if (created == nullptr)
        return nullptr;
    // Two first calls at once: one adapter wins, the other is discarded
    // before anyone saw it.
    if (g_adapter.compare_exchange_strong(adapter, created, std::memory_order_acq_rel))
        return created;
    delete created;
    return adapter;
}

CDeviceAdapter *CDeviceAdapter::CurrentAdapter() {
    return g_adapter.load(std::memory_order_acquire);
}

void CDeviceAdapter::DestroyAdapter() {
    CDeviceAdapter *adapter = g_adapter.exchange(nullptr, std::memory_order_acq_rel);
    delete adapter;
}
