#include "net/ReadinessSet.h"

#include <algorithm>
#include <asio/post.hpp>

#include "support/Limits.h"

#if defined(__linux__)
#include <asio/posix/stream_descriptor.hpp>
#include <sys/epoll.h>
#include <unistd.h>
#endif

namespace onvifopen {

asio::execution_context::id ReadinessSet::id;

#if defined(__linux__)

struct ReadinessSet::Waiter {
    Waiter(asio::io_context &loop) : descriptor(loop) {}
    asio::posix::stream_descriptor descriptor;
};

ReadinessSet::ReadinessSet(asio::io_context &loop)
    : asio::execution_context::service(loop), loop_(loop), epollFd_(::epoll_create1(EPOLL_CLOEXEC)) {}

ReadinessSet::~ReadinessSet() { shutdown(); }

void ReadinessSet::shutdown() {
    // Pending waits are dropped with the context's other operations; the
    // descriptor (and with it the set) closes here, before the reactor
    // ends (this service was made after it, so it shuts down first).
    if (waiter_) {
        asio::error_code ignored;
        waiter_->descriptor.close(ignored);
        waiter_.reset();
    } else if (epollFd_ >= 0) {
        ::close(epollFd_);
    }
    epollFd_ = -1;
    armed_ = false;
    again_.clear();
    for (Slot &slot : slots_) {
        slot.target = nullptr;
        slot.owner.reset();
    }
}

ReadinessSet::Token ReadinessSet::watch(int fd, ReadReady *target, std::weak_ptr<void> owner) {
    if (epollFd_ < 0 || fd < 0 || target == nullptr)
        return 0;
    if (!waiter_) {
        auto waiter = std::make_unique<Waiter>(loop_);
        asio::error_code ec;
        waiter->descriptor.assign(epollFd_, ec);
        if (ec)
            return 0;
        waiter_ = std::move(waiter);
    }
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    Slot &slot = slots_[index];
    ++slot.generation;  // a token is never 0: the first generation is 1
    const Token token = (static_cast<Token>(slot.generation) << 32) | index;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLET;  // errors and hang-ups always come
    event.data.u64 = token;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) {
        free_.push_back(index);
        return 0;
    }
    slot.target = target;
    slot.owner = std::move(owner);
    ++watching_;
    if (!armed_)
        arm();
    return token;
}

void ReadinessSet::forget(Token token, int fd) {
    if (token == 0)
        return;
    const uint32_t index = static_cast<uint32_t>(token);
    if (index >= slots_.size() || slots_[index].generation != static_cast<uint32_t>(token >> 32) ||
        slots_[index].target == nullptr)
        return;
    if (epollFd_ >= 0 && fd >= 0) {
        epoll_event unused{};
        ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, &unused);
    }
    Slot &slot = slots_[index];
    slot.target = nullptr;
    slot.owner.reset();
    free_.push_back(index);
    // With nothing left to watch the wait is cancelled: a pending wait is
    // work that keeps the loop from ending (StreamLoops::shutDown).
    if (--watching_ == 0 && armed_ && waiter_) {
        asio::error_code ignored;
        waiter_->descriptor.cancel(ignored);
    }
}

void ReadinessSet::arm() {
    if (!waiter_)
        return;
    armed_ = true;
    waiter_->descriptor.async_wait(asio::posix::stream_descriptor::wait_read, [this](const asio::error_code &ec) {
        armed_ = false;
        if (!ec)
            turn();
        else if (ec == asio::error::operation_aborted && watching_ > 0)
            arm();  // cancelled by the last forget(), then watched again
    });
}

bool ReadinessSet::call(uint64_t token) {
    const uint32_t index = static_cast<uint32_t>(token);
    // A connection forgotten by an earlier call of this turn (its slot
    // free, or taken again by a new watch) is not called.
    if (index >= slots_.size() || slots_[index].target == nullptr ||
        slots_[index].generation != static_cast<uint32_t>(token >> 32))
        return false;
    const std::shared_ptr<void> owner = slots_[index].owner.lock();
    if (!owner)
        return false;
    return slots_[index].target->readReady();  // may watch or forget: slots_ may grow
}

void ReadinessSet::turn() {
    if (epollFd_ < 0)
        return;
    serving_.clear();
    serving_.swap(again_);
    const auto carried = static_cast<std::ptrdiff_t>(serving_.size());
    epoll_event events[limits::kReadyPerTurn];
    const int ready = ::epoll_wait(epollFd_, events, limits::kReadyPerTurn, 0);
    for (int i = 0; i < ready; ++i) {
        const Token token = events[i].data.u64;
        // Left with bytes last turn and reported again: served once.
        if (std::find(serving_.begin(), serving_.begin() + carried, token) == serving_.begin() + carried)
            serving_.push_back(token);
    }
    for (const Token token : serving_)
        if (call(token))
            again_.push_back(token);
    // The set may hold more ready connections than one turn takes: the
    // re-armed wait then completes at once (the set's descriptor is still
    // readable), after the loop's other ready work.
    if (watching_ > 0 && !armed_)
        arm();
    if (!again_.empty() && !posted_) {
        posted_ = true;
        asio::post(loop_, [this] {
            posted_ = false;
            turn();
        });
    }
}

#else  // no set: connections wait through Asio

struct ReadinessSet::Waiter {};

ReadinessSet::ReadinessSet(asio::io_context &loop) : asio::execution_context::service(loop), loop_(loop) {}
ReadinessSet::~ReadinessSet() = default;
void ReadinessSet::shutdown() {}
ReadinessSet::Token ReadinessSet::watch(int, ReadReady *, std::weak_ptr<void>) { return 0; }
void ReadinessSet::forget(Token, int) {}
void ReadinessSet::arm() {}
void ReadinessSet::turn() {}
bool ReadinessSet::call(uint64_t) { return false; }

#endif

}  // namespace onvifopen
