#include "KvexLibrary.h"

#include <type_traits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace demo {

namespace {

#if defined(_WIN32)
void *openLibrary(const std::string &file, std::string *error) {
    // A path: its folder is the first one searched for the DLLs it imports
    // (OnvifSDK.dll, Qt's), before kvex-demo's own, as a host loads it from
    // a plugin folder.
    const bool path = file.find_first_of("/\\") != std::string::npos;
    HMODULE module = LoadLibraryExA(file.c_str(), nullptr, path ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    if (module == nullptr)
        *error = "cannot load " + file + " (Windows error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void *>(module);
}
void closeLibrary(void *handle) { FreeLibrary(reinterpret_cast<HMODULE>(handle)); }
// Through void (*)(void), the one function type every other converts from.
using AnyFunction = void (*)(void);
AnyFunction findExport(void *handle, const char *name) {
    return reinterpret_cast<AnyFunction>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
}
#else
// The folder of the running program, with a trailing '/', or "".
std::string programFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    const std::string program(path, static_cast<size_t>(length));
    return program.substr(0, program.rfind('/') + 1);
}

// As Windows does for a bare file name: beside the program first, then
// wherever the dynamic loader looks.
void *openLibrary(const std::string &file, std::string *error) {
    void *handle = nullptr;
    if (file.find('/') == std::string::npos) {
        const std::string folder = programFolder();
        if (!folder.empty())
            handle = dlopen((folder + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (handle == nullptr)
        handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        *error = why != nullptr ? why : "cannot load " + file;
    }
    return handle;
}
void closeLibrary(void *handle) { dlclose(handle); }
using AnyFunction = void (*)(void);
AnyFunction findExport(void *handle, const char *name) {
    return reinterpret_cast<AnyFunction>(dlsym(handle, name));
}
#endif

}  // namespace

const char *defaultLibraryName() {
#if defined(_WIN32)
    return "KvexOnvif.dll";
#else
    return "libKvexOnvif.so";
#endif
}

KvexLibrary::~KvexLibrary() {
    if (handle_ != nullptr)
        closeLibrary(handle_);
}

bool KvexLibrary::load(const std::string &file, std::string *error) {
    void *handle = openLibrary(file, error);
    if (handle == nullptr)
        return false;
    bool complete = true;
    auto bind = [&](auto &slot, const char *name) {
        const AnyFunction function = findExport(handle, name);
        if (function == nullptr) {
            if (complete)
                *error = file + " has no export " + name;
            complete = false;
            return;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(function);
    };
    bind(InitSDK, "Kvex_InitSDK");
    bind(UnInitSDK, "Kvex_UnInitSDK");
    bind(SetMessageCallback, "Kvex_SetMessageCallback");
    bind(LoginDevice, "Kvex_LoginDevice");
    bind(Logout, "Kvex_Logout");
    bind(StartRealPlay, "Kvex_StartRealPlay");
    bind(StopRealPlay, "Kvex_StopRealPlay");
    bind(SendPtzCtrl, "Kvex_SendPtzCtrl");
    bind(SearchDevice, "Kvex_SearchDevice");
    bind(SynDeviceTime, "Kvex_SynDeviceTime");
    if (!complete) {
        closeLibrary(handle);
        return false;
    }
    handle_ = handle;
    return true;
}

}  // namespace demo
