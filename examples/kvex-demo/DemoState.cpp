#include "DemoState.h"

namespace demo {

int64_t msSinceStart() {
    static const Clock::time_point start = Clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void MessageQueue::post(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
}

std::deque<std::string> MessageQueue::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<std::string> lines;
    lines.swap(lines_);
    return lines;
}

Camera *Demo::cameraOfLogin(int32_t login) const {
    if (login == 0)
        return nullptr;
    for (const auto &camera : cameras) {
        if (camera->login.load() == login)
            return camera.get();
    }
    return nullptr;
}

}  // namespace demo
