// kvex-demo: a host program that drives cameras through the KvexOnvif
// library as a video-management application does, loading the library and
// its exports by name at run time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Callbacks.h"
#include "DemoState.h"
#include "Devices.h"
#include "ExitStatus.h"
#include "Interfaces.h"
#include "JsonReport.h"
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

// The --json report, when one was asked for; a file that cannot be written
// is reported, and the exit status stays the run's.
void reportJson(const Options &options, const std::string &object) {
    std::string error;
    if (!options.jsonFile.empty() && !writeJsonReport(options.jsonFile, object, &error))
        printError(error.c_str());
}

// The "Result:" line of a run that ended before its views were judged.
void printEarlyResult(const EarlyEnd &early) {
    if (early.result == "INTERRUPTED")
        std::printf("Result: INTERRUPTED\n");
    else if (early.result == "NO_LIBRARY")
        std::printf("Result: FAILED: the library could not be loaded\n");
    else if (early.result == "INIT_FAILED")
        std::printf("Result: FAILED: Kvex_InitSDK failed\n");
    else if (early.result == "NO_LOGIN")
        std::printf("Result: FAILED: no camera could be logged in to\n");
    else
        std::printf("Result: FAILED: bad command line\n");
    std::fflush(stdout);
}

// Ends a run that stopped before its views were judged: its "Result:" line,
// the --json report with its result, then the status.
int endReport(const Options &options, const Demo &demo, EarlyEnd early) {
    if (interrupted() && early.status != kExitLibrary) {
        early.result = "INTERRUPTED";
        early.status = kExitInterrupted;
    }
    printEarlyResult(early);
    reportJson(options, jsonReport(demo, nullptr, nullptr, nullptr, &early));
    return early.status;
}

// Shuts the library down before any view was opened.
int endEarly(const KvexLibrary &library, const Options &options, const Demo &demo,
             const EarlyEnd &early) {
    if (interrupted())
        std::printf("Interrupted; shutting down\n");
    library.UnInitSDK();
    std::printf("Kvex_UnInitSDK returned\n");
    std::fflush(stdout);
    return endReport(options, demo, early);
}

// Prints the callbacks' queued lines and the outages' lines in the order of
// their times (a notice before the outage line that refers to it).
void printMessages(OutageLog &outages, Demo &demo, StatusDisplay &display) {
    std::deque<Message> queued = demo.messages.take();
    std::vector<Message> lines(queued.begin(), queued.end());
    for (Message &message : outages.update(demo))
        lines.push_back(std::move(message));
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Message &a, const Message &b) { return a.ms < b.ms; });
    for (const Message &message : lines)
        display.say(message.line, message.ms);
}

// Why the library did not load, and, for a bare file name (the default),
// how the simulator's folder is meant to be started.
void explainLoadFailure(const Options &options, const std::string &error) {
    printError(error.c_str());
    if (options.library.find_first_of("/\\") != std::string::npos)
        return;
#if defined(_WIN32)
    printError("the library or a DLL it needs (Qt5CoreKvex.dll, OnvifSDK.dll) is not on the "
               "search path: in the simulator folder start run-demo.cmd, which puts ..\\bin "
               "on PATH; elsewhere put the DLLs beside kvex-demo.exe or pass --library PATH");
#else
    printError("the library or one it needs (libOnvifSDK.so, Qt 5.15's libQt5Core.so.5) is not "
               "on the search path: in the simulator folder start run-demo.sh, which puts "
               "../lib/kvex on LD_LIBRARY_PATH; elsewhere pass --library PATH");
#endif
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, std::getenv(kPasswordVariable), &options, &error)) {
        printError(error.c_str());
        printError("'kvex-demo --help' lists the options");
        return kExitUsage;
    }
    if (options.help || options.version) {
        std::printf("%s\n", options.help ? usageText() : versionText());
        return kExitOk;
    }
    catchInterrupt();
    // In place on a terminal whose size can be read; plain lines otherwise.
    const bool terminal = !options.plain && stdoutIsTerminal() && terminalSize().columns > 0;

    Demo demo;
    demo.libraryFile = options.library;
    KvexLibrary library;
    if (!options.onvifSdk.empty() && !preloadOnvifSdk(options.onvifSdk, &error)) {
        printError(error.c_str());
        return endReport(options, demo, EarlyEnd{"NO_LIBRARY", kExitLibrary, error});
    }
    if (!library.load(options.library, &error)) {
        explainLoadFailure(options, error);
        return endReport(options, demo, EarlyEnd{"NO_LIBRARY", kExitLibrary, error});
    }
    demo.onvifSdk = findLoadedOnvifSdk();
    std::printf("Loaded %s (times below: seconds since Kvex_InitSDK)\n", options.library.c_str());
    std::printf("%s\n", onvifSdkLine(demo.onvifSdk).c_str());
    startClock();
    if (!library.InitSDK(0)) {
        printError("Kvex_InitSDK failed: the ONVIF client library did not initialise (the "
                   "stand-in fails it when its ONVIF_STANDIN_CONFIG file cannot be read or "
                   "parsed; its message above says why)");
        library.UnInitSDK();
        return endReport(options, demo,
                         EarlyEnd{"INIT_FAILED", kExitInit, "Kvex_InitSDK returned false"});
    }
    std::printf("Kvex_InitSDK: ok\n");
    registerMessageCallbacks(library, &demo);

    std::vector<FoundDevice> found;
    demo.searched = !options.noSearch;
    if (options.noSearch) {
        std::printf("No search (--no-search): only the --login cameras are used, named by "
                    "their address\n");
    } else if (searchNetwork(library, terminal, &found)) {
        demo.devicesFound = static_cast<int>(found.size());
        if (!interrupted())
            printDeviceTable(found);
    } else if (!interrupted()) {
        demo.searchFailed = true;
        if (multicastInterfaces() == MulticastInterfaces::None) {
            demo.searchFailure = "no_multicast_interface";
            std::printf("The search failed: no network interface here is up and can multicast, "
                        "which the search needs; only the --login cameras are used, named by "
                        "their address\n");
        } else {
            std::printf("The loaded library does not support device search (Kvex_SearchDevice "
                        "failed): only the --login cameras are used, named by their address\n");
        }
    }
    if (interrupted())
        return endEarly(library, options, demo,
                        EarlyEnd{"INTERRUPTED", kExitInterrupted, "interrupted during the search"});
    if (!chooseCameras(options, found, &demo, &error)) {
        printError(error.c_str());
        return endEarly(library, options, demo, EarlyEnd{"BAD_COMMAND_LINE", kExitUsage, error});
    }
    if (logIn(library, demo) == 0) {
        if (!interrupted())
            std::printf("No camera logged in; shutting down\n");
        return endEarly(library, options, demo,
                        EarlyEnd{"NO_LOGIN", kExitNoLogin, "no camera could be logged in to"});
    }
    openViews(library, demo);

    StatusDisplay display(demo, terminal, options.durationS);
    OutageLog outages;
    const int64_t startMs = msSinceStart();
    const auto durationMs = static_cast<int64_t>(options.durationS * 1000.0);
    bool exercised = false;     // PTZ and time sync were started
    bool exerciseDone = false;  // and ran to the end
    if (demo.views.empty()) {
        if (!interrupted())
            std::printf("No live view could be opened on any camera logged in to; shutting down\n");
    } else {
        if (!interrupted())
            display.say("Views open; the library reopens a stream that breaks because its camera "
                        "went away (" + reopenScheduleText() + ")");
        while (!interrupted()) {
            std::this_thread::sleep_for(kTick);
            if (msSinceStart() - startMs >= durationMs)
                break;
            printMessages(outages, demo, display);
            if (!exercised && msSinceStart() - startMs >= kPtzAfterMs) {
                exercised = true;
                exerciseDone = exercisePtzAndClock(library, demo, display);
            }
            display.tick();
        }
        printMessages(outages, demo, display);
        display.close();
    }
    const int64_t endMs = msSinceStart();
    if (interrupted())
        std::printf("Interrupted at %.1f s; shutting down\n", static_cast<double>(endMs) / 1000.0);
    shutDown(library, demo);
    const RunFacts run{startMs, endMs, interrupted(), exerciseDone, kPtzAfterMs};
    const RunVerdict verdict = judgeRun(demo, outages, run);
    printSummary(demo, outages, run, verdict);
    std::fflush(stdout);
    reportJson(options, jsonReport(demo, &run, &outages, &verdict, nullptr));
    return verdict.status;
}
