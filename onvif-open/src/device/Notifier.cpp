#include "device/Notifier.h"

#include <algorithm>
#include <thread>

#include "support/KeepLoaded.h"
#include "support/Trace.h"

namespace onvifopen {
namespace {
thread_local bool tOnNotifier = false;
}

Notifier &notifier() {
    // Never destroyed: its thread runs until the process ends.
    static Notifier *instance = new Notifier;
    return *instance;
}

bool Notifier::start() {
    Held held(lock_);
    if (started_)
        return true;
    try {
        keepLibraryLoaded();  // the thread runs this library's code
        std::thread([this] { run(); }).detach();
    } catch (const std::exception &e) {
        trace("notifier: no thread (%s)", e.what());
        return false;
    }
    started_ = true;
    return true;
}

void Notifier::post(const std::shared_ptr<Gate> &gate, std::function<void()> call) {
    Held held(lock_);
    if (gate->closed)
        return;
    queue_.push_back(Call{gate, std::move(call)});
    changed_.notify_all();
}

void Notifier::close(const std::shared_ptr<Gate> &gate) {
    Held held(lock_);
    gate->closed = true;
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&gate](const Call &c) { return c.gate == gate; }),
                 queue_.end());
    if (tOnNotifier)
        return;  // from a handler: the call running is this thread's own
    while (running_ == gate)
        changed_.wait(held);
}

void Notifier::run() {
    tOnNotifier = true;
    Held held(lock_);
    for (;;) {
        while (queue_.empty())
            changed_.wait(held);
        Call next = std::move(queue_.front());
        queue_.pop_front();
        running_ = next.gate;
        held.unlock();
        try {
            next.call();
        } catch (const std::exception &e) {
            trace("notifier: %s caught", e.what());
        }
        next = Call{};
        held.lock();
        running_.reset();
        changed_.notify_all();
    }
}

}  // namespace onvifopen
