// The control functions about the order of things around a call: a hook that
// runs inside an operation, and whether one call had returned before another
// came in.
#include "CallOrder.h"

#include <map>
#include <mutex>

#include "Barrier.h"
#include "Journal.h"
#include "OnvifStandIn.h"

namespace onvifstandin {
namespace {

struct Hook {
    OnvifStandInCallHook function = nullptr;
    uintptr_t user = 0;
};

class CallHooks {
public:
    void set(int32_t op, OnvifStandInCallHook function, uintptr_t user) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (function == nullptr)
            hooks_.erase(op);
        else
            hooks_[op] = Hook{function, user};
    }
    Hook get(int32_t op) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = hooks_.find(op);
        return it == hooks_.end() ? Hook{} : it->second;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        hooks_.clear();
    }

private:
    std::mutex mutex_;  // guards hooks_; never held while a hook runs
    std::map<int32_t, Hook> hooks_;
};

CallHooks &callHooks() {
    static CallHooks *instance = new CallHooks;  // never destroyed: operations may run at exit
    return *instance;
}

}  // namespace

void runCallHook(int32_t op) {
    const Hook hook = callHooks().get(op);
    if (hook.function != nullptr)
        hook.function(op, hook.user);
}

void clearCallHooks() { callHooks().clear(); }

}  // namespace onvifstandin

extern "C" {

ONVIF_STANDIN_API void OnvifStandIn_SetCallHook(int32_t op, OnvifStandInCallHook hook, uintptr_t user) {
    onvifstandin::barrier([&] { onvifstandin::callHooks().set(op, hook, user); });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_ReturnedBefore(int32_t index, int32_t laterIndex) {
    return onvifstandin::journal().returnedBefore(index, laterIndex) ? 1 : 0;
}

}  // extern "C"
