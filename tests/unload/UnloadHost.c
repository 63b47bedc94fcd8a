/*
 * A host application that leaves without Kvex_UnInitSDK while the library
 * is busy: it loads the library at run time, initialises it, registers the
 * three message callbacks, logs in, opens live views and waits until data
 * flows; then, by its first argument,
 *   unload  unloads the library (FreeLibrary / dlclose), keeps running for a
 *           while and returns 0 from main,
 *   return  returns 0 from main with the library still loaded,
 *   exit    calls exit(0) with the library still loaded.
 * The process must end by itself with status 0 after its exit handlers ran
 * (the last line it prints): an abort (a running thread object destroyed at
 * exit, code of an unloaded module) or a hang (a join at unload or at exit)
 * fails the test that runs it.
 *
 * Usage: unload-host MODE LIBRARY [--wait-notice] [ADDRESS:PORT ...]
 * Without addresses it logs in to every device a search finds (the
 * stand-in's virtual network). --wait-notice also waits for a connection
 * notice before leaving, so that a device is away and the library's
 * reconnect threads are at work.
 */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <time.h>
#endif

#include "KvexOnvif.h"

enum { kMaxLogins = 4, kMaxChannels = 4, kWaitMs = 20000, kStepMs = 50, kAfterUnloadMs = 1500 };

static atomic_int deliveries;
static atomic_int alarms;
static atomic_int notices;
static atomic_int breaks;

static void KVEX_STDCALL onStreamData(int32_t playHandle, int32_t reserved, uintptr_t data,
                                      uintptr_t length, uintptr_t userData) {
    (void)playHandle;
    (void)reserved;
    (void)data;
    (void)length;
    (void)userData;
    atomic_fetch_add(&deliveries, 1);
}

static void KVEX_STDCALL onAlarm(int32_t loginHandle, int32_t code, const uint8_t *states,
                                 int32_t count, uintptr_t userData) {
    (void)loginHandle;
    (void)code;
    (void)states;
    (void)count;
    (void)userData;
    atomic_fetch_add(&alarms, 1);
}

static void KVEX_STDCALL onNotice(uintptr_t first, uintptr_t second, uintptr_t third,
                                  uintptr_t userData) {
    (void)first;
    (void)second;
    (void)third;
    (void)userData;
    atomic_fetch_add(&notices, 1);
}

static void KVEX_STDCALL onBreak(int32_t playHandle, int32_t reason, uintptr_t userData) {
    (void)playHandle;
    (void)reason;
    (void)userData;
    atomic_fetch_add(&breaks, 1);
}

static void sleepMs(int milliseconds) {
#ifdef _WIN32
    Sleep((DWORD)milliseconds);
#else
    struct timespec pause = {milliseconds / 1000, (long)(milliseconds % 1000) * 1000000L};
    nanosleep(&pause, NULL);
#endif
}

/* resolve() copies the export's address into *out (a function pointer of
 * size bytes): ISO C converts neither a data pointer nor another function
 * pointer type into it. */
#ifdef _WIN32
typedef HMODULE Library;
static Library openLibrary(const char *path) { return LoadLibraryA(path); }
static bool resolve(Library library, const char *name, void *out, size_t size) {
    FARPROC address = GetProcAddress(library, name);
    if (address == NULL || size != sizeof address)
        return false;
    memcpy(out, &address, size);
    return true;
}
static int closeLibrary(Library library) { return FreeLibrary(library) ? 0 : -1; }
#else
typedef void *Library;
static Library openLibrary(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static bool resolve(Library library, const char *name, void *out, size_t size) {
    void *address = dlsym(library, name);
    if (address == NULL || size != sizeof address)
        return false;
    memcpy(out, &address, size);
    return true;
}
static int closeLibrary(Library library) { return dlclose(library); }
#endif

typedef bool(KVEX_CDECL *InitFn)(int32_t);
typedef void(KVEX_CDECL *SetMessageCallbackFn)(int32_t, KvexMessageCallback, uintptr_t);
typedef bool(KVEX_CDECL *SearchFn)(DeviceSearchInfo *, int32_t *, int32_t);
typedef int32_t(KVEX_CDECL *LoginFn)(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                     LoginOutputRecord *, uintptr_t);
typedef int32_t(KVEX_CDECL *StartRealPlayFn)(int32_t, int32_t, int32_t, uintptr_t,
                                             KvexStreamDataCallback, uintptr_t, uintptr_t);

static DeviceSearchInfo devices[KVEX_SEARCH_MAX_DEVICES];
static LoginOutputRecord loginRecord;

#define RESOLVE(library, name, out)                                                     \
    do {                                                                                   \
        if (!resolve(library, name, &(out), sizeof(out))) {                                \
            printf("unload-host: %s not found\n", name);                                   \
            return 3;                                                                      \
        }                                                                                  \
    } while (0)

/* The last word of every run, also of one that ends by exit(): run-modes.sh
 * requires it, as a crash under Wine may still end with status 0. */
static void lastWord(void) { printf("unload-host: exit handlers ran\n"); }

static bool waitFor(atomic_int *counter, int atLeast) {
    int waited;
    for (waited = 0; atomic_load(counter) < atLeast && waited < kWaitMs; waited += kStepMs)
        sleepMs(kStepMs);
    return atomic_load(counter) >= atLeast;
}

int main(int argc, char **argv) {
    InitFn init;
    SetMessageCallbackFn setMessageCallback;
    SearchFn search;
    LoginFn login;
    StartRealPlayFn startRealPlay;
    char addresses[kMaxLogins][64];
    int32_t ports[kMaxLogins];
    int targets = 0, logins = 0, views = 0, first = 3, i, channel;
    bool waitNotice = false;
    Library library;

    setvbuf(stdout, NULL, _IONBF, 0);
    atexit(lastWord);
    if (argc < 3 || (strcmp(argv[1], "unload") != 0 && strcmp(argv[1], "return") != 0 &&
                     strcmp(argv[1], "exit") != 0)) {
        printf("usage: unload-host unload|return|exit LIBRARY [--wait-notice] [ADDRESS:PORT ...]\n");
        return 2;
    }
    if (argc > 3 && strcmp(argv[3], "--wait-notice") == 0) {
        waitNotice = true;
        first = 4;
    }
    for (i = first; i < argc && targets < kMaxLogins; ++i) {
        const char *colon = strrchr(argv[i], ':');
        size_t length = colon == NULL ? 0 : (size_t)(colon - argv[i]);
        if (length == 0 || length >= sizeof addresses[0]) {
            printf("unload-host: not ADDRESS:PORT: %s\n", argv[i]);
            return 2;
        }
        memcpy(addresses[targets], argv[i], length);
        addresses[targets][length] = '\0';
        ports[targets++] = (int32_t)atoi(colon + 1);
    }

    library = openLibrary(argv[2]);
    if (library == NULL) {
        printf("unload-host: cannot load %s\n", argv[2]);
        return 3;
    }
    RESOLVE(library, "Kvex_InitSDK", init);
    RESOLVE(library, "Kvex_SetMessageCallback", setMessageCallback);
    RESOLVE(library, "Kvex_SearchDevice", search);
    RESOLVE(library, "Kvex_LoginDevice", login);
    RESOLVE(library, "Kvex_StartRealPlay", startRealPlay);

    if (!init(1)) {
        printf("unload-host: Kvex_InitSDK failed\n");
        return 4;
    }
    setMessageCallback(KVEX_MSG_ALARM, (KvexMessageCallback)onAlarm, 0);
    setMessageCallback(KVEX_MSG_DISCONNECT, (KvexMessageCallback)onNotice, 0);
    setMessageCallback(KVEX_MSG_STREAM_EXCEPTION, (KvexMessageCallback)onBreak, 0);

    if (targets == 0) {
        int32_t count = 0;
        if (!search(devices, &count, 0) || count < 1) {
            printf("unload-host: the search found no device\n");
            return 4;
        }
        for (i = 0; i < count && targets < kMaxLogins; ++i, ++targets) {
            memcpy(addresses[targets], devices[i].firstText, sizeof devices[i].firstText);
            addresses[targets][sizeof devices[i].firstText] = '\0';
            ports[targets] = devices[i].numericValue;
        }
    }
    for (i = 0; i < targets; ++i) {
        const int32_t handle = login((uintptr_t)addresses[i], (uintptr_t)ports[i],
                                     (uintptr_t) "admin", (uintptr_t) "admin", &loginRecord, 0);
        if (handle == 0) {
            printf("unload-host: login to %s:%d failed\n", addresses[i], (int)ports[i]);
            continue;
        }
        ++logins;
        for (channel = 0; channel < kMaxChannels; ++channel)
            if (startRealPlay(handle, channel, 1, 0, onStreamData, 0, 0) != 0)
                ++views;
    }
    printf("unload-host: %d logins, %d live views\n", logins, views);
    if (logins == 0 || views == 0)
        return 5;
    if (!waitFor(&deliveries, 20)) {
        printf("unload-host: only %d deliveries\n", atomic_load(&deliveries));
        return 6;
    }
    if (waitNotice && !waitFor(&notices, 1)) {
        printf("unload-host: no connection notice\n");
        return 6;
    }
    printf("unload-host: %d deliveries, %d alarms, %d notices, %d breaks; leaving by %s\n",
           atomic_load(&deliveries), atomic_load(&alarms), atomic_load(&notices),
           atomic_load(&breaks), argv[1]);

    if (strcmp(argv[1], "exit") == 0)
        exit(0);
    if (strcmp(argv[1], "unload") == 0) {
        int before;
        if (closeLibrary(library) != 0) {
            printf("unload-host: unloading failed\n");
            return 7;
        }
        before = atomic_load(&deliveries);
        sleepMs(kAfterUnloadMs);
        /* Without Kvex_UnInitSDK the library stays in the process and its
         * views go on: deliveries after the unload show that its threads
         * ran all along (the case that must not crash). */
        printf("unload-host: unloaded; %d deliveries since\n", atomic_load(&deliveries) - before);
        if (atomic_load(&deliveries) == before)
            return 8;
    }
    printf("unload-host: returning from main\n");
    return 0;
}
