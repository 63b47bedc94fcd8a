// Which OnvifSDK the loaded KvexOnvif uses: found by its file name among the
// modules of the process (the library imports it by that name), then told
// apart by what only the project's own builds export. Main thread, after
// the library is loaded.
#ifndef KVEX_DEMO_ONVIF_SDK_INFO_H
#define KVEX_DEMO_ONVIF_SDK_INFO_H

#include <string>

namespace demo {

enum class OnvifSdkKind {
    None,     // no module of that name: the library does not use one
    StandIn,  // the project's stand-in (it exports OnvifStandIn_Reset)
    Open,     // the project's open OnvifSDK (it exports OnvifOpen_Version)
    Other,    // neither: the vendor's library, or another
};

struct OnvifSdkInfo {
    OnvifSdkKind kind = OnvifSdkKind::None;
    std::string path;     // the file it was loaded from, "" for None
    std::string version;  // the open OnvifSDK's version text, else ""
};

OnvifSdkInfo findLoadedOnvifSdk();

// "stand-in", "open", "other" (and "none"): the --json report's words.
const char *onvifSdkKindWord(OnvifSdkKind kind);

// The line that names it: "OnvifSDK: /path/libOnvifSDK.so (the project's stand-in: ...)".
std::string onvifSdkLine(const OnvifSdkInfo &info);

// --onvifsdk: loads `file` before the library, so that the library's import
// of OnvifSDK binds to it (a module of that name is loaded already). The
// module stays loaded until the process ends. False with *error set.
bool preloadOnvifSdk(const std::string &file, std::string *error);

}  // namespace demo

#endif
