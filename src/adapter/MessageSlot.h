// A message-callback slot: the application's function and its user data,
// replaced and read as one unit.
#ifndef KVEX_ADAPTER_MESSAGE_SLOT_H
#define KVEX_ADAPTER_MESSAGE_SLOT_H

#include <cstdint>

#include "../support/Mutex.h"

namespace kvex {

template <typename Fn>
class MessageSlot {
public:
    struct Pair {
        Fn function = nullptr;
        uintptr_t userData = 0;
    };

    // Written on an application thread (Kvex_SetMessageCallback).
    void set(Fn function, uintptr_t userData) KVEX_EXCLUDES(guard_) {
        Locker locker(guard_);
        pair_ = Pair{function, userData};
    }

    // Read by handlers on library threads. The copy is taken under the slot's
    // own lock, which is held for nothing else and never together with any
    // other adapter lock; the caller then calls the function with no lock held.
    Pair get() const KVEX_EXCLUDES(guard_) {
        Locker locker(guard_);
        return pair_;
    }

private:
    mutable Mutex guard_;
    Pair pair_ KVEX_GUARDED_BY(guard_);
};

}  // namespace kvex

#endif
