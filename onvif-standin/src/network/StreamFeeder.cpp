#include "StreamFeeder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "../Handlers.h"
#include "OnvifStandInFrame.h"

namespace onvifstandin::network {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kKeyFrameFactor = 3;
constexpr uint32_t kMinPayload = 16;

uint32_t payloadFor(const FeedPlan &plan, uint32_t sequence, uint32_t noise) {
    const uint32_t base = static_cast<uint32_t>(plan.frameBytes) /
                          static_cast<uint32_t>(plan.channel + 1);
    if (sequence % static_cast<uint32_t>(plan.fps) == 0)
        return std::max(kMinPayload, base * kKeyFrameFactor);
    // Delta frames vary between 90 % and 110 % of the base size.
    const uint32_t percent = 90 + noise % 21;
    return std::max(kMinPayload, base / 100 * percent);
}

uint32_t nextNoise(uint32_t *state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

}  // namespace

void feedStream(const FeedPlan &plan, FeedSource &source) {
    const size_t largest =
        sizeof(OnvifStandInFrame) +
        std::max<size_t>(kMinPayload, static_cast<size_t>(plan.frameBytes) * kKeyFrameFactor);
    std::vector<uint8_t> frame(largest);
    uint32_t noise = plan.seed | 1u;
    const auto period = std::chrono::microseconds(1000000 / plan.fps);
    // Like a camera setting up its stream, the first frame comes a while after
    // the open; by then the receiver knows the stream handle it was given.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(plan.setupMs);
    if (!source.waitUntil(plan.stream, deadline))
        return;

    for (uint32_t sequence = 0;; ++sequence) {
        FrameState state{};
        if (!source.frameState(plan.stream, &state))
            return;
        const uint32_t payload = payloadFor(plan, sequence, nextNoise(&noise));
        OnvifStandInFrame header{};
        header.magic = ONVIF_STANDIN_FRAME_MAGIC;
        header.headerBytes = sizeof(OnvifStandInFrame);
        header.camera = static_cast<uint8_t>(plan.cameraNumber);
        header.channel = static_cast<uint8_t>(plan.channel);
        header.streamId = plan.stream;
        header.sequence = sequence;
        header.timestampUs = state.clockUs;
        header.payloadBytes = payload;
        header.flags = sequence % static_cast<uint32_t>(plan.fps) == 0 ? ONVIF_STANDIN_FRAME_KEY : 0;
        header.panCenti = state.position.panCenti;
        header.tiltCenti = state.position.tiltCenti;
        header.zoomCenti = state.position.zoomCenti;
        const size_t headerBytes = plan.frameHeader ? sizeof header : 0;
        if (plan.frameHeader)
            std::memcpy(frame.data(), &header, sizeof header);
        std::memset(frame.data() + headerBytes, static_cast<int>(sequence & 0xFFu), payload);

        const bool lost = plan.lossPerMille > 0 &&
                          nextNoise(&noise) % 1000 < static_cast<uint32_t>(plan.lossPerMille);
        if (!lost)
            handlers().callStreamData(plan.stream, 0, reinterpret_cast<uintptr_t>(frame.data()),
                                      headerBytes + payload, 0);

        deadline += period;
        // A receiver that held us up for long does not get a burst of frames.
        const Clock::time_point now = Clock::now();
        if (now - deadline > std::chrono::seconds(1))
            deadline = now;
        if (!source.waitUntil(plan.stream, deadline))
            return;
    }
}

}  // namespace onvifstandin::network
