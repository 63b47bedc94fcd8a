// Clang thread-safety annotations: what each lock guards and which lock a
// function expects held or not held, checked by the compiler where it can
// (clang with -Wthread-safety, the `clang` preset); empty elsewhere.
#ifndef KVEX_SUPPORT_THREAD_SAFETY_H
#define KVEX_SUPPORT_THREAD_SAFETY_H

#if defined(__clang__)
#define KVEX_TSA(x) __attribute__((x))
#else
#define KVEX_TSA(x)
#endif

#define KVEX_CAPABILITY(name) KVEX_TSA(capability(name))
#define KVEX_SCOPED_CAPABILITY KVEX_TSA(scoped_lockable)
#define KVEX_GUARDED_BY(lock) KVEX_TSA(guarded_by(lock))
#define KVEX_PT_GUARDED_BY(lock) KVEX_TSA(pt_guarded_by(lock))
#define KVEX_ACQUIRED_AFTER(...) KVEX_TSA(acquired_after(__VA_ARGS__))
#define KVEX_REQUIRES(...) KVEX_TSA(requires_capability(__VA_ARGS__))
#define KVEX_EXCLUDES(...) KVEX_TSA(locks_excluded(__VA_ARGS__))
#define KVEX_ACQUIRE(...) KVEX_TSA(acquire_capability(__VA_ARGS__))
#define KVEX_RELEASE(...) KVEX_TSA(release_capability(__VA_ARGS__))
#define KVEX_TRY_ACQUIRE(...) KVEX_TSA(try_acquire_capability(__VA_ARGS__))
#define KVEX_ASSERT_CAPABILITY(x) KVEX_TSA(assert_capability(x))
#define KVEX_RETURN_CAPABILITY(x) KVEX_TSA(lock_returned(x))
// For the few functions whose locking the analysis cannot follow (a lock
// taken only when the calling thread does not hold it already); each says
// why where it is used.
#define KVEX_NO_THREAD_SAFETY_ANALYSIS KVEX_TSA(no_thread_safety_analysis)

#endif
