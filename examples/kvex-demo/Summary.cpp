#include "Summary.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace demo {

namespace {
std::string seconds(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

std::map<const Camera *, int64_t> &notedBacks() {
    static std::map<const Camera *, int64_t> noted;  // main thread only
    return noted;
}
}  // namespace

void noteReturns(Demo &demo) {
    for (auto &camera : demo.cameras) {
        const int64_t back = camera->backAtMs.load();
        if (back < 0 || notedBacks()[camera.get()] == back)
            continue;
        notedBacks()[camera.get()] = back;
        for (auto &view : demo.views) {
            if (view->camera == camera.get())
                view->framesAtBack = static_cast<int64_t>(view->frames.load());
        }
    }
}

int printSummary(Demo &demo, int64_t startMs, int64_t endMs) {
    std::vector<std::string> faults;
    std::printf("\nSummary after %s\n", seconds(endMs - startMs).c_str());
    for (auto &view : demo.views) {
        const Camera &camera = *view->camera;
        const uint64_t frames = view->frames.load();
        const uint64_t late = view->lateCallbacks.load();
        std::string verdict = "ok";
        const int64_t back = camera.backAtMs.load();
        if (back >= 0 && view->framesAtBack >= 0) {
            if (endMs - back < kResumeGraceMs)
                verdict = "camera back only " + std::to_string((endMs - back) / 1000) +
                          " s before the end: resumption not judged";
            else if (static_cast<int64_t>(frames) == view->framesAtBack)
                verdict = "FAULT: nothing received after its camera came back";
            else
                verdict = "ok, resumed after its camera came back";
        } else if (frames == 0 && camera.downAtMs.load() < 0) {
            verdict = "FAULT: nothing received";
        }
        if (late > 0)
            verdict = "FAULT: callbacks after the view was stopped";
        if (view->badFrames.load() > 0)
            verdict = "FAULT: malformed frames";
        if (verdict.rfind("FAULT", 0) == 0)
            faults.push_back("view " + std::to_string(view->number) + ": " + verdict.substr(7));
        std::printf("  view %d cam%d/ch%d: frames=%llu gaps=%llu reconnects=%llu bad=%llu "
                    "late=%llu  %s\n",
                    view->number, camera.number, view->channel,
                    static_cast<unsigned long long>(frames),
                    static_cast<unsigned long long>(view->gaps.load()),
                    static_cast<unsigned long long>(view->reconnects.load()),
                    static_cast<unsigned long long>(view->badFrames.load()),
                    static_cast<unsigned long long>(late), verdict.c_str());
    }
    uint64_t raised = 0, cleared = 0;
    for (auto &camera : demo.cameras) {
        std::lock_guard<std::mutex> lock(camera->alarmMutex);
        raised += camera->raised;
        cleared += camera->cleared;
        if (camera->login.load() == 0) {
            std::printf("  cam%d %s (%s:%d): login failed\n", camera->number,
                        camera->name.c_str(), camera->address.c_str(), camera->port);
            continue;
        }
        std::string outage;
        if (camera->backAtMs.load() >= 0) {
            int64_t resumed = -1;
            for (auto &view : demo.views) {
                if (view->camera == camera.get())
                    resumed = std::max(resumed, view->reconnectedAtMs.load());
            }
            outage = " (back at " + seconds(camera->backAtMs.load() - startMs) +
                     (resumed >= 0 ? ", its views resumed at " + seconds(resumed - startMs)
                                   : std::string(", its views did not resume")) +
                     ")";
        }
        std::printf("  cam%d %s: alarms raised=%llu cleared=%llu outages=%llu%s\n",
                    camera->number, camera->name.c_str(),
                    static_cast<unsigned long long>(camera->raised),
                    static_cast<unsigned long long>(camera->cleared),
                    static_cast<unsigned long long>(camera->outages.load()), outage.c_str());
    }
    const uint64_t lateMessages = demo.lateMessages.load();
    if (lateMessages > 0)
        faults.push_back(std::to_string(lateMessages) + " callbacks after Kvex_UnInitSDK");
    std::printf("  alarms raised=%llu cleared=%llu, stream exceptions=%llu, "
                "late message callbacks=%llu\n",
                static_cast<unsigned long long>(raised), static_cast<unsigned long long>(cleared),
                static_cast<unsigned long long>(demo.streamExceptions.load()),
                static_cast<unsigned long long>(lateMessages));
    if (faults.empty()) {
        std::printf("Result: OK\n");
        return 0;
    }
    for (const std::string &fault : faults)
        std::printf("  fault: %s\n", fault.c_str());
    std::printf("Result: FAILED (%u fault%s)\n", static_cast<unsigned>(faults.size()),
                faults.size() == 1 ? "" : "s");
    return 1;
}

}  // namespace demo
