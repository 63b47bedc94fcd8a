#include "AlarmGenerator.h"

#include <algorithm>

namespace onvifstandin::network {

AlarmGenerator::AlarmGenerator(int32_t periodMs, int32_t holdMs, uint32_t seed)
    : periodMs_(periodMs), holdMs_(holdMs), state_(seed ^ 0x9E3779B9u), nextStartMs_(periodMs) {}

uint32_t AlarmGenerator::next() {
    // xorshift32: deterministic for a seed, never stuck at 0.
    if (state_ == 0)
        state_ = 0x6D2B79F5u;
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

std::vector<MotionEvent> AlarmGenerator::due(int64_t nowMs, const std::vector<int32_t> &channels) {
    std::vector<MotionEvent> events;
    for (auto it = active_.begin(); it != active_.end();) {
        const bool canReport =
            it->camera < static_cast<int>(channels.size()) && channels[it->camera] > 0;
        if (nowMs >= it->endsAtMs && canReport) {
            events.push_back(MotionEvent{it->camera, it->channel, false});
            it = active_.erase(it);
        } else {
            ++it;
        }
    }
    if (periodMs_ <= 0 || nowMs < nextStartMs_)
        return events;
    // The next start lies half a period to one and a half periods ahead.
    nextStartMs_ = nowMs + periodMs_ / 2 + static_cast<int64_t>(next() % (periodMs_ + 1u));

    std::vector<int> candidates;
    for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i] > 0)
            candidates.push_back(static_cast<int>(i));
    }
    if (candidates.empty())
        return events;
    const int camera = candidates[next() % candidates.size()];
    const auto channel = static_cast<int32_t>(next() % static_cast<uint32_t>(channels[camera]));
    const bool busy = std::any_of(active_.begin(), active_.end(), [&](const Motion &m) {
        return m.camera == camera && m.channel == channel;
    });
    if (busy)
        return events;
    const int64_t hold = holdMs_ / 2 + static_cast<int64_t>(next() % (holdMs_ + 1u));
    active_.push_back(Motion{camera, channel, nowMs + hold});
    events.push_back(MotionEvent{camera, channel, true});
    return events;
}

}  // namespace onvifstandin::network
