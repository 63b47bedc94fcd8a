#include "device/ConnectionWatch.h"

#include <QThread>
#include <chrono>

#include "device/DeviceSession.h"
#include "support/Handlers.h"
#include "support/Limits.h"
#include "support/Settings.h"
#include "support/Trace.h"

namespace onvifopen {

ConnectionWatch::ConnectionWatch(int32_t login, const QUrl &deviceUrl, quint16 port,
                                 std::shared_ptr<DeviceAuth> auth)
    : login_(login), deviceUrl_(deviceUrl), port_(port), auth_(std::move(auth)) {}

ConnectionWatch::~ConnectionWatch() { stop(); }

void ConnectionWatch::start() {
    thread_.reset(QThread::create([this] { run(); }));
    thread_->start();
}

void ConnectionWatch::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_ && QThread::currentThread() != thread_.get())
        thread_->wait();
}

bool ConnectionWatch::onOwnThread() const {
    return thread_ && QThread::currentThread() == thread_.get();
}

void ConnectionWatch::run() {
    int failures = 0;
    bool lost = false;
    for (;;) {
        const int periodMs = settings().watchPeriodMs.load();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_for(lock, std::chrono::milliseconds(periodMs), [this] { return stopping_; }))
                return;
        }
        DeviceClock clock;
        const int replyMs = std::max(limits::kWatchProbeMinMs, periodMs);
        const bool answered =
            DeviceSession::readClock(deviceUrl_, &clock, replyMs, auth_.get()) == ClockRead::Read;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
        }
        if (answered) {
            failures = 0;
            if (lost) {
                lost = false;
                trace("watch login 0x%x: connection back", static_cast<unsigned>(login_));
                handlers().connection(static_cast<uintptr_t>(static_cast<uint32_t>(login_)), kConnectionBack, port_);
            }
        } else if (!lost && ++failures >= settings().watchFailures.load()) {
            lost = true;
            trace("watch login 0x%x: connection lost", static_cast<unsigned>(login_));
            handlers().connection(static_cast<uintptr_t>(static_cast<uint32_t>(login_)), kConnectionLost, port_);
        }
    }
}

}  // namespace onvifopen
