// The demo's exit statuses; --help lists them (Options.cpp).
#ifndef KVEX_DEMO_EXIT_STATUS_H
#define KVEX_DEMO_EXIT_STATUS_H

namespace demo {

constexpr int kExitOk = 0;
constexpr int kExitFault = 1;        // a view or callback misbehaved
constexpr int kExitUsage = 2;        // bad command line
constexpr int kExitLibrary = 3;      // the library could not be loaded
constexpr int kExitNoLogin = 4;      // no camera could be logged in to
constexpr int kExitInit = 5;         // Kvex_InitSDK failed (stand-in: bad ONVIF_STANDIN_CONFIG)
constexpr int kExitNoViews = 6;      // logged in, but no live view could be opened
constexpr int kExitInterrupted = 130;  // Ctrl-C (128 + SIGINT, as shells report it)

}  // namespace demo

#endif
