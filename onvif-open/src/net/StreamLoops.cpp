#include "net/StreamLoops.h"

#include <algorithm>
#include <chrono>

#include "support/Limits.h"
#include "support/Settings.h"

namespace onvifopen {
namespace {
thread_local bool tOnLoop = false;
}

StreamLoops &streamLoops() {
    // Never destroyed: streams that outlive UnInit (a process that exits
    // without it) still post to their loop from the registry's destructor.
    static StreamLoops *instance = new StreamLoops;
    return *instance;
}

bool StreamLoops::onLoopThread() { return tOnLoop; }

void StreamLoops::run(Loop *loop) {
    tOnLoop = true;
    loop->context.run();
    std::lock_guard<std::mutex> lock(mutex_);
    loop->ended = true;
    endedSignal_.notify_all();
}

asio::io_context &StreamLoops::next() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (loops_.empty()) {
        const int count = std::max(1, std::min(settings().streamLoops.load(), limits::kStreamLoopsMax));
        for (int i = 0; i < count; ++i) {
            auto loop = std::make_unique<Loop>();
            loop->guard = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
                loop->context.get_executor());
            Loop *raw = loop.get();
            loop->thread = std::thread([this, raw] { run(raw); });
            loops_.push_back(std::move(loop));
        }
    }
    return loops_[next_++ % loops_.size()]->context;
}

void StreamLoops::shutDown(int waitMs) {
    if (onLoopThread())
        return;
    std::vector<std::unique_ptr<Loop>> loops;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loops.swap(loops_);
        next_ = 0;
        for (auto &loop : loops)
            loop->guard.reset();
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        endedSignal_.wait_for(lock, std::chrono::milliseconds(waitMs), [&loops] {
            return std::all_of(loops.begin(), loops.end(), [](const std::unique_ptr<Loop> &l) { return l->ended; });
        });
    }
    for (auto &loop : loops) {
        loop->context.stop();
        loop->thread.join();
    }
}

int StreamLoops::threadCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(loops_.size());
}

}  // namespace onvifopen
