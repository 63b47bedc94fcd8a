// The reconnect worker. Not carried out yet: it is never started.
#include "../adapter/CDeviceAdapter.h"

void CDeviceAdapter::StartWorker() {}

void CDeviceAdapter::StopWorker() {
    if (!worker.isRunning())
        return;
    stopFlag.store(true);
    worker.wait();
}

int32_t CDeviceAdapter::WorkerPass() { return 1; }

int32_t KVEX_STDCALL CDeviceAdapter::WorkerRoutine(void *) { return 0; }
