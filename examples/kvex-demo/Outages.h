// Camera outages as the operator sees them: for each connection-back notice
// of a camera, the time from that notice to the first frame of each of its
// views. A library whose connection watch notices a return late (after it
// has reopened the streams) gives a view that was receiving again before the
// notice: its time is negative, from the end of its silence (View::silences)
// to the notice. Main thread only; reads what the callbacks stored
// (Camera::backAtMs, View::resumedAfterBackMs, View::resumedAtMs,
// View::silences).
#ifndef KVEX_DEMO_OUTAGES_H
#define KVEX_DEMO_OUTAGES_H

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "DemoState.h"

namespace demo {

// A resume time not measured (yet).
constexpr int64_t kNotResumed = std::numeric_limits<int64_t>::min();

struct Outage {
    Camera *camera;
    int64_t backMs;               // the connection-back notice
    int64_t previousBackMs;       // the camera's notice before, or -1
    std::vector<View *> views;    // the camera's views
    // Per view: notice to first frame (negative: receiving again before
    // the notice), or kNotResumed.
    std::vector<int64_t> resumeMs;
    bool closed = false;          // reported (all resumed, or the camera went away again)
};

// "resumed 0.5 s after its camera came back", or for a negative time
// "receiving again 0.9 s before its camera's connection-back notice".
std::string resumeText(int64_t resumeMs);

class OutageLog {
public:
    // Takes in new connection-back notices and views that resumed since the
    // last call; returns a line (stamped when its last view resumed) for
    // each outage that is complete now.
    std::vector<Message> update(Demo &demo);
    // At the end: a line for each outage with views still waiting.
    std::vector<std::string> unfinished() const;

    // The camera's latest outage, or null.
    const Outage *latest(const Camera *camera) const;
    // Every resume time measured, and how many views did not resume.
    std::vector<int64_t> resumeTimes() const;
    // Those of one view, in the order of its camera's outages.
    std::vector<int64_t> resumeTimesOf(const View *view) const;
    size_t notResumed() const;
    size_t count() const { return outages_.size(); }

private:
    std::string describe(const Outage &outage) const;

    std::vector<Outage> outages_;
};

// The median of the values (the mean of the middle two for an even count);
// 0 for none.
double median(std::vector<int64_t> values);

}  // namespace demo

#endif
