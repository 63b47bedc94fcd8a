/*
 * A host that has already loaded DLLs of its own under the names a MinGW
 * build of Qt and its runtime use (Qt5Core.dll, libstdc++-6.dll,
 * libgcc_s_dw2-1.dll, libwinpthread-1.dll), from another folder, before it
 * loads KvexOnvif.dll by name. Windows binds a DLL's import to a module
 * already loaded under that name, whatever its folder: KvexOnvif.dll must
 * not import any of these names, or it fails to load here.
 *
 *   clash-host.exe DECOY_FOLDER
 *
 * Exits 0 when every decoy loaded, KvexOnvif.dll loaded and the scenario
 * passed; 2 when a decoy did not load; 3 when KvexOnvif.dll did not; 4 when
 * an export is missing; otherwise the scenario's failed step + 10.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "Scenario.h"

static void printLine(const char *text) {
    printf("%s\n", text);
    fflush(stdout);
}

static void sleepFor(uint32_t milliseconds) { Sleep(milliseconds); }

static const char *const decoys[] = {"Qt5Core.dll", "libstdc++-6.dll", "libgcc_s_dw2-1.dll",
                                     "libwinpthread-1.dll"};

/* Through FARPROC, the type GetProcAddress returns. */
#define BIND(field, name)                                                             \
    do {                                                                              \
        FARPROC entry = GetProcAddress(library, name);                                \
        if (entry == NULL) {                                                          \
            printf("clash-host: no export %s\n", name);                               \
            return 4;                                                                 \
        }                                                                             \
        memcpy(&api.field, &entry, sizeof entry);                                     \
    } while (0)

int main(int argc, char **argv) {
    KvexExports api;
    ScenarioHost host = {printLine, sleepFor};
    HMODULE library;
    size_t i;
    int failed;

    if (argc != 2) {
        fprintf(stderr, "usage: clash-host.exe DECOY_FOLDER\n");
        return 1;
    }
    for (i = 0; i < sizeof decoys / sizeof decoys[0]; ++i) {
        char path[MAX_PATH];
        snprintf(path, sizeof path, "%s\\%s", argv[1], decoys[i]);
        if (LoadLibraryA(path) == NULL) {
            printf("clash-host: cannot load the decoy %s (error %lu)\n", path, GetLastError());
            return 2;
        }
        if (GetModuleHandleA(decoys[i]) == NULL) {
            printf("clash-host: %s is not known by its name after loading\n", decoys[i]);
            return 2;
        }
        printf("clash-host: loaded the host's own %s from %s\n", decoys[i], argv[1]);
    }
    library = LoadLibraryA("KvexOnvif.dll");
    if (library == NULL) {
        printf("clash-host: KvexOnvif.dll did not load beside the host's DLLs (error %lu)\n",
               GetLastError());
        return 3;
    }
    BIND(IoControl, "Kvex_IoControl");
    BIND(InitSDK, "Kvex_InitSDK");
    BIND(UnInitSDK, "Kvex_UnInitSDK");
    BIND(SearchDevice, "Kvex_SearchDevice");
    BIND(LoginDevice, "Kvex_LoginDevice");
    BIND(Logout, "Kvex_Logout");
    BIND(StartRealPlay, "Kvex_StartRealPlay");
    BIND(StopRealPlay, "Kvex_StopRealPlay");
    BIND(SynDeviceTime, "Kvex_SynDeviceTime");
    failed = kvexRunScenario(&api, &host);
    return failed == 0 ? 0 : failed + 10;
}
