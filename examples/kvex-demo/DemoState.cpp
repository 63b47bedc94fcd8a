/*
 * Holds the state helpers that callbacks and the rest of the demo share: one steady time base, a
 * locked message queue, and lookups over views and cameras.
 */
#include "DemoState.h"

#include <cstdio>

namespace demo {

namespace {
// Nanoseconds of the steady clock at startClock(); set before any library
// thread exists.
std::atomic<int64_t> gEpochNs{0};

int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               Clock::now().time_since_epoch())
        .count();
}
}  // namespace

void startClock() { gEpochNs.store(steadyNs()); }

int64_t clockEpochNs() { return gEpochNs.load(); }

// Whole milliseconds, cut off: 1,999,999 ns gives 1.
int64_t msSinceStart() { return (steadyNs() - gEpochNs.load()) / 1000000; }

// A negative ms means "stamp it now".
void MessageQueue::post(std::string line, int64_t ms) {
    if (ms < 0)
        ms = msSinceStart();
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(Message{ms, std::move(line)});
}

// Swapping empties the queue in constant time, so posting threads wait only briefly.
std::deque<Message> MessageQueue::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<Message> lines;
    lines.swap(lines_);
    return lines;
}

std::vector<View::Silence> View::silencesCopy() const {
    std::lock_guard<std::mutex> lock(silenceMutex);
    return silences;
}

// Login 0 matches no camera, even one whose own login is 0. The list is walked without a lock, so
// it must not change while callbacks run.
Camera *Demo::cameraOfLogin(int32_t login) const {
    if (login == 0)
        return nullptr;
    for (const auto &camera : cameras) {
        if (camera->login.load() == login)
            return camera.get();
    }
    return nullptr;
}

std::string cameraLabel(const Camera &camera) {
    return "cam" + std::to_string(camera.number) + " " + camera.name;
}

std::string secondsText(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace demo
