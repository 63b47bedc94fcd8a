// An RtspSession's phases once set up: what the connection hands on, the
// media and its delivery, the keep-alive and idle timers, and the endings
// (a failed set-up, a broken stream, a stop). The set-up's steps are in
// RtspSetUp.cpp.
#include "rtsp/RtspSession.h"

#include <algorithm>

#include "rtp/UdpMedia.h"
#include "support/Handlers.h"
#include "support/Limits.h"
#include "support/Settings.h"
#include "support/Trace.h"

namespace onvifopen {

std::shared_ptr<RtspSession> RtspSession::create(asio::io_context &loop, const StreamTarget &target) {
    auto session = std::make_shared<RtspSession>(loop, target);
    const std::weak_ptr<void> owner = session;
    session->connection_.attach(owner);
    session->connector_.attach(owner);
    session->exchange_.attach(owner);
    return session;
}

RtspSession::RtspSession(asio::io_context &loop, const StreamTarget &target)
    : loop_(loop), target_(target), connection_(loop, *this), caller_(target.handle), connector_(loop),
      exchange_(loop, connection_), setUpTimer_(loop), keepAliveTimer_(loop), idleTimer_(loop) {}

RtspSession::~RtspSession() {
    if (media_)
        media_->close();
}

// ---- the caller's side (CallerHandshake) -----------------------------------

bool RtspSession::start() {
    auto self = shared_from_this();
    return caller_.start(loop_, [self] { self->begin(); }, [self] { self->closeGracefully(); });
}

void RtspSession::stop(bool wait) {
    auto self = shared_from_this();
    caller_.stop(loop_, [self] { self->closeGracefully(); }, wait);
}

void RtspSession::release() {
    auto self = shared_from_this();
    // A moment after StartRealPlay has returned, not at once: its caller
    // enters the new handle in its own tables after the return, and a first
    // delivery (the held key frame) that came before would reach nobody.
    auto timer = std::make_shared<asio::steady_timer>(loop_);
    timer->expires_after(std::chrono::milliseconds(settings().releaseDelayMs.load()));
    timer->async_wait([self, timer](const asio::error_code &) {
        self->released_ = true;
        self->deliverHeld();
        if (self->brokenPending_)
            self->reportBroken();
    });
}

// ---- playing -------------------------------------------------------------

void RtspSession::nowPlaying() {
    if (!caller_.reportPlaying()) {  // the caller gave up meanwhile
        phase_ = Phase::Playing;
        closeGracefully();
        return;
    }
    phase_ = Phase::Playing;
    setUpTimer_.cancel();
    lastByte_ = std::chrono::steady_clock::now();
    trace("rtsp stream %u playing %s over %s, session time-out %d s", target_.handle, address_.host.constData(),
          media_ ? "UDP" : "TCP", sessionTimeoutS_);
    armKeepAlive();
    armIdle();
}

// ---- what the connection hands on ----------------------------------------

void RtspSession::readStarts(std::vector<uint8_t> &unit) {
    // The depacketiser is made by the DESCRIBE reply, which this read may
    // bring: it borrows from the next read on.
    lent_ = depacketizer_.get();
    if (lent_)
        lent_->borrow(unit);
}

void RtspSession::readDone() {
    if (lent_)
        lent_->giveBack();
    lent_ = nullptr;
}

void RtspSession::interleaved(int channel, const uint8_t *bytes, size_t size) {
    if (channel == rtpChannel_ && !media_)
        rtp(bytes, size);
}

void RtspSession::message(const RtspItem &item) {
    if (exchange_.take(item))
        return;
    const MessageHead &head = item.head;
    if (phase_ != Phase::Playing || head.status < 200)
        return;  // an interim reply, or a request of the server's own: not answered
    // A reply to a keep-alive.
    if (head.status == kStatusUnauthorized) {
        // A new nonce (a stale one, or a first challenge): the next
        // keep-alive answers it.
        exchange_.answer(head);
    } else if (head.status / 100 == 4 && !useOptions_) {
        useOptions_ = true;  // the server does not take GET_PARAMETER
        trace("rtsp stream %u: keep-alive with OPTIONS", target_.handle);
    }
}

void RtspSession::closed() {
    if (phase_ == Phase::Closing)
        finish();
    else
        fail(Failure::Closed, "connection closed");
}

void RtspSession::failed(Failure failure, const char *what) { fail(failure, what); }

// ---- media ---------------------------------------------------------------

void RtspSession::rtp(const uint8_t *bytes, size_t size) {
    if (depacketizer_)
        depacketizer_->push(bytes, size, *this);
}

void RtspSession::frame(const uint8_t *bytes, size_t size, uint32_t, bool keyFrame) {
    if (released_) {
        deliver(bytes, size, keyFrame);
        return;
    }
    // Too much before the start returned: what is handed on later starts
    // with a key frame again.
    if (!held_.hold(bytes, size, keyFrame) && depacketizer_)
        depacketizer_->requireKeyFrame();
}

void RtspSession::deliverHeld() {
    for (size_t i = 0; i < held_.count() && phase_ != Phase::Finished; ++i) {
        const HeldFrame held = held_.frame(i);
        deliver(held.bytes, held.size, held.keyFrame);
    }
    held_.clear();
}

void RtspSession::deliver(const uint8_t *bytes, size_t size, bool keyFrame) {
    if (target_.handler == nullptr)
        return;
    caller_.deliver([&] {
        if (!firstDelivered_) {
            firstDelivered_ = true;
            trace("rtsp stream %u: first frame (%s); before it %llu dropped waiting for a key frame, %llu before "
                  "the start",
                  target_.handle, keyFrame ? "key frame" : "not video",
                  static_cast<unsigned long long>(depacketizer_ ? depacketizer_->stats().framesBeforeKey : 0),
                  static_cast<unsigned long long>(held_.dropped()));
        }
        target_.handler(target_.handle, kind_, reinterpret_cast<uintptr_t>(bytes), size, target_.userData);
    });
}

// ---- timers --------------------------------------------------------------

void RtspSession::armKeepAlive() {
    const int keepAliveMs =
        std::max(limits::kKeepAliveMinMs, std::min(settings().keepAliveMaxMs.load(), sessionTimeoutS_ * 1000 / 2));
    auto self = shared_from_this();
    keepAliveTimer_.expires_after(std::chrono::milliseconds(keepAliveMs));
    keepAliveTimer_.async_wait([self](const asio::error_code &ec) {
        if (ec || self->phase_ != Phase::Playing)
            return;
        self->exchange_.send(self->useOptions_ ? "OPTIONS" : "GET_PARAMETER",
                             self->useOptions_ ? self->address_.requestUrl : self->baseUrl_);
        trace("rtsp stream %u: keep-alive", self->target_.handle);
        self->armKeepAlive();
    });
}

void RtspSession::armIdle() {
    const int idleMs = settings().streamIdleMs.load();
    auto self = shared_from_this();
    idleTimer_.expires_after(std::chrono::milliseconds(std::max(20, idleMs / 4)));
    idleTimer_.async_wait([self, idleMs](const asio::error_code &ec) {
        if (ec || self->phase_ != Phase::Playing)
            return;
        if (self->connection_.readSinceAsked())
            self->lastByte_ = std::chrono::steady_clock::now();
        auto last = self->lastByte_;
        if (self->media_)
            last = std::max(last, self->media_->lastDatagram());
        if (std::chrono::steady_clock::now() - last > std::chrono::milliseconds(idleMs)) {
            trace("rtsp stream %u: silent for %d ms", self->target_.handle, idleMs);
            self->broken(Failure::Timeout, "silent");
            return;
        }
        self->armIdle();
    });
}

// ---- endings -------------------------------------------------------------

void RtspSession::fail(Failure failure, const char *what) {
    if (phase_ == Phase::SettingUp)
        failSetUp(failure, what);
    else
        broken(failure, what);
}

void RtspSession::failSetUp(Failure failure, const char *what) {
    if (phase_ != Phase::SettingUp)
        return;
    trace("rtsp stream %u: set-up failed: %s (%s)", target_.handle, what, failureName(failure));
    finish();
}

void RtspSession::broken(Failure failure, const char *what) {
    if (phase_ != Phase::Playing)
        return;
    trace("rtsp stream %u: %s (%s), broken, reason %d", target_.handle, what, failureName(failure),
          ONVIF_SDK_REASON_REOPEN);
    finish();
    if (caller_.stopping())
        return;
    if (released_)
        reportBroken();
    else
        brokenPending_ = true;
}

void RtspSession::reportBroken() {
    brokenPending_ = false;
    if (!caller_.stopping())
        handlers().streamBroken(target_.handle, ONVIF_SDK_REASON_REOPEN);
}

void RtspSession::closeGracefully() {
    if (phase_ == Phase::Finished || phase_ == Phase::Closing)
        return;
    if (phase_ == Phase::SettingUp) {
        failSetUp(Failure::Stopped, "stopped");
        return;
    }
    phase_ = Phase::Closing;
    keepAliveTimer_.cancel();
    idleTimer_.cancel();
    if (media_) {
        const UdpDrops drops = media_->dropped();
        trace("rtsp stream %u: over UDP %lld packets lost, %llu late, dropped %llu from another source, %llu not "
              "RTP, %llu of another SSRC, %llu far and unconfirmed; %llu sender restarts",
              target_.handle, static_cast<long long>(media_->lost()), static_cast<unsigned long long>(media_->late()),
              static_cast<unsigned long long>(drops.otherSource), static_cast<unsigned long long>(drops.notRtp),
              static_cast<unsigned long long>(drops.otherSender), static_cast<unsigned long long>(drops.unconfirmed),
              static_cast<unsigned long long>(media_->senderRestarts()));
        media_->close();
    }
    auto self = shared_from_this();
    exchange_.request("TEARDOWN", baseUrl_, {}, settings().teardownMs.load(), [self](const RtspExchange::Reply &r) {
        if (r.failure == Failure::None)
            trace("rtsp stream %u: teardown", self->target_.handle);
        self->finish();
    });
}

void RtspSession::finish() {
    if (phase_ == Phase::Finished)
        return;
    phase_ = Phase::Finished;
    connection_.close();
    connector_.cancel();
    exchange_.close();
    setUpTimer_.cancel();
    keepAliveTimer_.cancel();
    idleTimer_.cancel();
    if (media_)
        media_->close();
    caller_.reportFinished();
}

}  // namespace onvifopen
