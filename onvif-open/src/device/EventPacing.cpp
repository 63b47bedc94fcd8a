#include "device/EventPacing.h"

#include <algorithm>

namespace onvifopen {
namespace {
constexpr auto kWindow = std::chrono::seconds(1);
}

EventPacing::EventPacing(int retryMs, int retryMaxMs, int emptyPullMs, int messagesPerS)
    : retryMs_(std::max(1, retryMs)),
      retryMaxMs_(std::max(retryMs_, retryMaxMs)),
      emptyPullMs_(std::max(0, emptyPullMs)),
      messagesPerS_(std::max(1, messagesPerS)) {}

int EventPacing::failed() {
    long long delay = retryMs_;
    for (int i = 0; i < failures_ && delay < retryMaxMs_; ++i)
        delay *= 2;
    ++failures_;
    return static_cast<int>(std::min<long long>(delay, retryMaxMs_));
}

int EventPacing::admit(int count, Clock::time_point now) {
    if (now - windowStart_ >= kWindow) {
        windowStart_ = now;
        windowMessages_ = 0;
    }
    const int taken = std::max(0, std::min(count, messagesPerS_ - windowMessages_));
    windowMessages_ += taken;
    dropped_ += count - taken;
    return taken;
}

int EventPacing::pullDelayMs(int count, Clock::time_point now) const {
    if (count <= 0)
        return emptyPullMs_;
    if (windowMessages_ < messagesPerS_)
        return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(windowStart_ + kWindow - now).count();
    return static_cast<int>(std::max<long long>(0, left));
}

}  // namespace onvifopen
