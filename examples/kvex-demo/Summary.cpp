/*
 * Turns what the callbacks stored during a run into a verdict, an exit status and the closing
 * report. judgeRun gives each view one text, and the prefix "FAULT: " on that text is what marks
 * it as a fault; these join the camera and library faults in one list, which helps decide the
 * result. printSummary then prints that verdict beside counters it reads again from Demo and the
 * outage log, so judgeRun has to come first, and both need the same run and outages. Alarm counts
 * are read under each camera's alarmMutex.
 */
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
    // The first check that matches decides. These two come before any look at the camera's state,
    // so they are faults even while the camera is away or only just back.
    if (view.lateCallbacks.load() > 0)
        return "FAULT: callbacks after the view was stopped";
    if (view.badFrames.load() > 0)
        return "FAULT: malformed frames (stand-in frames, then others)";
    // Added to the "ok" texts only; it tells the reader that such a verdict says nothing about
    // gaps or the clock.
    const std::string raw =
        view.format.load() == static_cast<int>(FrameFormat::Raw)
            ? " (frames without the stand-in's header: gaps and clock not known)"
            : "";
    const int64_t down = camera.downAtMs.load();
    const int64_t back = camera.backAtMs.load();
    // The later of the two notices tells where the camera is now: down at 12000 and back at 8000
    // means away, the reverse means it returned. Equal times count as back, and a negative down
    // time as no loss.
    if (down >= 0 && down > back)
        return "camera away since " + secondsText(down) + ": not judged";
    // Only the latest outage is judged. Each path in this branch returns, so the frame count
    // further down matters only for a camera without a recorded outage.
    if (const Outage *outage = outages.latest(&camera)) {
        const auto it = std::find(outage->views.begin(), outage->views.end(), &view);
        // A view that the outage does not list is treated like one that has not resumed.
        const int64_t resume =
            it == outage->views.end() ? kNotResumed
                                      : outage->resumeMs[static_cast<size_t>(it - outage->views.begin())];
        if (resume != kNotResumed)
            return "ok, " + resumeText(resume) + raw;
        // The grace is the longest wait, 500 ms, plus the 3000 ms allowance, so 3500 ms. A camera
        // back at 17000 in a run ending at 20000 had 3000 ms and is not judged; back at 16000 it
        // had 4000 ms, and silence is a fault.
        if (run.endMs - outage->backMs < resumeGraceMs())
            return "camera back only " + secondsText(run.endMs - outage->backMs) +
                   " before the end: resumption not judged";
        return "FAULT: nothing received in the " + secondsText(run.endMs - outage->backMs) +
               " after its camera came back";
    }
    if (view.frames.load() == 0) {
        // A run of exactly 1000 ms is already judged; at 800 ms a view without frames is merely
        // reported.
        if (run.endMs - run.startMs < kMinJudgedMs)
            return "nothing yet after " + secondsText(run.endMs - run.startMs) + ": too short to judge";
        return "FAULT: nothing received";
    }
    return "ok" + raw;
}
// Searching backwards from position 0 can match only at the very start, so the same words later in
// a text do not count.
bool isFault(const std::string &verdict) { return verdict.rfind("FAULT: ", 0) == 0; }

}  // namespace

RunVerdict judgeRun(Demo &demo, const OutageLog &outages, const RunFacts &run) {
    RunVerdict verdict;
    for (auto &view : demo.views) {
        const std::string text = verdictOf(*view, outages, run);
        // Keeps a plain pointer to the view, so demo.views must still hold it when the summary is
        // printed.
        verdict.views.push_back(ViewVerdict{view.get(), text, isFault(text)});
        // The 7 is the length of "FAULT: " and must change with that prefix; the entry then reads
        // like "view 2: nothing received".
        if (isFault(text))
            verdict.faults.push_back("view " + std::to_string(view->number) + ": " + text.substr(7));
    }
    uint64_t alarms = 0;
    for (auto &camera : demo.cameras) {
        {
            std::lock_guard<std::mutex> lock(camera->alarmMutex);
            alarms += camera->raised + camera->cleared;
        }
        // A failed login is a fault only if it was tried and the operator named the camera.
        // Skipping the rest keeps such a camera from also being blamed for having no view.
        if (camera->login.load() == 0) {
            // Asked for by the operator, so not just a camera the search found.
            if (camera->loginTried && !camera->namedBy.empty())
                verdict.faults.push_back(cameraLabel(*camera) + " (" + camera->address + ":" +
                                         std::to_string(camera->port) +
                                         "): login failed, and it was named with " +
                                         camera->namedBy);
            continue;
        }
        bool opened = false;
        for (auto &view : demo.views)
            opened = opened || view->camera == camera.get();
        if (!opened)
            verdict.faults.push_back(cameraLabel(*camera) + ": no live view could be opened");
    }
    // Read once, so that the test and the number in the text agree even if another callback
    // arrives in between.
    const uint64_t lateMessages = demo.lateMessages.load();
    if (lateMessages > 0)
        verdict.faults.push_back(std::to_string(lateMessages) + " callbacks after Kvex_UnInitSDK");

    // What the library did not do: a failed search, and no device event
    // in a run long enough for one (the stand-in's default network raises
    // its first alarm within 2 s).
    std::vector<std::string> what;
    // A failure with a known reason is not held against the library; printSummary has its own line
    // for the multicast case.
    if (demo.searchFailed && demo.searchFailure.empty()) {
        verdict.unsupported.push_back("search");
        what.push_back("device search (Kvex_SearchDevice failed; cameras are named by their address)");
    }
    constexpr int64_t kEventsJudgedAfterMs = 5000;
    // One alarm raised or cleared on any camera is enough to count events as supported. Entries in
    // this list are not faults, so the result can still be OK.
    if (alarms == 0 && run.endMs - run.startMs >= kEventsJudgedAfterMs) {
        verdict.unsupported.push_back("events");
        what.push_back("device events (no alarm in " + secondsText(run.endMs - run.startMs) +
                       " of live view)");
    }
    for (const std::string &item : what)
        verdict.unsupportedText += (verdict.unsupportedText.empty() ? "" : ", ") + item;

    // The order matters: an interrupted run keeps its own status even with faults listed, and a
    // run without views must be caught before the empty fault list would make it OK.
    if (run.interrupted) {
        verdict.result = "INTERRUPTED";
        verdict.status = kExitInterrupted;
    } else if (demo.views.empty()) {
        verdict.result = "NO_VIEWS";
        verdict.status = kExitNoViews;
    } else if (verdict.faults.empty()) {
        verdict.result = "OK";
        verdict.status = kExitOk;
    } else {
        verdict.result = "FAILED";
        verdict.status = kExitFault;
    }
    return verdict;
}

void printSummary(Demo &demo, const OutageLog &outages, const RunFacts &run,
                  const RunVerdict &verdict) {
    std::printf("\nSummary after %s of live view (%s since Kvex_InitSDK)%s\n",
                secondsText(run.endMs - run.startMs).c_str(), secondsText(run.endMs).c_str(),
                run.interrupted ? ", interrupted" : "");
    for (const ViewVerdict &judged : verdict.views) {
        const View &view = *judged.view;
        const Camera &camera = *view.camera;
        const bool raw = view.format.load() == static_cast<int>(FrameFormat::Raw);
        // The temporary string made for the gaps lives until the whole printf call ends, so its
        // c_str() stays valid there.
        std::printf("  view %d cam%d/ch%d: frames=%llu gaps=%s reconnects=%llu bad=%llu "
                    "late=%llu  %s\n",
                    view.number, camera.number, view.channel,
                    static_cast<unsigned long long>(view.frames.load()),
                    raw ? "-" : std::to_string(view.gaps.load()).c_str(),
                    static_cast<unsigned long long>(view.reconnects.load()),
                    static_cast<unsigned long long>(view.badFrames.load()),
                    static_cast<unsigned long long>(view.lateCallbacks.load()), judged.text.c_str());
    }
    uint64_t raised = 0, cleared = 0;
    for (auto &camera : demo.cameras) {
        // Held for the rest of this pass, so the totals and the camera's printed line show the
        // same counts.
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
        // Counts resume times, not distinct views: one view that came back after two outages adds
        // two.
        std::printf("  resume after connection back: %u view%s over %u outage%s",
                    static_cast<unsigned>(resumes.size()), resumes.size() == 1 ? "" : "s",
                    static_cast<unsigned>(outages.count()), outages.count() == 1 ? "" : "s");
        // With no times there is no largest element to dereference. For 400, 600 and 2000 ms this
        // prints median 0.60 s and worst 2.00 s; times can be negative, and worst is simply the
        // largest.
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
    std::printf("  alarms raised=%llu cleared=%llu, stream exceptions=%llu, "
                "late message callbacks=%llu\n",
                static_cast<unsigned long long>(raised), static_cast<unsigned long long>(cleared),
                static_cast<unsigned long long>(demo.streamExceptions.load()),
                static_cast<unsigned long long>(demo.lateMessages.load()));
    if (demo.searchFailure == "no_multicast_interface")
        std::printf("  search: failed, no network interface here can multicast\n");
    if (!verdict.unsupportedText.empty())
        std::printf("  not supported by the loaded library, as this run saw it: %s\n",
                    verdict.unsupportedText.c_str());
    for (const std::string &fault : verdict.faults)
        std::printf("  fault: %s\n", fault.c_str());
    const size_t faults = verdict.faults.size();
    const std::string seen =
        faults == 0 ? ""
                    : " (" + std::to_string(faults) + " fault" + (faults == 1 ? "" : "s") + " seen)";
    // These names must match the ones judgeRun sets; any other result falls through to the last
    // branch and prints as FAILED.
    if (verdict.result == "INTERRUPTED")
        std::printf("Result: INTERRUPTED%s\n", seen.c_str());
    else if (verdict.result == "NO_VIEWS")
        std::printf("Result: FAILED: no live view could be opened%s\n", seen.c_str());
    else if (verdict.result == "OK")
        std::printf("Result: OK\n");
    else
        std::printf("Result: FAILED (%u fault%s)\n", static_cast<unsigned>(faults),
                    faults == 1 ? "" : "s");
}

}  // namespace demo
