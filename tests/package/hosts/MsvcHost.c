/*
 * A host built for MSVC's ABI (clang-cl, lld-link) without a C runtime: it
 * links KvexOnvif.dll through the shipped import library KvexOnvif.lib and
 * calls the exports directly, so a wrong calling convention, name decoration
 * or record layout between the two compilers fails here. Exits 0 when the
 * scenario passed, else the number of its failed step.
 */
#include "Scenario.h"

/* The few kernel32 functions the host needs (no Windows SDK headers). */
__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *data, unsigned long size,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

#define STD_OUTPUT_HANDLE ((unsigned long)-11)

static void printLine(const char *text) {
    unsigned long length = 0;
    unsigned long written;
    while (text[length] != '\0')
        ++length;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "\r\n", 2, &written, 0);
}

static void sleepFor(uint32_t milliseconds) { Sleep(milliseconds); }

/* The entry point (lld-link /ENTRY:kvexMsvcHostMain): no CRT start-up. */
void __cdecl kvexMsvcHostMain(void) {
    KvexExports api;
    ScenarioHost host;
    api.IoControl = Kvex_IoControl;
    api.InitSDK = Kvex_InitSDK;
    api.UnInitSDK = Kvex_UnInitSDK;
    api.SearchDevice = Kvex_SearchDevice;
    api.LoginDevice = Kvex_LoginDevice;
    api.Logout = Kvex_Logout;
    api.StartRealPlay = Kvex_StartRealPlay;
    api.StopRealPlay = Kvex_StopRealPlay;
    api.SynDeviceTime = Kvex_SynDeviceTime;
    host.print = printLine;
    host.sleepMs = sleepFor;
    printLine("msvc-host: KvexOnvif.dll linked through KvexOnvif.lib");
    ExitProcess((unsigned int)kvexRunScenario(&api, &host));
}
