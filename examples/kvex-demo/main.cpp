// kvex-demo: a host program that drives cameras through the KvexOnvif
// library as a video-management application does, loading the library and
// its exports by name at run time.
#include <chrono>
#include <cstdio>
#include <thread>

#include "Callbacks.h"
#include "DemoState.h"
#include "Devices.h"
#include "ExitStatus.h"
#include "KvexLibrary.h"
#include "Options.h"
#include "Outages.h"
#include "ReopenSchedule.h"
#include "Search.h"
#include "StatusDisplay.h"
#include "Summary.h"
#include "Terminal.h"

using namespace demo;

namespace {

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

// Shuts the library down before any view was opened.
int endEarly(const KvexLibrary &library, int status) {
    if (interrupted()) {
        std::printf("Interrupted; shutting down\n");
        status = kExitInterrupted;
    }
    library.UnInitSDK();
    std::printf("Kvex_UnInitSDK returned\n");
    std::fflush(stdout);
    return status;
}

void printOutages(OutageLog &outages, Demo &demo, StatusDisplay &display) {
    for (const Message &message : outages.update(demo))
        display.say(message.line, message.ms);
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, &options, &error)) {
        printError((error + "\n\n" + usageText()).c_str());
        return kExitUsage;
    }
    if (options.help || options.version) {
        std::printf("%s\n", options.help ? usageText() : versionText());
        return kExitOk;
    }
    catchInterrupt();
    // In place on a terminal whose size can be read; plain lines otherwise.
    const bool terminal = !options.plain && stdoutIsTerminal() && terminalSize().columns > 0;

    KvexLibrary library;
    if (!library.load(options.library, &error)) {
        printError(error.c_str());
        return kExitLibrary;
    }
    std::printf("Loaded %s (times below: seconds since Kvex_InitSDK)\n", options.library.c_str());
    Demo demo;
    startClock();
    if (!library.InitSDK(0)) {
        printError("Kvex_InitSDK failed: the ONVIF client library did not initialise (the "
                   "stand-in fails it when its ONVIF_STANDIN_CONFIG file cannot be read or "
                   "parsed; its message above says why)");
        library.UnInitSDK();
        return kExitInit;
    }
    std::printf("Kvex_InitSDK: ok\n");
    registerMessageCallbacks(library, &demo);

    std::vector<FoundDevice> found;
    if (searchNetwork(library, terminal, &found) && !interrupted())
        printDeviceTable(found);
    if (interrupted())
        return endEarly(library, kExitInterrupted);
    if (!chooseCameras(options, found, &demo, &error)) {
        printError(error.c_str());
        return endEarly(library, kExitUsage);
    }
    if (logIn(library, demo) == 0) {
        if (!interrupted())
            std::printf("No camera logged in; shutting down\n");
        return endEarly(library, kExitNoLogin);
    }
    openViews(library, demo);

    StatusDisplay display(demo, terminal, options.durationS);
    OutageLog outages;
    const int64_t startMs = msSinceStart();
    if (!interrupted())
        display.say("Views open; the library reopens a stream that breaks because its camera "
                    "went away (" + reopenScheduleText() + ")");
    const auto durationMs = static_cast<int64_t>(options.durationS * 1000.0);
    bool exercised = false;     // PTZ and time sync were started
    bool exerciseDone = false;  // and ran to the end
    while (!interrupted()) {
        std::this_thread::sleep_for(kTick);
        if (msSinceStart() - startMs >= durationMs)
            break;
        printOutages(outages, demo, display);
        if (!exercised && msSinceStart() - startMs >= kPtzAfterMs) {
            exercised = true;
            exerciseDone = exercisePtzAndClock(library, demo, display);
        }
        display.tick();
    }
    printOutages(outages, demo, display);
    display.close();
    const int64_t endMs = msSinceStart();
    if (interrupted())
        std::printf("Interrupted at %.1f s; shutting down\n", static_cast<double>(endMs) / 1000.0);
    shutDown(library, demo);
    return printSummary(demo, outages,
                        RunFacts{startMs, endMs, interrupted(), exerciseDone, kPtzAfterMs});
}
