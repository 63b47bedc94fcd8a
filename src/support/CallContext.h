// What the calling thread is inside of, as far as this library can tell:
// the handlers mark the time of each application callback they make, so
// that an export called from inside a callback can tell, and refuse what
// would wait for the library's threads (or for itself).
//
// Thread-local, one word each, with the initial-exec model where the
// platform has it, so that marking a delivery costs two plain stores and
// no call.
#ifndef KVEX_SUPPORT_CALL_CONTEXT_H
#define KVEX_SUPPORT_CALL_CONTEXT_H

#if defined(__ELF__)
#define KVEX_FAST_TLS __attribute__((tls_model("initial-exec")))
#else
#define KVEX_FAST_TLS
#endif

namespace kvex {

// The live views whose stream-data callback this thread is running (it
// holds their delivery lock), or null.
extern thread_local const void *t_deliveringFor KVEX_FAST_TLS;
// How many application callbacks of any kind this thread is inside.
extern thread_local int t_callbackDepth KVEX_FAST_TLS;

// Marks one application callback other than stream data (alarm, connection,
// stream exception) for its lifetime.
class CallbackScope {
public:
    CallbackScope() { ++t_callbackDepth; }
    ~CallbackScope() { --t_callbackDepth; }
    CallbackScope(const CallbackScope &) = delete;
    CallbackScope &operator=(const CallbackScope &) = delete;
};

// True while the calling thread is inside any application callback of this
// library (a stream-data callback included).
inline bool InsideCallback() { return t_callbackDepth > 0 || t_deliveringFor != nullptr; }

}  // namespace kvex

#endif
