#include "Summary.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "Options.h"
#include "ReopenSchedule.h"

namespace demo {

namespace {
constexpr auto kMinJudgedMs = static_cast<int64_t>(kMinDurationS * 1000.0);

// The verdict on one view; starts with "FAULT: " for a fault.
std::string verdictOf(const View &view, const OutageLog &outages, const RunFacts &run) {
    const Camera &camera = *view.camera;
    if (view.lateCallbacks.load() > 0)
        return "FAULT: callbacks after the view was stopped";
    if (view.badFrames.load() > 0)
        return "FAULT: malformed frames (stand-in frames, then others)";
    const std::string raw =
        view.format.load() == static_cast<int>(FrameFormat::Raw)
            ? " (frames without the stand-in's header: gaps and clock not known)"
            : "";
    const int64_t down = camera.downAtMs.load();
    const int64_t back = camera.backAtMs.load();
    if (down >= 0 && down > back)
        return "camera away since " + secondsText(down) + ": not judged";
    if (const Outage *outage = outages.latest(&camera)) {
        const auto it = std::find(outage->views.begin(), outage->views.end(), &view);
        const int64_t resume =
            it == outage->views.end() ? -1 : outage->resumeMs[static_cast<size_t>(it - outage->views.begin())];
        if (resume >= 0)
            return "ok, resumed " + secondsText(resume) + " after its camera came back" + raw;
        if (run.endMs - outage->backMs < resumeGraceMs())
            return "camera back only " + secondsText(run.endMs - outage->backMs) +
                   " before the end: resumption not judged";
        return "FAULT: nothing received in the " + secondsText(run.endMs - outage->backMs) +
               " after its camera came back";
    }
    if (view.frames.load() == 0) {
        if (run.endMs - run.startMs < kMinJudgedMs)
            return "nothing yet after " + secondsText(run.endMs - run.startMs) + ": too short to judge";
        return "FAULT: nothing received";
    }
    return "ok" + raw;
}
}  // namespace

int printSummary(Demo &demo, const OutageLog &outages, const RunFacts &run) {
    std::vector<std::string> faults;
    std::printf("\nSummary after %s of live view (%s since Kvex_InitSDK)%s\n",
                secondsText(run.endMs - run.startMs).c_str(), secondsText(run.endMs).c_str(),
                run.interrupted ? ", interrupted" : "");
    for (auto &view : demo.views) {
        const Camera &camera = *view->camera;
        const std::string verdict = verdictOf(*view, outages, run);
        if (verdict.rfind("FAULT: ", 0) == 0)
            faults.push_back("view " + std::to_string(view->number) + ": " + verdict.substr(7));
        const bool raw = view->format.load() == static_cast<int>(FrameFormat::Raw);
        std::printf("  view %d cam%d/ch%d: frames=%llu gaps=%s reconnects=%llu bad=%llu "
                    "late=%llu  %s\n",
                    view->number, camera.number, view->channel,
                    static_cast<unsigned long long>(view->frames.load()),
                    raw ? "-" : std::to_string(view->gaps.load()).c_str(),
                    static_cast<unsigned long long>(view->reconnects.load()),
                    static_cast<unsigned long long>(view->badFrames.load()),
                    static_cast<unsigned long long>(view->lateCallbacks.load()), verdict.c_str());
    }
    uint64_t raised = 0, cleared = 0;
    for (auto &camera : demo.cameras) {
        std::lock_guard<std::mutex> lock(camera->alarmMutex);
        raised += camera->raised;
        cleared += camera->cleared;
        if (camera->login.load() == 0) {
            std::printf("  cam%d %s (%s:%d): %s\n", camera->number, camera->name.c_str(),
                        camera->address.c_str(), camera->port,
                        camera->loginTried ? "login failed" : "not logged in (interrupted)");
            continue;
        }
        std::printf("  cam%d %s: alarms raised=%llu cleared=%llu outages=%llu\n",
                    camera->number, camera->name.c_str(),
                    static_cast<unsigned long long>(camera->raised),
                    static_cast<unsigned long long>(camera->cleared),
                    static_cast<unsigned long long>(camera->outages.load()));
    }
    for (const std::string &line : outages.unfinished())
        std::printf("  %s\n", line.c_str());
    const std::vector<int64_t> resumes = outages.resumeTimes();
    if (outages.count() > 0) {
        const size_t missing = outages.notResumed();
        std::printf("  resume after connection back: %u view%s over %u outage%s",
                    static_cast<unsigned>(resumes.size()), resumes.size() == 1 ? "" : "s",
                    static_cast<unsigned>(outages.count()), outages.count() == 1 ? "" : "s");
        if (!resumes.empty())
            std::printf(", median %.2f s, worst %.2f s", median(resumes) / 1000.0,
                        static_cast<double>(*std::max_element(resumes.begin(), resumes.end())) /
                            1000.0);
        if (missing > 0)
            std::printf(", %u view%s without a frame since", static_cast<unsigned>(missing),
                        missing == 1 ? "" : "s");
        std::printf("\n");
    }
    if (!run.exercised)
        std::printf("  PTZ and time sync: not run (they start %s into the run; %s)\n",
                    secondsText(run.exerciseAtMs).c_str(),
                    run.interrupted ? "interrupted before they were done"
                                    : ("it lasted " + secondsText(run.endMs - run.startMs)).c_str());
    const uint64_t lateMessages = demo.lateMessages.load();
    if (lateMessages > 0)
        faults.push_back(std::to_string(lateMessages) + " callbacks after Kvex_UnInitSDK");
    std::printf("  alarms raised=%llu cleared=%llu, stream exceptions=%llu, "
                "late message callbacks=%llu\n",
                static_cast<unsigned long long>(raised), static_cast<unsigned long long>(cleared),
                static_cast<unsigned long long>(demo.streamExceptions.load()),
                static_cast<unsigned long long>(lateMessages));
    for (const std::string &fault : faults)
        std::printf("  fault: %s\n", fault.c_str());
    if (run.interrupted) {
        std::printf("Result: INTERRUPTED%s\n",
                    faults.empty() ? "" : (" (" + std::to_string(faults.size()) + " fault" +
                                           (faults.size() == 1 ? "" : "s") + " seen)")
                                              .c_str());
        return kExitInterrupted;
    }
    if (faults.empty()) {
        std::printf("Result: OK\n");
        return kExitOk;
    }
    std::printf("Result: FAILED (%u fault%s)\n", static_cast<unsigned>(faults.size()),
                faults.size() == 1 ? "" : "s");
    return kExitFault;
}

}  // namespace demo
