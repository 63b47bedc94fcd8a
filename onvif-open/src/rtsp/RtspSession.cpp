#include "rtsp/RtspSession.h"

#include <QUrl>
#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cstring>

#include "net/LoopScratch.h"
#include "net/StreamLoops.h"
#include "rtp/RtpPacket.h"
#include "rtp/UdpMedia.h"
#include "rtsp/Sdp.h"
#include "support/Handlers.h"
#include "support/Limits.h"
#include "support/Settings.h"
#include "support/Trace.h"

namespace onvifopen {
namespace {

// RTSP status codes that refuse a transport (RFC 2326 7.1.1).
constexpr int kStatusBadRequest = 400;
constexpr int kStatusUnsupportedTransport = 461;
constexpr int kStatusUnauthorized = 401;
// The waiting caller's margin over the loop's own deadline (a loop busy in
// another stream's handler answers late).
constexpr int kCallerMarginMs = 1000;

// The second handler value: what kind of bytes the delivery carries.
int32_t deliveryKind(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::H264: return 1;
    case VideoCodec::H265: return 2;
    case VideoCodec::Other: break;
    }
    return 3;
}

}  // namespace

RtspSession::RtspSession(asio::io_context &loop, const StreamTarget &target)
    : loop_(loop), target_(target), socket_(loop), resolver_(loop), setUpTimer_(loop), replyTimer_(loop),
      keepAliveTimer_(loop), idleTimer_(loop), requests_(QByteArray(), QByteArray()) {}

RtspSession::~RtspSession() {
    if (media_)
        media_->close();
}

// ---- the caller's side ---------------------------------------------------

bool RtspSession::start() {
    if (StreamLoops::onLoopThread()) {
        // The loop would wait for itself: a start from inside a handler.
        trace("rtsp stream %u: start from inside a stream handler refused", target_.handle);
        return false;
    }
    auto self = shared_from_this();
    asio::post(loop_, [self] { self->begin(); });
    std::unique_lock<std::mutex> lock(stateMutex_);
    const auto deadline = std::chrono::milliseconds(settings().startMs.load() + kCallerMarginMs);
    if (!stateChanged_.wait_for(lock, deadline, [this] { return setUpState_ != 0; })) {
        setUpState_ = -1;  // abandoned: the loop closes the stream when it sees this
        lock.unlock();
        trace("rtsp stream %u: set-up abandoned by its caller", target_.handle);
        stop(true);
        return false;
    }
    if (setUpState_ < 0) {
        stateChanged_.wait_for(lock, deadline, [this] { return finished_; });
        return false;
    }
    return true;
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

void RtspSession::stop(bool wait) {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (finished_)
            return;
    }
    stopping_.store(true);
    const bool onLoop = StreamLoops::onLoopThread();
    if (onLoop) {
        delivering_.store(false);  // inside a handler: no further call starts
    } else {
        std::lock_guard<std::mutex> lock(deliveryMutex_);  // waits for a call in progress
        delivering_.store(false);
    }
    auto self = shared_from_this();
    asio::post(loop_, [self] { self->closeGracefully(); });
    if (!wait || onLoop)
        return;
    std::unique_lock<std::mutex> lock(stateMutex_);
    stateChanged_.wait_for(lock, std::chrono::milliseconds(settings().teardownMs.load() + kCallerMarginMs),
                           [this] { return finished_; });
}

// ---- the set-up, on the loop --------------------------------------------

void RtspSession::begin() {
    if (stopping_.load()) {
        failSetUp(Failure::Stopped, "stopped");
        return;
    }
    QUrl url(QString::fromUtf8(target_.uri));
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("rtsp") || url.host().isEmpty() ||
        url.port(554) <= 0 || url.port(554) > 65535) {
        failSetUp(Failure::Url, "not an rtsp URI");
        return;
    }
    const QByteArray user = url.userName().isEmpty() ? target_.user : url.userName().toUtf8();
    const QByteArray password = url.userName().isEmpty() ? target_.password : url.password().toUtf8();
    requests_ = RtspRequests(user, password);
    url.setUserInfo(QString());
    requestUrl_ = url.toString(QUrl::FullyEncoded).toUtf8();
    host_ = url.host().toUtf8();
    port_ = static_cast<uint16_t>(url.port(554));

    auto self = shared_from_this();
    setUpTimer_.expires_after(std::chrono::milliseconds(settings().startMs.load()));
    setUpTimer_.async_wait([self](const asio::error_code &ec) {
        if (!ec && self->phase_ == Phase::SettingUp)
            self->failSetUp(Failure::Timeout, "set-up deadline passed");
    });
    replyTimer_.expires_after(std::chrono::milliseconds(settings().connectMs.load()));
    replyTimer_.async_wait([self](const asio::error_code &ec) {
        if (!ec && self->phase_ == Phase::SettingUp && !self->socket_.is_open())
            self->failSetUp(Failure::Connect, "connect time-out");
    });
    asio::error_code ec;
    const asio::ip::address address = asio::ip::make_address(host_.toStdString(), ec);
    if (!ec) {
        connect(asio::ip::tcp::endpoint(address, port_));
        return;
    }
    resolver_.async_resolve(host_.toStdString(), std::to_string(port_),
                            [self](const asio::error_code &error, asio::ip::tcp::resolver::results_type results) {
                                if (self->phase_ != Phase::SettingUp)
                                    return;
                                if (error || results.empty()) {
                                    self->failSetUp(Failure::Connect, "name not resolved");
                                    return;
                                }
                                self->connect(*results.begin());
                            });
}

void RtspSession::connect(const asio::ip::tcp::endpoint &endpoint) {
    auto self = shared_from_this();
    socket_.async_connect(endpoint, [self](const asio::error_code &ec) {
        if (self->phase_ != Phase::SettingUp)
            return;
        if (ec) {
            self->failSetUp(Failure::Connect, "no connection");
            return;
        }
        asio::error_code ignored;
        self->socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
        self->socket_.non_blocking(true, ignored);  // receive() reads until it would block
        self->replyTimer_.cancel();
        self->readMore();
        self->describe();
    });
}

void RtspSession::describe() {
    auto self = shared_from_this();
    request("DESCRIBE", requestUrl_, "Accept: application/sdp\r\n", settings().replyMs.load(), [self](const Reply &r) {
        if (r.failure != Failure::None || r.head.status != 200) {
            self->failSetUp(r.failure == Failure::None ? Failure::Refused : r.failure, "DESCRIBE");
            return;
        }
        SdpVideo video;
        if (!parseSdpVideo(r.body, &video)) {
            self->failSetUp(Failure::Malformed, "no video in the SDP");
            return;
        }
        QByteArray base = r.head.header("content-base");
        if (base.isEmpty())
            base = r.head.header("content-location");
        if (base.isEmpty())
            base = self->requestUrl_;
        self->baseUrl_ = base;
        self->controlUrl_ = resolveControl(base, video.control);
        self->kind_ = deliveryKind(video.codec);
        self->depacketizer_ = std::make_unique<Depacketizer>(video.codec, settings().maxFrameBytes.load());
        for (const QByteArray &set : video.parameterSets)
            self->depacketizer_->addParameterSet(reinterpret_cast<const uint8_t *>(set.constData()),
                                                 static_cast<size_t>(set.size()));
        switch (settings().transport.load()) {
        case RtpTransport::TcpThenUdp: self->transports_ = {false, true}; break;
        case RtpTransport::UdpThenTcp: self->transports_ = {true, false}; break;
        case RtpTransport::TcpOnly: self->transports_ = {false}; break;
        }
        trace("rtsp stream %u: payload %d %s", self->target_.handle, video.payloadType, video.encoding.constData());
        self->setUpTransport(0);
    });
}

bool RtspSession::openUdp() {
    asio::error_code ec;
    const asio::ip::tcp::endpoint local = socket_.local_endpoint(ec);
    if (ec)
        return false;
    // The media closes in finish(), before the session can end, and hands
    // nothing on once closed: it may call back into this session plainly
    // (a shared owner here would be a cycle).
    media_ = std::make_shared<UdpMedia>(loop_, [this](const uint8_t *bytes, size_t size) { rtp(bytes, size); });
    if (!media_->open(local.address())) {
        media_.reset();
        return false;
    }
    return true;
}

void RtspSession::setUpTransport(size_t choice) {
    if (choice >= transports_.size()) {
        failSetUp(Failure::Refused, "no transport the server takes");
        return;
    }
    const bool udp = transports_[choice];
    QByteArray transport = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
    if (udp) {
        if (!media_ && !openUdp()) {
            failSetUp(Failure::Connect, "no UDP port pair");
            return;
        }
        transport = "Transport: RTP/AVP;unicast;client_port=" + QByteArray::number(media_->rtpPort()) + "-" +
                    QByteArray::number(media_->rtpPort() + 1) + "\r\n";
    }
    auto self = shared_from_this();
    request("SETUP", controlUrl_, transport, settings().replyMs.load(), [self, choice, udp](const Reply &r) {
        if (r.failure != Failure::None) {
            self->failSetUp(r.failure, "SETUP");
            return;
        }
        if (r.head.status == kStatusUnsupportedTransport || r.head.status == kStatusBadRequest) {
            trace("rtsp stream %u: SETUP over %s refused (%d)", self->target_.handle, udp ? "UDP" : "TCP",
                  r.head.status);
            self->setUpTransport(choice + 1);
            return;
        }
        SessionHeader session;
        if (r.head.status != 200 || !parseSessionHeader(r.head.header("session"), &session)) {
            self->failSetUp(r.head.status != 200 ? Failure::Refused : Failure::Malformed, "SETUP");
            return;
        }
        self->sessionTimeoutS_ = session.timeoutS;
        self->requests_.setSession(session.id);
        const TransportReply transport = parseTransportHeader(r.head.header("transport"));
        if (udp) {
            asio::error_code ec;
            const asio::ip::address server = self->socket_.remote_endpoint(ec).address();
            if (ec || transport.serverRtpPort == 0) {
                self->failSetUp(Failure::Malformed, "SETUP reply without server_port");
                return;
            }
            self->media_->start(server, static_cast<uint16_t>(transport.serverRtcpPort), 90000);
        } else {
            if (self->media_) {
                self->media_->close();
                self->media_.reset();
            }
            if (transport.interleavedRtp >= 0)
                self->rtpChannel_ = transport.interleavedRtp;
        }
        self->play();
    });
}

void RtspSession::play() {
    auto self = shared_from_this();
    request("PLAY", baseUrl_, "Range: npt=0.000-\r\n", settings().replyMs.load(), [self](const Reply &r) {
        if (r.failure != Failure::None || r.head.status != 200) {
            self->failSetUp(r.failure == Failure::None ? Failure::Refused : r.failure, "PLAY");
            return;
        }
        self->nowPlaying();
    });
}

void RtspSession::nowPlaying() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (setUpState_ != 0) {  // the caller gave up meanwhile
            phase_ = Phase::Playing;
            closeGracefully();
            return;
        }
        setUpState_ = 1;
    }
    stateChanged_.notify_all();
    phase_ = Phase::Playing;
    setUpTimer_.cancel();
    lastByte_ = std::chrono::steady_clock::now();
    trace("rtsp stream %u playing %s over %s, session time-out %d s", target_.handle, host_.constData(),
          media_ ? "UDP" : "TCP", sessionTimeoutS_);
    armKeepAlive();
    armIdle();
}

// ---- requests and replies ------------------------------------------------

void RtspSession::request(const QByteArray &method, const QByteArray &url, const QByteArray &extra, int timeoutMs,
                          Done done) {
    pending_ = Pending();
    pending_.active = true;
    pending_.method = method;
    pending_.url = url;
    pending_.extra = extra;
    pending_.timeoutMs = timeoutMs;
    pending_.done = std::move(done);
    sendPending();
}

void RtspSession::sendPending() {
    write(requests_.build(pending_.method, pending_.url, pending_.extra, &pending_.cseq));
    pending_.interimBytes = 0;
    auto self = shared_from_this();
    const int cseq = pending_.cseq;
    replyTimer_.expires_after(std::chrono::milliseconds(pending_.timeoutMs));
    replyTimer_.async_wait([self, cseq](const asio::error_code &ec) {
        if (!ec && self->pending_.active && self->pending_.cseq == cseq)
            self->complete(Reply{Failure::Timeout, {}, {}});
    });
}

void RtspSession::complete(Reply reply) {
    trace("rtsp %s %s -> %s %d", pending_.method.constData(), host_.constData(),
          reply.failure == Failure::None ? "status" : failureName(reply.failure), reply.head.status);
    if (reply.failure == Failure::None && reply.head.status == kStatusUnauthorized && pending_.attempt == 0 &&
        requests_.answer(reply.head)) {
        pending_.attempt = 1;
        sendPending();
        return;
    }
    Done done = std::move(pending_.done);
    pending_ = Pending();
    replyTimer_.cancel();
    done(reply);
}

void RtspSession::write(QByteArray bytes) {
    writes_.push_back(std::move(bytes));
    if (!writing_)
        writeNext();
}

void RtspSession::writeNext() {
    if (writes_.empty() || !socket_.is_open()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(writes_.front().constData(), static_cast<size_t>(writes_.front().size())),
                      [self](const asio::error_code &ec, size_t) {
                          if (!self->writes_.empty())
                              self->writes_.pop_front();
                          if (self->phase_ == Phase::Finished)
                              return;
                          if (ec) {
                              self->writing_ = false;
                              if (self->phase_ == Phase::SettingUp)
                                  self->failSetUp(Failure::Closed, "request not sent");
                              else
                                  self->broken(Failure::Closed, "request not sent");
                              return;
                          }
                          self->writeNext();
                      });
}

void RtspSession::readMore() {
    if (phase_ == Phase::Finished)
        return;
    auto self = shared_from_this();
    // Readiness, not a read: the bytes go into the loop's shared buffer
    // (a zero-byte overlapped receive on Windows, epoll on Linux).
    socket_.async_wait(asio::socket_base::wait_read, [self](const asio::error_code &ec) {
        if (self->phase_ == Phase::Finished)
            return;
        if (ec) {
            self->connectionEnded();
            return;
        }
        self->receive();
    });
}

void RtspSession::connectionEnded() {
    if (phase_ == Phase::SettingUp)
        failSetUp(Failure::Closed, "connection closed");
    else if (phase_ == Phase::Closing)
        finish();
    else
        broken(Failure::Closed, "connection closed");
}

namespace {

// Lends a loop's unit buffer to a depacketiser for one receive().
class UnitLoan {
public:
    UnitLoan(Depacketizer *depacketizer, std::vector<uint8_t> &shared) : depacketizer_(depacketizer) {
        if (depacketizer_)
            depacketizer_->borrow(shared);
    }
    ~UnitLoan() {
        if (depacketizer_)
            depacketizer_->giveBack();
    }
    UnitLoan(const UnitLoan &) = delete;
    UnitLoan &operator=(const UnitLoan &) = delete;

private:
    Depacketizer *depacketizer_;
};

}  // namespace

void RtspSession::receive() {
    const LoopScratch scratch = loopScratch();
    // The depacketiser is made by the DESCRIBE reply, which this read may
    // bring: it borrows from the next read on.
    const UnitLoan loan(depacketizer_.get(), *scratch.unit);
    size_t filled = carry_.size();
    if (filled > 0)
        std::memcpy(scratch.bytes, carry_.data(), filled);
    asio::error_code ec;
    const size_t n = socket_.read_some(asio::buffer(scratch.bytes + filled, scratch.size - filled), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        readMore();  // ready, yet nothing there after all
        return;
    }
    if (ec) {
        connectionEnded();
        return;
    }
    bytesSinceIdleCheck_ = true;  // no clock read per read: the idle check dates it
    filled += n;
    const size_t used = cut(scratch.bytes, filled);
    if (phase_ == Phase::Finished)
        return;
    const size_t left = filled - used;
    if (left > limits::kReceiveCarryBytes) {
        // Not reached while the framing's own limits hold.
        if (phase_ == Phase::SettingUp)
            failSetUp(Failure::TooLarge, "an item past the receive limit");
        else
            broken(Failure::TooLarge, "an item past the receive limit");
        return;
    }
    if (left == 0 && carry_.capacity() > limits::kReceiveCarryKeepBytes)
        std::vector<uint8_t>().swap(carry_);  // an item cut in half by a burst is done
    carry_.assign(scratch.bytes + used, scratch.bytes + filled);
    // One read a turn, fair to the loop's other streams: what this read
    // left in the socket makes the next wait ready at once (a wait re-arms
    // the descriptor; on Windows the zero-byte receive completes at once).
    readMore();
}

size_t RtspSession::cut(const uint8_t *bytes, size_t size) {
    const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), static_cast<int>(size));
    int from = 0;
    while (phase_ != Phase::Finished) {
        InterleavedFrame frame;
        const FrameResult quick = nextInterleavedFrame(bytes + from, size - static_cast<size_t>(from), &frame);
        if (quick == FrameResult::NeedMore)
            break;
        if (quick == FrameResult::Frame) {
            if (frame.channel == rtpChannel_ && !media_)
                rtp(bytes + from + frame.offset, frame.length);
            from += static_cast<int>(frame.consumed);
            continue;
        }
        const RtspItem item = nextRtspItem(view, from);
        if (item.kind == RtspItem::NeedMore)
            break;
        if (item.kind == RtspItem::Bad) {
            if (phase_ == Phase::SettingUp)
                failSetUp(Failure::Malformed, "bytes that are not RTSP");
            else
                broken(Failure::Malformed, "bytes that are not RTSP");
            break;
        }
        from += item.consumed;
        if (item.kind == RtspItem::Frame && item.channel == rtpChannel_ && !media_)
            rtp(bytes + item.offset, static_cast<size_t>(item.length));
        else if (item.kind == RtspItem::Message)
            onMessage(item);
    }
    return static_cast<size_t>(from);
}

void RtspSession::onMessage(const RtspItem &item) {
    const MessageHead &head = item.head;
    if (head.status == 0)
        return;  // a request of the server's own: not answered
    if (pending_.active) {
        if (head.status >= 200 && head.header("cseq").toInt() == pending_.cseq) {
            complete(Reply{Failure::None, head, item.body});
            return;
        }
        pending_.interimBytes += item.consumed;
        if (pending_.interimBytes > limits::kRtspInterimBytes) {
            complete(Reply{Failure::TooLarge, {}, {}});
            return;
        }
    }
    if (phase_ != Phase::Playing || head.status < 200)
        return;
    // A reply to a keep-alive.
    if (head.status == kStatusUnauthorized) {
        // A new nonce (a stale one, or a first challenge): the next
        // keep-alive answers it.
        requests_.answer(head);
    } else if (head.status / 100 == 4 && !useOptions_) {
        useOptions_ = true;  // the server does not take GET_PARAMETER
        trace("rtsp stream %u: keep-alive with OPTIONS", target_.handle);
    }
}

// ---- media ---------------------------------------------------------------

void RtspSession::rtp(const uint8_t *bytes, size_t size) {
    if (depacketizer_)
        depacketizer_->push(bytes, size, *this);
}

void RtspSession::frame(const uint8_t *bytes, size_t size, uint32_t, bool keyFrame) {
    if (released_)
        deliver(bytes, size, keyFrame);
    else
        hold(bytes, size, keyFrame);
}

void RtspSession::hold(const uint8_t *bytes, size_t size, bool keyFrame) {
    if (keyFrame) {
        droppedBeforeRelease_ += heldEnds_.size();
        held_.clear();
        heldEnds_.clear();
        heldKey_ = keyFrame;
    }
    if (held_.size() + size > limits::kHeldBeforeStartBytes) {
        // Too much before the start returned: all of it goes, and what is
        // handed on later starts with a key frame again.
        droppedBeforeRelease_ += heldEnds_.size() + 1;
        held_.clear();
        heldEnds_.clear();
        if (depacketizer_)
            depacketizer_->requireKeyFrame();
        return;
    }
    held_.insert(held_.end(), bytes, bytes + size);
    heldEnds_.push_back(held_.size());
}

void RtspSession::deliverHeld() {
    size_t begin = 0;
    for (size_t i = 0; i < heldEnds_.size() && phase_ != Phase::Finished; ++i) {
        deliver(held_.data() + begin, heldEnds_[i] - begin, i == 0 && heldKey_);
        begin = heldEnds_[i];
    }
    std::vector<uint8_t>().swap(held_);
    std::vector<size_t>().swap(heldEnds_);
}

void RtspSession::deliver(const uint8_t *bytes, size_t size, bool keyFrame) {
    if (target_.handler == nullptr)
        return;
    std::lock_guard<std::mutex> lock(deliveryMutex_);
    if (!delivering_.load())
        return;
    if (!firstDelivered_) {
        firstDelivered_ = true;
        trace("rtsp stream %u: first frame (%s); before it %llu dropped waiting for a key frame, %llu before the start",
              target_.handle, keyFrame ? "key frame" : "not video",
              static_cast<unsigned long long>(depacketizer_ ? depacketizer_->stats().framesBeforeKey : 0),
              static_cast<unsigned long long>(droppedBeforeRelease_));
    }
    target_.handler(target_.handle, kind_, reinterpret_cast<uintptr_t>(bytes), size, target_.userData);
}

// ---- timers --------------------------------------------------------------

void RtspSession::armKeepAlive() {
    const int keepAliveMs =
        std::max(1000, std::min(settings().keepAliveMaxMs.load(), sessionTimeoutS_ * 1000 / 2));
    auto self = shared_from_this();
    keepAliveTimer_.expires_after(std::chrono::milliseconds(keepAliveMs));
    keepAliveTimer_.async_wait([self](const asio::error_code &ec) {
        if (ec || self->phase_ != Phase::Playing)
            return;
        int cseq = 0;
        self->write(self->requests_.build(self->useOptions_ ? "OPTIONS" : "GET_PARAMETER",
                                          self->useOptions_ ? self->requestUrl_ : self->baseUrl_, {}, &cseq));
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
        if (self->bytesSinceIdleCheck_) {
            self->bytesSinceIdleCheck_ = false;
            self->lastByte_ = std::chrono::steady_clock::now();
        }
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

void RtspSession::failSetUp(Failure failure, const char *what) {
    if (phase_ != Phase::SettingUp)
        return;
    trace("rtsp stream %u: set-up failed: %s (%s)", target_.handle, what, failureName(failure));
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        setUpState_ = -1;
    }
    finish();
}

void RtspSession::broken(Failure failure, const char *what) {
    if (phase_ != Phase::Playing)
        return;
    trace("rtsp stream %u: %s (%s), broken, reason %d", target_.handle, what, failureName(failure),
          kStreamBrokenReason);
    finish();
    if (stopping_.load())
        return;
    if (released_)
        reportBroken();
    else
        brokenPending_ = true;
}

void RtspSession::reportBroken() {
    brokenPending_ = false;
    if (!stopping_.load())
        handlers().streamBroken(target_.handle, kStreamBrokenReason);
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
        trace("rtsp stream %u: over UDP %lld packets lost, %llu late", target_.handle,
              static_cast<long long>(media_->lost()), static_cast<unsigned long long>(media_->late()));
        media_->close();
    }
    auto self = shared_from_this();
    request("TEARDOWN", baseUrl_, {}, settings().teardownMs.load(), [self](const Reply &r) {
        if (r.failure == Failure::None)
            trace("rtsp stream %u: teardown", self->target_.handle);
        self->finish();
    });
}

void RtspSession::finish() {
    if (phase_ == Phase::Finished)
        return;
    phase_ = Phase::Finished;
    asio::error_code ignored;
    socket_.shutdown(asio::socket_base::shutdown_both, ignored);
    socket_.close(ignored);
    resolver_.cancel();
    setUpTimer_.cancel();
    replyTimer_.cancel();
    keepAliveTimer_.cancel();
    idleTimer_.cancel();
    if (media_)
        media_->close();
    // The receive buffer and queued writes stay until their operations
    // complete (with IOCP the system may use them until then).
    pending_ = Pending();
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        finished_ = true;
        if (setUpState_ == 0)
            setUpState_ = -1;
    }
    stateChanged_.notify_all();
}

}  // namespace onvifopen
