// Calls made by the stand-in into code it does not own (the adapter's
// handlers), checked for the calling convention on 32-bit x86.
#ifndef ONVIF_STANDIN_STDCALL_PROBE_H
#define ONVIF_STANDIN_STDCALL_PROBE_H

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "KvexOnvif.h"

namespace onvifstandin {

// Number of handler calls that left the stack pointer displaced.
std::atomic<int32_t> &stackFaults();

#if defined(__i386__)
// Pushes argCount 4-byte words (args[0] ends up nearest the return address),
// calls fn, and reports how many bytes of arguments the callee removed. The
// stack pointer is restored afterwards whatever the callee did.
extern "C" uint32_t onvifstandin_probe_call(const void *fn, const uint32_t *args,
                                         int32_t argCount, int32_t *removed);

template <typename T>
uint32_t toWord(T value) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    else
        return static_cast<uint32_t>(value);
}
#endif

// Calls a callee-cleans handler. On 32-bit x86 the call goes through the
// probe, and a handler that removes anything but its own arguments is
// counted in stackFaults() instead of corrupting the caller's frame.
template <typename R, typename... A, typename... V>
R callHandler(R(KVEX_STDCALL *fn)(A...), V... values) {
#if defined(__i386__)
    const uint32_t words[sizeof...(A) + 1] = {toWord(static_cast<A>(values))..., 0};
    int32_t removed = 0;
    const uint32_t result = onvifstandin_probe_call(reinterpret_cast<const void *>(fn), words,
                                                 static_cast<int32_t>(sizeof...(A)), &removed);
    if (removed != static_cast<int32_t>(4 * sizeof...(A)))
        stackFaults().fetch_add(1);
    if constexpr (std::is_void_v<R>) {
        (void)result;
    } else {
        return static_cast<R>(result);
    }
#else
    return fn(static_cast<A>(values)...);
#endif
}

}  // namespace onvifstandin

#endif
