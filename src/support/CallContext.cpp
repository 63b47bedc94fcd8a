#include "CallContext.h"

namespace kvex {

thread_local const void *t_deliveringFor KVEX_FAST_TLS = nullptr;
thread_local int t_callbackDepth KVEX_FAST_TLS = 0;

}  // namespace kvex
