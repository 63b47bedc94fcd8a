// playTableLock for the table's users: taken and released as a scope, unless
// the calling thread is delivering stream data for this adapter and so holds
// it already (a call from inside a StreamDataCallback), in which case the
// scope runs on that hold.
#ifndef KVEX_LIVE_PLAY_TABLE_GUARD_H
#define KVEX_LIVE_PLAY_TABLE_GUARD_H

#include "../adapter/CDeviceAdapter.h"
#include "DispatchFrame.h"

class CDeviceAdapter::PlayTableGuard {
public:
    explicit PlayTableGuard(CDeviceAdapter &adapter)
        : adapter_(adapter), frame_(HeldBy(adapter)) {
        if (frame_ == nullptr)
            adapter_.playTableLock.lock();
    }
    ~PlayTableGuard() {
        if (frame_ == nullptr)
            adapter_.playTableLock.unlock();
    }
    PlayTableGuard(const PlayTableGuard &) = delete;
    PlayTableGuard &operator=(const PlayTableGuard &) = delete;

    // The delivery whose hold this scope runs on, or null.
    kvex::DispatchFrame *insideDelivery() const { return frame_; }

    // The delivery of this adapter on the calling thread, or null.
    static kvex::DispatchFrame *HeldBy(const CDeviceAdapter &adapter) {
        for (kvex::DispatchFrame *f = kvex::CurrentDispatch(); f != nullptr; f = f->outer) {
            if (f->adapter == &adapter)
                return f;
        }
        return nullptr;
    }

private:
    CDeviceAdapter &adapter_;
    kvex::DispatchFrame *frame_;
};

#endif
