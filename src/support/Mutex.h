// The adapter's lock type: a non-recursive QMutex. Qt as shipped is not built
// with ThreadSanitizer, so in TSan builds each lock and unlock also tells
// TSan about the acquire/release it cannot see; elsewhere the helper is a
// plain QMutex.
#ifndef KVEX_SUPPORT_MUTEX_H
#define KVEX_SUPPORT_MUTEX_H

#include <QMutex>
#include <QWaitCondition>

#include "ThreadSafety.h"

#if defined(__SANITIZE_THREAD__)
#define KVEX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KVEX_TSAN 1
#endif
#endif

#if defined(KVEX_TSAN)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace kvex {

// Marks a happens-before edge that TSan cannot see (e.g. inside Qt).
inline void tsanRelease(void *addr) {
#if defined(KVEX_TSAN)
    __tsan_release(addr);
#else
    (void)addr;
#endif
}
inline void tsanAcquire(void *addr) {
#if defined(KVEX_TSAN)
    __tsan_acquire(addr);
#else
    (void)addr;
#endif
}

class KVEX_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    void lock() KVEX_ACQUIRE() {
        mutex_.lock();
        tsanAcquire(this);
    }
    // Takes the lock only if nobody holds it; true when taken.
    bool tryLock() KVEX_TRY_ACQUIRE(true) {
        if (!mutex_.tryLock())
            return false;
        tsanAcquire(this);
        return true;
    }
    void unlock() KVEX_RELEASE() {
        tsanRelease(this);
        mutex_.unlock();
    }
    // Waits on condition with this mutex held; returns false on time-out.
    bool wait(QWaitCondition &condition, unsigned long milliseconds) KVEX_REQUIRES(this) {
        tsanRelease(this);
        const bool woken = condition.wait(&mutex_, milliseconds);
        tsanAcquire(this);
        return woken;
    }

private:
    QMutex mutex_;  // non-recursive
};

// Scoped lock on a Mutex.
class KVEX_SCOPED_CAPABILITY Locker {
public:
    explicit Locker(Mutex &mutex) KVEX_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~Locker() KVEX_RELEASE() { mutex_.unlock(); }
    Locker(const Locker &) = delete;
    Locker &operator=(const Locker &) = delete;

private:
    Mutex &mutex_;
};

}  // namespace kvex

#endif
