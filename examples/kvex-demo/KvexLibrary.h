// The KvexOnvif library, loaded at run time by file name, and the exports
// the demo uses, looked up by name: what a video-management application does.
#ifndef KVEX_DEMO_KVEX_LIBRARY_H
#define KVEX_DEMO_KVEX_LIBRARY_H

#include <string>

#include "KvexOnvif.h"

namespace demo {

// The library's file name on this platform: what --library defaults to.
const char *defaultLibraryName();

class KvexLibrary {
public:
    KvexLibrary() = default;
    ~KvexLibrary();
    KvexLibrary(const KvexLibrary &) = delete;
    KvexLibrary &operator=(const KvexLibrary &) = delete;

    // Loads the file and finds every export below; false with *error set
    // (and nothing loaded) when the file or an export is missing.
    bool load(const std::string &file, std::string *error);

    bool(KVEX_CDECL *InitSDK)(int32_t) = nullptr;
    void(KVEX_CDECL *UnInitSDK)(void) = nullptr;
    void(KVEX_CDECL *SetMessageCallback)(int32_t, KvexMessageCallback, uintptr_t) = nullptr;
    int32_t(KVEX_CDECL *LoginDevice)(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                     LoginOutputRecord *, uintptr_t) = nullptr;
    int32_t(KVEX_CDECL *Logout)(int32_t) = nullptr;
    int32_t(KVEX_CDECL *StartRealPlay)(int32_t, int32_t, int32_t, uintptr_t,
                                       KvexStreamDataCallback, uintptr_t, uintptr_t) = nullptr;
    int32_t(KVEX_CDECL *StopRealPlay)(int32_t, uintptr_t, uintptr_t) = nullptr;
    bool(KVEX_CDECL *SendPtzCtrl)(int32_t, int32_t, int32_t, const PtzCtrlParam *, uintptr_t,
                                  int32_t, uint8_t) = nullptr;
    bool(KVEX_CDECL *SearchDevice)(DeviceSearchInfo *, int32_t *, int32_t) = nullptr;
    bool(KVEX_CDECL *SynDeviceTime)(int32_t) = nullptr;

private:
    void *handle_ = nullptr;
};

}  // namespace demo

#endif
