/*
 * A short scenario through the exported functions, as a host application
 * runs it against the stand-in's virtual camera network: search, login,
 * one live view that must receive data and go quiet once stopped, time
 * sync, logout, shut-down. Shared by host programs of different toolchains
 * (MinGW, and MSVC's ABI without a C runtime): it uses no C library, only
 * the functions the host hands in.
 */
#ifndef KVEX_TEST_SCENARIO_H
#define KVEX_TEST_SCENARIO_H

#include "KvexOnvif.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The exports the scenario calls, filled by the host (through its import
 * library or GetProcAddress). */
typedef struct KvexExports {
    bool (KVEX_CDECL *IoControl)(void);
    bool (KVEX_CDECL *InitSDK)(int32_t value);
    void (KVEX_CDECL *UnInitSDK)(void);
    bool (KVEX_CDECL *SearchDevice)(DeviceSearchInfo *devices, int32_t *count, int32_t argument);
    int32_t (KVEX_CDECL *LoginDevice)(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                      LoginOutputRecord *record, uintptr_t option);
    int32_t (KVEX_CDECL *Logout)(int32_t loginHandle);
    int32_t (KVEX_CDECL *StartRealPlay)(int32_t, int32_t, int32_t, uintptr_t,
                                        KvexStreamDataCallback, uintptr_t, uintptr_t);
    int32_t (KVEX_CDECL *StopRealPlay)(int32_t, uintptr_t, uintptr_t);
    bool (KVEX_CDECL *SynDeviceTime)(int32_t loginHandle);
} KvexExports;

/* What the scenario needs of its host: writing a line, sleeping. */
typedef struct ScenarioHost {
    void (*print)(const char *text);
    void (*sleepMs)(uint32_t milliseconds);
} ScenarioHost;

/* Runs the scenario on the calling thread; prints one line per step and
 * "scenario: passed" at the end. Returns 0 when every step held, else the
 * number of the first step that failed. */
int kvexRunScenario(const KvexExports *api, const ScenarioHost *host);

#ifdef __cplusplus
}
#endif

#endif
