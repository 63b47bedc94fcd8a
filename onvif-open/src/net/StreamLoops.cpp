#include "net/StreamLoops.h"

#include <algorithm>
#include <chrono>

#include "support/KeepLoaded.h"
#include "support/Limits.h"
#include "support/Settings.h"

namespace onvifopen {
namespace {
thread_local bool tOnLoop = false;
}

StreamLoops &streamLoops() {
    // Never destroyed: in a process that exits without UnInit the loops
    // still run (and the streams of the registry, never destroyed either,
    // keep their sockets on them).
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

void StreamLoops::startLoop(Loop *loop) {
    loop->context.restart();  // a loop that ran before ends stopped
    loop->ended = false;
    keepLibraryLoaded();  // the loop's thread runs this library's code
    loop->guard = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
        loop->context.get_executor());
    loop->thread = std::thread([this, loop] { run(loop); });
}

asio::io_context &StreamLoops::next() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ == 0) {
        const size_t count =
            static_cast<size_t>(std::max(1, std::min(settings().streamLoops.load(), limits::kStreamLoopsMax)));
        while (loops_.size() < count)
            loops_.push_back(std::make_unique<Loop>());
        for (size_t i = 0; i < count; ++i)
            startLoop(loops_[i].get());
        running_ = count;
        next_ = 0;
    }
    return loops_[next_++ % running_]->context;
}

void StreamLoops::shutDown(int waitMs) {
    if (onLoopThread())
        return;
    std::vector<Loop *> loops;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < running_; ++i) {
            loops.push_back(loops_[i].get());
            loops_[i]->guard.reset();
        }
        running_ = 0;
        next_ = 0;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        endedSignal_.wait_for(lock, std::chrono::milliseconds(waitMs),
                              [&loops] { return std::all_of(loops.begin(), loops.end(), [](Loop *l) { return l->ended; }); });
    }
    for (Loop *loop : loops) {
        loop->context.stop();
        loop->thread.join();
    }
}

int StreamLoops::threadCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(running_);
}

}  // namespace onvifopen
