// When the library tries again to reopen a stream that broke because its
// device went away (reason 7), as include/KvexOnvif.h documents it for a
// registered StreamExceptionCallback: per device, at once, then after
// 100 ms, 250 ms and then every 500 ms until it answers. The demo uses it only to tell the operator what a view is
// waiting for and to know how long after a camera's return a view can still
// be waiting without a fault; it measures resume times, never assumes them.
#ifndef KVEX_DEMO_REOPEN_SCHEDULE_H
#define KVEX_DEMO_REOPEN_SCHEDULE_H

#include <cstdint>
#include <string>

namespace demo {

// The waits before the first tries (the first counted from the break), then
// kReopenPeriodMs between all later ones. The time a failed try itself
// takes (the library's connect time-out) is not in the schedule.
constexpr int64_t kReopenWaitsMs[] = {0, 100, 250};
constexpr int64_t kReopenPeriodMs = 500;

// What a try may take before the reopened stream brings its first frame:
// the library's own connect time-out for a device still away, then the
// stream's set-up (150 ms on the stand-in; a real camera's RTSP set-up takes
// longer). Generous: it only delays the verdict near the end of a run.
constexpr int64_t kFirstFrameAllowanceMs = 3000;

// Milliseconds from sinceBreakMs (time since the stream broke) to the
// library's next try.
inline int64_t msToNextReopen(int64_t sinceBreakMs) {
    int64_t at = 0;
    for (const int64_t wait : kReopenWaitsMs) {
        at += wait;
        if (at > sinceBreakMs)
            return at - sinceBreakMs;
    }
    return kReopenPeriodMs - (sinceBreakMs - at) % kReopenPeriodMs;
}

// The longest a view can wait after its camera is back before the library
// has tried again and its first frame is in: longer means a fault.
inline int64_t resumeGraceMs() {
    int64_t longest = kReopenPeriodMs;
    for (const int64_t wait : kReopenWaitsMs)
        longest = wait > longest ? wait : longest;
    return longest + kFirstFrameAllowanceMs;
}

// The schedule in words: "at once, then after 100 ms, 250 ms, then every 500 ms".
inline std::string reopenScheduleText() {
    auto span = [](int64_t ms) {
        return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    };
    std::string text;
    for (const int64_t wait : kReopenWaitsMs) {
        text += text.empty() ? "" : text == "at once" ? ", then after " : ", ";
        text += text.empty() && wait == 0 ? std::string("at once") : span(wait);
    }
    return text + ", then every " + span(kReopenPeriodMs);
}

}  // namespace demo

#endif
