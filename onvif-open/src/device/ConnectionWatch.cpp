#include "device/ConnectionWatch.h"

#include <algorithm>
#include <chrono>

#include "device/DeviceSession.h"
#include "net/ControlLoop.h"
#include "net/HttpExchange.h"
#include "support/Handlers.h"
#include "support/Limits.h"
#include "support/Settings.h"
#include "support/Trace.h"

namespace onvifopen {

ConnectionWatch::ConnectionWatch(int32_t login, std::shared_ptr<DeviceSession> session,
                                 std::shared_ptr<Notifier::Gate> gate)
    : login_(login), session_(std::move(session)), gate_(std::move(gate)), timer_(controlLoop().context()) {}

void ConnectionWatch::start() {
    auto self = shared_from_this();
    controlLoop().post([self] { self->wait(); });
}

void ConnectionWatch::stop() {
    stopping_.store(true);
    auto self = shared_from_this();
    controlLoop().post([self] {
        self->timer_.cancel();
        if (const auto probe = std::move(self->probe_))
            probe->cancel();
    });
}

void ConnectionWatch::wait() {
    if (stopping_.load())
        return;
    const int periodMs = settings().watchPeriodMs.load();
    timer_.expires_after(std::chrono::milliseconds(lost_ ? std::min(periodMs, limits::kWatchLostProbeMs) : periodMs));
    auto self = shared_from_this();
    timer_.async_wait([self](const asio::error_code &error) {
        if (!error)
            self->probe();
    });
}

void ConnectionWatch::probe() {
    if (stopping_.load())
        return;
    const int replyMs = lost_ ? limits::kWatchLostReplyMs
                              : std::max(limits::kWatchProbeMinMs, settings().watchPeriodMs.load());
    auto self = shared_from_this();
    probe_ = session_->readClockAsync(replyMs, [self](ClockRead read, const DeviceClock &) {
        self->probe_.reset();
        self->answered(read == ClockRead::Read);
    });
}

void ConnectionWatch::answered(bool answered) {
    if (stopping_.load())
        return;
    const uintptr_t login = static_cast<uintptr_t>(static_cast<uint32_t>(login_));
    const uintptr_t port = session_->target().port;
    if (answered) {
        failures_ = 0;
        if (lost_) {
            lost_ = false;
            trace("watch login 0x%x: connection back", static_cast<unsigned>(login_));
            session_->reconnectStuck();
            notifier().post(gate_, [login, port] { handlers().connection(login, kConnectionBack, port); });
        }
    } else if (!lost_ && ++failures_ >= settings().watchFailures.load()) {
        lost_ = true;
        trace("watch login 0x%x: connection lost", static_cast<unsigned>(login_));
        notifier().post(gate_, [login, port] { handlers().connection(login, kConnectionLost, port); });
    }
    wait();
}

}  // namespace onvifopen
