#include "net/ControlLoop.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <memory>
#include <thread>

#include "support/KeepLoaded.h"
#include "support/Lock.h"
#include "support/Trace.h"

namespace onvifopen {
namespace {

thread_local bool tOnLoop = false;

// The loop's state, never destroyed: the thread runs until the process ends.
struct LoopState {
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
    Lock lock;                     // guards started
    bool started KVEX_GUARDED_BY(lock) = false;
};

LoopState &state() {
    static LoopState *instance = new LoopState;
    return *instance;
}

}  // namespace

ControlLoop &controlLoop() {
    static ControlLoop *instance = new ControlLoop;
    return *instance;
}

bool ControlLoop::onLoopThread() { return tOnLoop; }

asio::io_context &ControlLoop::context() { return state().context; }

bool ControlLoop::start() {
    LoopState &s = state();
    Held held(s.lock);
    if (s.started)
        return true;
    try {
        keepLibraryLoaded();  // the thread runs this library's code
        std::thread([&s] {
            tOnLoop = true;
            for (;;) {
                try {
                    s.context.run();
                    return;  // the guard is never reset: only at process end
                } catch (const std::exception &e) {
                    // A handler let one out (no memory): the loop goes on.
                    trace("control loop: %s caught", e.what());
                }
            }
        }).detach();
    } catch (const std::exception &e) {
        trace("control loop: no thread (%s)", e.what());
        return false;
    }
    s.started = true;
    return true;
}

void ControlLoop::post(std::function<void()> work) { asio::post(state().context, std::move(work)); }

}  // namespace onvifopen
