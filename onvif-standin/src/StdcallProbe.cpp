#include "StdcallProbe.h"

#include "OnvifStandIn.h"

namespace onvifstandin {

std::atomic<int32_t> &stackFaults() {
    static std::atomic<int32_t> faults{0};
    return faults;
}

#if defined(__i386__)
// cdecl: (fn, args, argCount, removed). The words are pushed so that the
// stack is 16-byte aligned at the call, as the System V i386 ABI expects.
extern "C" __attribute__((naked, cdecl)) uint32_t onvifstandin_probe_call(const void *, const uint32_t *,
                                                                       int32_t, int32_t *) {
    __asm__ volatile(
        "push %ebp\n\t"
        "mov %esp, %ebp\n\t"
        "push %ebx\n\t"
        "push %esi\n\t"
        "push %edi\n\t"
        "mov 12(%ebp), %esi\n\t"      // args
        "mov 16(%ebp), %ecx\n\t"      // argCount
        "mov %ecx, %edx\n\t"
        "shl $2, %edx\n\t"            // bytes of arguments
        "mov %esp, %edi\n\t"
        "sub %edx, %edi\n\t"
        "and $-16, %edi\n\t"
        "add %edx, %edi\n\t"
        "mov %edi, %esp\n\t"          // esp - bytes is now 16-aligned
        "1:\n\t"
        "test %ecx, %ecx\n\t"
        "jz 2f\n\t"
        "dec %ecx\n\t"
        "pushl (%esi,%ecx,4)\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "mov %esp, %edi\n\t"          // stack pointer at the call
        "mov 8(%ebp), %eax\n\t"
        "call *%eax\n\t"
        "mov %esp, %ecx\n\t"
        "sub %edi, %ecx\n\t"          // bytes the callee removed
        "mov 20(%ebp), %edx\n\t"
        "mov %ecx, (%edx)\n\t"
        "lea -12(%ebp), %esp\n\t"
        "pop %edi\n\t"
        "pop %esi\n\t"
        "pop %ebx\n\t"
        "pop %ebp\n\t"
        "ret\n\t");
}
#endif

}  // namespace onvifstandin

extern "C" {

ONVIF_STANDIN_API int32_t OnvifStandIn_StackChecked(void) {
#if defined(__i386__)
    return 1;
#else
    return 0;
#endif
}

ONVIF_STANDIN_API int32_t OnvifStandIn_StackFaults(void) {
    return onvifstandin::stackFaults().load();
}

ONVIF_STANDIN_API uint32_t OnvifStandIn_CallChecked(const void *fn, const uint32_t *args,
                                              int32_t argCount, int32_t *removed) {
#if defined(__i386__)
    int32_t bytes = -1;
    if (fn == nullptr || argCount < 0 || (argCount > 0 && args == nullptr)) {
        if (removed) *removed = -1;
        return 0;
    }
    const uint32_t result = onvifstandin::onvifstandin_probe_call(fn, args, argCount, &bytes);
    if (removed) *removed = bytes;
    return result;
#else
    (void)fn;
    (void)args;
    (void)argCount;
    if (removed) *removed = -1;
    return 0;
#endif
}

}  // extern "C"
