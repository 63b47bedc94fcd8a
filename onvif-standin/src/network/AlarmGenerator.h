// When the virtual cameras see motion: a new motion on a random camera and
// channel about every period, each ending after the hold time. Pure logic,
// driven by the network's scheduler thread (one caller at a time).
#ifndef ONVIF_STANDIN_ALARM_GENERATOR_H
#define ONVIF_STANDIN_ALARM_GENERATOR_H

#include <cstdint>
#include <vector>

namespace onvifstandin::network {

struct MotionEvent {
    int camera;       // index into the network's cameras
    int32_t channel;
    bool started;     // true: motion began; false: it ended
};

class AlarmGenerator {
public:
    AlarmGenerator(int32_t periodMs, int32_t holdMs, uint32_t seed);

    // The motion changes due at nowMs (milliseconds since power-on).
    // channels[i] is camera i's channel count, or 0 while it cannot report
    // (unreachable, or nobody logged in): its starts are not drawn and its
    // ends wait until it can report again.
    std::vector<MotionEvent> due(int64_t nowMs, const std::vector<int32_t> &channels);

private:
    struct Motion {
        int camera;
        int32_t channel;
        int64_t endsAtMs;
    };
    uint32_t next();

    int32_t periodMs_;
    int32_t holdMs_;
    uint32_t state_;
    int64_t nextStartMs_;
    std::vector<Motion> active_;
};

}  // namespace onvifstandin::network

#endif
