// Lifetime of the process-wide adapter.
#include "CDeviceAdapter.h"

#include <new>

namespace {
// The process-wide adapter; null when the library is loaded and after
// Kvex_UnInitSDK.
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
