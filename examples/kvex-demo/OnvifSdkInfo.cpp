#include "OnvifSdkInfo.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#endif

namespace demo {

namespace {

constexpr char kStandInMark[] = "OnvifStandIn_Reset";
constexpr char kOpenMark[] = "OnvifOpen_Version";

// The open OnvifSDK's version text: const char *OnvifOpen_Version(void),
// caller-cleans.
#if defined(_WIN32)
using VersionFunction = const char *(__cdecl *)(void);
#else
using VersionFunction = const char *(*)(void);
#endif

OnvifSdkInfo classify(std::string path, bool standIn, VersionFunction openVersion) {
    OnvifSdkInfo info;
    info.path = std::move(path);
    if (standIn) {
        info.kind = OnvifSdkKind::StandIn;
    } else if (openVersion != nullptr) {
        info.kind = OnvifSdkKind::Open;
        const char *version = openVersion();
        info.version = version != nullptr ? version : "";
    } else {
        info.kind = OnvifSdkKind::Other;
    }
    return info;
}

}  // namespace

#if defined(_WIN32)

OnvifSdkInfo findLoadedOnvifSdk() {
    HMODULE module = GetModuleHandleA("OnvifSDK.dll");
    if (module == nullptr)
        return OnvifSdkInfo{};
    char path[MAX_PATH * 2] = "";
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    const std::string file = length > 0 && length < sizeof path ? std::string(path, length)
                                                                 : std::string("OnvifSDK.dll");
    return classify(file, GetProcAddress(module, kStandInMark) != nullptr,
                    reinterpret_cast<VersionFunction>(
                        reinterpret_cast<void (*)(void)>(GetProcAddress(module, kOpenMark))));
}

bool preloadOnvifSdk(const std::string &file, std::string *error) {
    // Its own folder first for what it imports (Qt's DLLs beside it).
    const DWORD flags = file.find_first_of("/\\") != std::string::npos ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    if (LoadLibraryExA(file.c_str(), nullptr, flags) != nullptr)
        return true;
    *error = "--onvifsdk: cannot load " + file + " (Windows error " + std::to_string(GetLastError()) + ")";
    return false;
}

#else

OnvifSdkInfo findLoadedOnvifSdk() {
    // Only a module already loaded: the library's import, by its SONAME.
    void *handle = dlopen("libOnvifSDK.so", RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr)
        return OnvifSdkInfo{};
    std::string file = "libOnvifSDK.so";
    Dl_info where{};
    void *init = dlsym(handle, "ONVIF_SDK_Init");
    if (init != nullptr && dladdr(init, &where) != 0 && where.dli_fname != nullptr) {
        char resolved[PATH_MAX];
        file = realpath(where.dli_fname, resolved) != nullptr ? resolved : where.dli_fname;
    }
    const OnvifSdkInfo info =
        classify(file, dlsym(handle, kStandInMark) != nullptr,
                 reinterpret_cast<VersionFunction>(dlsym(handle, kOpenMark)));
    dlclose(handle);
    return info;
}

bool preloadOnvifSdk(const std::string &file, std::string *error) {
    // Global, so that the library's import of libOnvifSDK.so binds to it.
    if (dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr)
        return true;
    const char *why = dlerror();
    *error = "--onvifsdk: " + std::string(why != nullptr ? why : "cannot load " + file);
    return false;
}

#endif

const char *onvifSdkKindWord(OnvifSdkKind kind) {
    switch (kind) {
    case OnvifSdkKind::StandIn:
        return "stand-in";
    case OnvifSdkKind::Open:
        return "open";
    case OnvifSdkKind::Other:
        return "other";
    case OnvifSdkKind::None:
        break;
    }
    return "none";
}

std::string onvifSdkLine(const OnvifSdkInfo &info) {
    switch (info.kind) {
    case OnvifSdkKind::StandIn:
        return "OnvifSDK: " + info.path +
               " (the project's stand-in: a virtual camera network, no real cameras)";
    case OnvifSdkKind::Open:
        return "OnvifSDK: " + info.path + " (the open OnvifSDK" +
               (info.version.empty() ? "" : " " + info.version) + ": real ONVIF and RTSP)";
    case OnvifSdkKind::Other:
        return "OnvifSDK: " + info.path +
               " (neither the stand-in nor the open OnvifSDK: the vendor's library, or another)";
    case OnvifSdkKind::None:
        break;
    }
    return "OnvifSDK: none loaded (the library does not use one)";
}

}  // namespace demo
