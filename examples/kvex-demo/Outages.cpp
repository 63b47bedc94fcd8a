/*
 * Builds a record for each camera return it notices and fills in how long that camera's views took
 * to receive again. update does the work and is meant to be called repeatedly: it compares the
 * times stored in the cameras and views with the outages already logged, opens new ones, and
 * closes those whose views have all resumed. The other methods read the log, and describe words an
 * outage for both the running messages and the closing report. Outages are appended and never
 * removed, so their order is that in which update met them.
 */
#include "Outages.h"

#include <algorithm>
#include <cstdio>

namespace demo {

namespace {
// The end of the view's silence that ended in (afterMs, atMs], the latest
// one; kNotResumed when there is none.
int64_t silenceEndedBetween(const View &view, int64_t afterMs, int64_t atMs) {
    // The last match wins, which makes it the latest one as long as the silences are in time
    // order. The interval excludes afterMs, so a silence that ended exactly at the previous notice
    // is not counted for this one.
    int64_t end = kNotResumed;
    for (const View::Silence &silence : view.silencesCopy()) {
        if (silence.toMs > afterMs && silence.toMs <= atMs)
            end = silence.toMs;
    }
    return end;
}
}  // namespace

// Must not be given kNotResumed: it is the smallest int64_t, and negating it overflows. Zero
// counts as resumed after the return.
std::string resumeText(int64_t resumeMs) {
    if (resumeMs >= 0)
        return "resumed " + secondsText(resumeMs) + " after its camera came back";
    return "receiving again " + secondsText(-resumeMs) +
           " before its camera's connection-back notice";
}

std::vector<Message> OutageLog::update(Demo &demo) {
    std::vector<Message> lines;
    for (auto &camera : demo.cameras) {
        const int64_t back = camera->backAtMs.load();
        if (back < 0)
            continue;
        const Outage *last = latest(camera.get());
        // The same notice time means this return is already in the log. This is what lets update
        // run again and again without adding duplicates.
        if (last != nullptr && last->backMs == back)
            continue;
        // A new return: the previous outage, if still open, ends here.
        for (Outage &outage : outages_) {
            if (outage.camera == camera.get() && !outage.closed) {
                outage.closed = true;
                lines.push_back(Message{back, describe(outage) + " before it went away again"});
            }
        }
        // last points into outages_, so it has to be read before the push_back below, which may
        // move the elements.
        Outage outage{camera.get(), back, last != nullptr ? last->backMs : -1, {}, {}};
        for (auto &view : demo.views) {
            if (view->camera == camera.get()) {
                outage.views.push_back(view.get());
                // Frames again before the notice: the library reopened the
                // stream before it told of the return.
                const int64_t ended = silenceEndedBetween(*view, outage.previousBackMs, back);
                // Negative or zero, as the silence ended no later than the notice: an end at 7100
                // ms and a notice at 8000 ms give -900.
                outage.resumeMs.push_back(ended == kNotResumed ? kNotResumed : ended - back);
            }
        }
        outages_.push_back(outage);
    }
    for (Outage &outage : outages_) {
        if (outage.closed)
            continue;
        // A camera without views stays complete and is reported in the same call, stamped with the
        // notice's time.
        bool complete = true;
        // Starts at the notice and just moves forward, so views that were receiving before it do
        // not date the message earlier than the return.
        int64_t lastResume = outage.backMs;
        for (size_t i = 0; i < outage.views.size(); ++i) {
            const View &view = *outage.views[i];
            // The stored resume time counts for this outage if it was taken after this very
            // notice; one from another return would give a wrong span. With the notice at 8000 ms
            // and a first frame at 8400 ms the result is 400.
            if (outage.resumeMs[i] == kNotResumed && view.resumedAfterBackMs.load() == outage.backMs)
                outage.resumeMs[i] = view.resumedAtMs.load() - outage.backMs;
            complete = complete && outage.resumeMs[i] != kNotResumed;
            if (outage.resumeMs[i] != kNotResumed)
                lastResume = std::max(lastResume, outage.backMs + outage.resumeMs[i]);
        }
        if (complete) {
            outage.closed = true;
            lines.push_back(Message{lastResume, describe(outage)});
        }
    }
    return lines;
}

// "cam3 Dock: connection back at 8.0 s; first frame on view 5 0.4 s later,
// on view 6 0.5 s later" (or "on view 6 none", or "0.9 s before").
std::string OutageLog::describe(const Outage &outage) const {
    std::string text = cameraLabel(*outage.camera) + ": connection back at " + secondsText(outage.backMs) +
                       (outage.views.empty() ? "; it has no views" : "; first frame");
    for (size_t i = 0; i < outage.views.size(); ++i) {
        text += (i == 0 ? " on view " : ", on view ") + std::to_string(outage.views[i]->number);
        const int64_t ms = outage.resumeMs[i];
        text += ms == kNotResumed ? " none"
                : ms >= 0         ? " " + secondsText(ms) + " later"
                                  : " " + secondsText(-ms) + " before";
    }
    return text;
}

// Does not close the outages, so calling it again gives the same lines.
std::vector<std::string> OutageLog::unfinished() const {
    std::vector<std::string> lines;
    for (const Outage &outage : outages_) {
        if (!outage.closed)
            lines.push_back(describe(outage) + " by the end");
    }
    return lines;
}

// Searches from the back, where the newest entries are. The pointer holds until update next adds
// an outage.
const Outage *OutageLog::latest(const Camera *camera) const {
    for (auto it = outages_.rbegin(); it != outages_.rend(); ++it) {
        if (it->camera == camera)
            return &*it;
    }
    return nullptr;
}

std::vector<int64_t> OutageLog::resumeTimes() const {
    std::vector<int64_t> times;
    for (const Outage &outage : outages_) {
        for (const int64_t ms : outage.resumeMs) {
            if (ms != kNotResumed)
                times.push_back(ms);
        }
    }
    return times;
}

std::vector<int64_t> OutageLog::resumeTimesOf(const View *view) const {
    std::vector<int64_t> times;
    for (const Outage &outage : outages_) {
        // views and resumeMs are filled together, so one index serves both.
        for (size_t i = 0; i < outage.views.size(); ++i) {
            if (outage.views[i] == view && outage.resumeMs[i] != kNotResumed)
                times.push_back(outage.resumeMs[i]);
        }
    }
    return times;
}

// Includes views in closed outages, whose camera went away again before they resumed.
size_t OutageLog::notResumed() const {
    size_t count = 0;
    for (const Outage &outage : outages_)
        count += static_cast<size_t>(std::count(outage.resumeMs.begin(), outage.resumeMs.end(), kNotResumed));
    return count;
}

// Takes its own copy, so sorting leaves the caller's order alone. 400, 500 and 900 give 500; 400
// and 500 give 450.
double median(std::vector<int64_t> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return static_cast<double>(values[middle]);
    return (static_cast<double>(values[middle - 1]) + static_cast<double>(values[middle])) / 2.0;
}

}  // namespace demo
