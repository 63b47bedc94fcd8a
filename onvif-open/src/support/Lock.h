// The open library's lock type: a std::mutex that Clang's thread-safety
// analysis knows as a capability (the macros of the adapter's
// src/support/ThreadSafety.h, checked by the `clang` preset), and its
// scoped holder, which a std::condition_variable_any can wait with.
#ifndef ONVIF_OPEN_LOCK_H
#define ONVIF_OPEN_LOCK_H

#include <mutex>

#include "../../../src/support/ThreadSafety.h"

namespace onvifopen {

class KVEX_CAPABILITY("mutex") Lock {
public:
    Lock() = default;
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
    void lock() KVEX_ACQUIRE() { mutex_.lock(); }
    void unlock() KVEX_RELEASE() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

// Holds a Lock for its scope; unlock()/lock() for a condition wait.
class KVEX_SCOPED_CAPABILITY Held {
public:
    explicit Held(Lock &lock) KVEX_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~Held() KVEX_RELEASE() { lock_.unlock(); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    // For std::condition_variable_any::wait: released while it waits.
    void lock() KVEX_ACQUIRE() { lock_.lock(); }
    void unlock() KVEX_RELEASE() { lock_.unlock(); }

private:
    Lock &lock_;
};

}  // namespace onvifopen

#endif
