// The thread body that feeds one opened stream: a synthetic frame at the
// camera's frame rate, delivered through Handlers::callStreamData (so the
// shutdown gate and the stack check apply), until the network says stop.
#ifndef ONVIF_STANDIN_STREAM_FEEDER_H
#define ONVIF_STANDIN_STREAM_FEEDER_H

#include <chrono>
#include <cstdint>

#include "Camera.h"

namespace onvifstandin::network {

struct FeedPlan {
    uint32_t stream;
    int cameraNumber;
    int32_t channel;
    int32_t fps;
    int32_t frameBytes;    // channel 0's frame payload; channel n gets 1/(n+1)
    int32_t lossPerMille;
    int32_t setupMs;       // the first frame comes this long after the stream opened
    bool frameHeader;      // false: each delivery is the payload alone, as a real camera's
    uint32_t seed;
};

// What a frame shows of its camera at the moment it is made.
struct FrameState {
    int64_t clockUs;
    PtzPosition position;
};

// The network as a feeder sees it. Both calls are made from the feeder's
// thread with no lock held; false means the stream is no longer live.
class FeedSource {
public:
    virtual bool frameState(uint32_t stream, FrameState *state) = 0;
    virtual bool waitUntil(uint32_t stream, std::chrono::steady_clock::time_point deadline) = 0;

protected:
    ~FeedSource() = default;
};

void feedStream(const FeedPlan &plan, FeedSource &source);

}  // namespace onvifstandin::network

#endif
