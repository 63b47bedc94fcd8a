// kvex-demo: a host program that drives cameras through the KvexOnvif
// library as a video-management application does, loading the library and
// its exports by name at run time.
#include <chrono>
#include <cstdio>
#include <thread>

#include "Callbacks.h"
#include "DemoState.h"
#include "Devices.h"
#include "KvexLibrary.h"
#include "Options.h"
#include "Search.h"
#include "StatusDisplay.h"
#include "Summary.h"
#include "Terminal.h"

using namespace demo;

namespace {

constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;
constexpr int kExitLibrary = 3;
constexpr int kExitNoLogin = 4;

constexpr int64_t kPtzAfterMs = 2000;  // after the views are opened
constexpr auto kTick = std::chrono::milliseconds(100);
// After Kvex_UnInitSDK: how long the demo keeps watching for late callbacks.
constexpr auto kAfterShutdown = std::chrono::milliseconds(300);

void shutDown(const KvexLibrary &library, Demo &demo) {
    closeViews(library, demo);
    std::printf("Stopped %u live views\n", static_cast<unsigned>(demo.views.size()));
    logOut(library, demo);
    std::printf("Logged out\n");
    library.UnInitSDK();
    demo.libraryDown.store(true);
    std::printf("Kvex_UnInitSDK returned\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(kAfterShutdown);
}

}  // namespace

int main(int argc, char **argv) {
    msSinceStart();
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "kvex-demo: %s\n\n%s", error.c_str(), usageText());
        return kExitUsage;
    }
    if (options.help) {
        std::printf("%s", usageText());
        return 0;
    }
    catchInterrupt();
    const bool terminal = !options.plain && stdoutIsTerminal();

    KvexLibrary library;
    if (!library.load(options.library, &error)) {
        std::fprintf(stderr, "kvex-demo: %s\n", error.c_str());
        return kExitLibrary;
    }
    std::printf("Loaded %s\n", options.library.c_str());
    Demo demo;
    const bool initialised = library.InitSDK(0);
    std::printf("Kvex_InitSDK: %s\n", initialised ? "ok" : "FAILED (carrying on)");
    registerMessageCallbacks(library, &demo);

    std::vector<FoundDevice> found;
    if (searchNetwork(library, terminal, &found))
        printDeviceTable(found);
    if (!chooseCameras(options, found, &demo, &error)) {
        std::fprintf(stderr, "kvex-demo: %s\n", error.c_str());
        library.UnInitSDK();
        return kExitUsage;
    }
    if (logIn(library, demo) == 0) {
        std::printf("No camera logged in; shutting down\n");
        library.UnInitSDK();
        return kExitNoLogin;
    }
    openViews(library, demo);

    StatusDisplay display(demo, terminal, options.durationS);
    const int64_t startMs = msSinceStart();
    const auto durationMs = static_cast<int64_t>(options.durationS * 1000.0);
    bool exercised = false;
    while (msSinceStart() - startMs < durationMs && !interrupted()) {
        std::this_thread::sleep_for(kTick);
        noteReturns(demo);
        if (!exercised && msSinceStart() - startMs >= kPtzAfterMs) {
            exercisePtzAndClock(library, demo, display);
            exercised = true;
        }
        display.tick();
    }
    noteReturns(demo);
    display.close();
    if (interrupted())
        std::printf("Interrupted\n");
    const int64_t endMs = msSinceStart();
    shutDown(library, demo);
    const int status = printSummary(demo, startMs, endMs);
    return status == 0 ? 0 : kExitFault;
}
