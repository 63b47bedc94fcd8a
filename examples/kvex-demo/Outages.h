// Camera outages as the operator sees them: for each connection-back notice
// of a camera, the time from that notice to the first frame of each of its
// views. Main thread only; reads what the callbacks stored (Camera::backAtMs,
// View::resumedAfterBackMs and View::resumedAtMs).
#ifndef KVEX_DEMO_OUTAGES_H
#define KVEX_DEMO_OUTAGES_H

#include <string>
#include <vector>

#include "DemoState.h"

namespace demo {

struct Outage {
    Camera *camera;
    int64_t backMs;               // the connection-back notice
    std::vector<View *> views;    // the camera's views
    std::vector<int64_t> resumeMs;  // per view: back to first frame; -1 none yet
    bool closed = false;          // reported (all resumed, or the camera went away again)
};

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
