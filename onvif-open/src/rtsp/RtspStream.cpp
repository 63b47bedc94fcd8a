/*
 * Plays one RTSP stream with blocking calls on a thread of its own. start() launches that thread
 * and sleeps until setUp() has gone through DESCRIBE, SETUP and PLAY or has failed; play() then
 * reads until the stream breaks or stopping_ is set. Bytes gather in buffer_, nextRtspItem cuts
 * them into messages and interleaved frames, and RTP goes through the depacketizer back into
 * Worker::frame, which calls the handler. The threads share stopping_, an atomic polled between
 * short reads, and setupState_, which setupMutex_ guards.
 */
#include "rtsp/RtspStream.h"

#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include "auth/HttpAuth.h"
#include "net/Connection.h"
#include "rtp/Depacketizer.h"
#include "rtsp/Framing.h"
#include "rtsp/Sdp.h"
#include "support/Handlers.h"
#include "support/Settings.h"
#include "support/Trace.h"

namespace onvifopen {
namespace {

constexpr int kBufferBytes = 256 * 1024;
// The longest single wait for bytes, so that stopping_ is looked at again after about 100 ms even
// on a silent connection.
constexpr int kSliceMs = 100;
constexpr int kTeardownWaitMs = 1000;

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

// The RTSP conversation, on the stream's thread only.
class RtspStream::Worker final : public FrameSink {
public:
    explicit Worker(RtspStream &owner) : owner_(owner), target_(owner.target_) {}

    bool setUp();
    // Returns true when the stream broke (rather than being stopped).
    bool play();

    // Runs inside depacketizer_->push, on the stream's thread. Frames that arrive while the
    // TEARDOWN reply is awaited are dropped here, because stopping_ is set by then.
    void frame(const uint8_t *bytes, size_t size, uint32_t) override {
        if (owner_.stopping_.load() || target_.handler == nullptr)
            return;
        target_.handler(target_.handle, kind_, reinterpret_cast<uintptr_t>(bytes), size,
                        target_.userData);
    }

private:
    struct Reply {
        bool ok = false;
        MessageHead head;
        QByteArray body;
    };
    bool send(const QByteArray &method, const QByteArray &url, const QByteArray &extra, int *cseq);
    Reply request(const QByteArray &method, const QByteArray &url, const QByteArray &extra);
    Reply awaitReply(int cseq, int timeoutMs, bool evenWhenStopping = false);
    void feedFrames();

    RtspStream &owner_;
    StreamTarget target_;
    Connection connection_;
    QByteArray requestUrl_;  // the URI without credentials
    QByteArray user_, password_;
    QByteArray session_;
    QByteArray playUrl_;
    int sessionTimeoutS_ = 60;
    int cseq_ = 0;
    int rtpChannel_ = 0;
    bool useOptions_ = false;
    DigestChallenge digest_;
    bool haveDigest_ = false;
    bool basic_ = false;
    // Requests sent with the current nonce. A new challenge puts it back to 0, so the first answer
    // to it counts 1.
    unsigned nonceCount_ = 0;
    QByteArray buffer_;
    // Offset in buffer_ of the first byte not yet cut into an item. -1 marks a stream that cannot
    // go on; play() checks for it at the top of its loop.
    int consumed_ = 0;
    std::unique_ptr<Depacketizer> depacketizer_;
    int32_t kind_ = 3;
    QElapsedTimer lastByte_;
};

// Gives the request's number back through cseq, by which awaitReply() knows its reply. extra holds
// whole header lines, each with its own CRLF, or nothing; the CRLF added after it ends the header
// block.
bool RtspStream::Worker::send(const QByteArray &method, const QByteArray &url,
                              const QByteArray &extra, int *cseq) {
    *cseq = ++cseq_;
    QByteArray text = method + " " + url + " RTSP/1.0\r\nCSeq: " + QByteArray::number(*cseq) +
                      "\r\nUser-Agent: onvif-open\r\n";
    // Digest goes before Basic once a digest challenge was taken. The response covers method and
    // url, so it is computed anew for each request.
    if (haveDigest_)
        text += "Authorization: " +
                digestAuthorization(digest_, user_, password_, method, url, ++nonceCount_,
                                    randomBytes(8).toHex()) +
                "\r\n";
    else if (basic_)
        text += "Authorization: " + basicAuthorization(user_, password_) + "\r\n";
    if (!session_.isEmpty())
        text += "Session: " + session_ + "\r\n";
    text += extra + "\r\n";
    return connection_.send(text, settings().replyMs.load());
}

// Reads until the reply with this CSeq arrives, the time runs out, the connection closes or a stop
// is asked for. Media can lie between the replies, so RTP frames met on the way are pushed on, and
// messages with another number are passed over.
RtspStream::Worker::Reply RtspStream::Worker::awaitReply(int cseq, int timeoutMs, bool evenWhenStopping) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        for (;;) {
            RtspItem item = nextRtspItem(buffer_, consumed_);
            if (item.kind == RtspItem::Bad)
                return Reply();
            if (item.kind == RtspItem::NeedMore)
                break;
            if (item.kind == RtspItem::Frame && item.channel == rtpChannel_ && depacketizer_)
                depacketizer_->push(reinterpret_cast<const uint8_t *>(buffer_.constData()) + item.offset,
                                    static_cast<size_t>(item.length), *this);
            consumed_ += item.consumed;
            if (item.kind == RtspItem::Message && item.head.status != 0 &&
                item.head.header("cseq").toInt() == cseq) {
                buffer_.remove(0, consumed_);
                consumed_ = 0;
                return Reply{true, item.head, item.body};
            }
        }
        buffer_.remove(0, consumed_);
        consumed_ = 0;
        // The time counts for the whole wait, not for each read: with 5000 ms allowed and 4950
        // gone, left is 50 and the next read waits at most 50 ms instead of kSliceMs.
        const int left = timeoutMs - static_cast<int>(timer.elapsed());
        if (left <= 0 || (owner_.stopping_.load() && !evenWhenStopping))
            return Reply();
        if (connection_.readSome(&buffer_, kBufferBytes - buffer_.size(), std::min(left, kSliceMs)) ==
            ReadStatus::Closed)
            return Reply();
    }
}

// Sends at most twice: a 401 to the first try is answered when it brought a usable challenge and
// there is a user name. Otherwise, and after the second try, the 401 itself goes back to the
// caller.
RtspStream::Worker::Reply RtspStream::Worker::request(const QByteArray &method, const QByteArray &url,
                                                      const QByteArray &extra) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int cseq = 0;
        if (!send(method, url, extra, &cseq))
            return Reply();
        Reply reply = awaitReply(cseq, settings().replyMs.load());
        trace("rtsp %s %s -> %s %d", method.constData(), qPrintable(QUrl(QString::fromUtf8(url)).host()),
              reply.ok ? "status" : "no reply", reply.head.status);
        if (!reply.ok || reply.head.status != 401 || attempt == 1 || user_.isEmpty())
            return reply;
        const ChosenChallenge chosen = chooseChallenge(reply.head.headers, settings().allowBasic.load());
        const bool answered = chosen.scheme != AuthScheme::None;
        if (chosen.scheme == AuthScheme::Digest) {
            digest_ = chosen.digest;
            haveDigest_ = true;
            nonceCount_ = 0;
        } else if (chosen.scheme == AuthScheme::Basic) {
            basic_ = true;
        }
        if (!answered)
            return reply;
    }
    return Reply();
}

bool RtspStream::Worker::setUp() {
    QUrl url(QString::fromUtf8(target_.uri));
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("rtsp") || url.host().isEmpty())
        return false;
    // User name and password come from the same place: a URI with a user name replaces the
    // target's pair, even when it carries no password.
    user_ = url.userName().isEmpty() ? target_.user : url.userName().toUtf8();
    password_ = url.userName().isEmpty() ? target_.password : url.password().toUtf8();
    url.setUserInfo(QString());
    requestUrl_ = url.toString(QUrl::FullyEncoded).toUtf8();
    const int port = url.port(554);
    if (port <= 0 || port > 65535 ||
        !connection_.open(url.host(), static_cast<quint16>(port), settings().connectMs.load())) {
        trace("rtsp stream %u: no connection to %s:%d", target_.handle, qPrintable(url.host()), port);
        return false;
    }
    Reply describe = request("DESCRIBE", requestUrl_, "Accept: application/sdp\r\n");
    if (!describe.ok || describe.head.status != 200)
        return false;
    SdpVideo video;
    if (!parseSdpVideo(describe.body, &video))
        return false;
    QByteArray base = describe.head.header("content-base");
    if (base.isEmpty())
        base = describe.head.header("content-location");
    if (base.isEmpty())
        base = requestUrl_;
    kind_ = deliveryKind(video.codec);
    // Made before SETUP, so that awaitReply() can already handle media that arrives ahead of the
    // PLAY reply, with the SDP's parameter sets in place before the first packet.
    depacketizer_ = std::make_unique<Depacketizer>(video.codec, settings().maxFrameBytes.load());
    for (const QByteArray &set : video.parameterSets)
        depacketizer_->addParameterSet(reinterpret_cast<const uint8_t *>(set.constData()),
                                       static_cast<size_t>(set.size()));

    Reply setup = request("SETUP", resolveControl(base, video.control),
                          "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    if (!setup.ok || setup.head.status != 200)
        return false;
    const QByteArray sessionHeader = setup.head.header("session");
    // "ab12;timeout=30" gives the session ab12 here and a time-out of 30 s below.
    session_ = sessionHeader.split(';').front().trimmed();
    if (session_.isEmpty() || session_.size() > 256)
        return false;
    for (const QByteArray &part : sessionHeader.split(';')) {
        const QByteArray p = part.trimmed().toLower();
        if (p.startsWith("timeout=")) {
            const int t = p.mid(8).toInt();
            // Zero, negative and unreadable values keep the default. The cap of 3600 also keeps
            // the milliseconds computed in play() well within an int.
            if (t > 0)
                sessionTimeoutS_ = std::min(t, 3600);
        }
    }
    for (const QByteArray &part : setup.head.header("transport").split(';')) {
        const QByteArray p = part.trimmed().toLower();
        if (p.startsWith("interleaved=")) {
            // The server's answer decides, not the 0-1 asked for: "interleaved=2-3" makes
            // rtpChannel_ 2.
            const int channel = p.mid(12).split('-').front().toInt();
            if (channel >= 0 && channel <= 255)
                rtpChannel_ = channel;
        }
    }
    playUrl_ = base;
    Reply playReply = request("PLAY", playUrl_, "Range: npt=0.000-\r\n");
    if (!playReply.ok || playReply.head.status != 200)
        return false;
    trace("rtsp stream %u playing %s, payload %d %s, session time-out %d s", target_.handle,
          qPrintable(url.host()), video.payloadType, video.encoding.constData(), sessionTimeoutS_);
    return true;
}

// Cuts every whole item out of buffer_ and leaves an incomplete rest at its front. Replies to
// keep-alives turn up here, since play() does not wait for them. depacketizer_ needs no null
// check, as play() runs only after setUp() succeeded.
void RtspStream::Worker::feedFrames() {
    for (;;) {
        RtspItem item = nextRtspItem(buffer_, consumed_);
        if (item.kind == RtspItem::NeedMore)
            break;
        if (item.kind == RtspItem::Bad) {
            consumed_ = -1;
            return;
        }
        if (item.kind == RtspItem::Frame && item.channel == rtpChannel_)
            depacketizer_->push(reinterpret_cast<const uint8_t *>(buffer_.constData()) + item.offset,
                                static_cast<size_t>(item.length), *this);
        // Tested before the 4xx case below, so that a 401 renews the nonce and does not switch the
        // keep-alive to OPTIONS, as a 405 does (405 / 100 = 4).
        if (item.kind == RtspItem::Message && item.head.status == 401) {
            // A new nonce for the keep-alives (a stale one, or a first
            // challenge): the next one answers it.
            for (const auto &h : item.head.headers) {
                DigestChallenge challenge;
                if (h.first == "www-authenticate" && parseDigestChallenge(h.second, &challenge)) {
                    digest_ = challenge;
                    haveDigest_ = true;
                    nonceCount_ = 0;
                    break;
                }
            }
        } else if (item.kind == RtspItem::Message && item.head.status / 100 == 4 && !useOptions_) {
            useOptions_ = true;  // the server does not take GET_PARAMETER
            trace("rtsp stream %u: keep-alive with OPTIONS", target_.handle);
        }
        consumed_ += item.consumed;
    }
    buffer_.remove(0, consumed_);
    consumed_ = 0;
}

bool RtspStream::Worker::play() {
    // Half the session time-out, within bounds: 60 s gives 30000 ms unless keepAliveMaxMs is
    // lower, and 1 s gives 500, raised to 1000.
    const int keepAliveMs = std::max(1000, std::min(settings().keepAliveMaxMs.load(), sessionTimeoutS_ * 1000 / 2));
    QElapsedTimer sinceKeepAlive;
    sinceKeepAlive.start();
    lastByte_.start();
    const int idleMs = settings().streamIdleMs.load();
    // The read that brought the PLAY reply may have brought media behind it, which is handled
    // before waiting for more.
    feedFrames();
    while (!owner_.stopping_.load()) {
        if (consumed_ < 0) {
            trace("rtsp stream %u: bytes that are not RTSP", target_.handle);
            return true;
        }
        if (sinceKeepAlive.elapsed() >= keepAliveMs) {
            int cseq = 0;
            if (!send(useOptions_ ? "OPTIONS" : "GET_PARAMETER", useOptions_ ? requestUrl_ : playUrl_, {}, &cseq)) {
                trace("rtsp stream %u: keep-alive not sent", target_.handle);
                return true;
            }
            trace("rtsp stream %u: keep-alive", target_.handle);
            sinceKeepAlive.restart();
        }
        const int before = buffer_.size();
        const ReadStatus status = connection_.readSome(&buffer_, kBufferBytes - buffer_.size(), kSliceMs);
        if (status == ReadStatus::Closed) {
            trace("rtsp stream %u: connection closed", target_.handle);
            return true;
        }
        // Whatever bytes arrive count as a sign of life, replies to keep-alives included.
        if (buffer_.size() > before)
            lastByte_.restart();
        else if (lastByte_.elapsed() > idleMs) {
            trace("rtsp stream %u: silent for %d ms", target_.handle, idleMs);
            return true;
        }
        feedFrames();
        if (buffer_.size() >= kBufferBytes) {
            consumed_ = -1;  // a frame that never completes within the buffer
        }
    }
    int cseq = 0;
    if (send("TEARDOWN", playUrl_, {}, &cseq)) {
        // stopping_ is already set here, so without the last argument awaitReply() would give up
        // before its first read. The reply is not looked at; the wait only gives the server time
        // to answer.
        awaitReply(cseq, kTeardownWaitMs, true);
        trace("rtsp stream %u: teardown", target_.handle);
    }
    return false;
}

RtspStream::RtspStream(const StreamTarget &target) : target_(target) {}

RtspStream::~RtspStream() { stop(); }

void RtspStream::reportSetup(bool ok) {
    std::lock_guard<std::mutex> lock(setupMutex_);
    setupState_ = ok ? 1 : -1;
    setupDone_.notify_all();
}

// The body of the stream's thread; the worker lives on its stack. Both outcomes of setUp() must
// reach reportSetup(), since start() waits for it without a time limit.
void RtspStream::run() {
    Worker worker(*this);
    if (!worker.setUp()) {
        trace("rtsp stream %u: set-up failed", target_.handle);
        reportSetup(false);
        return;
    }
    reportSetup(true);
    if (worker.play()) {
        trace("rtsp stream %u: broken, reason %d", target_.handle, kStreamBrokenReason);
        // A stop asked for while the stream was breaking goes first: the break is then not
        // reported.
        if (!stopping_.load())
            handlers().streamBroken(target_.handle, kStreamBrokenReason);
    }
}

bool RtspStream::start() {
    thread_.reset(QThread::create([this] { run(); }));
    thread_->start();
    std::unique_lock<std::mutex> lock(setupMutex_);
    // The predicate also covers a thread that reported before this wait began.
    setupDone_.wait(lock, [this] { return setupState_ != 0; });
    if (setupState_ < 0) {
        lock.unlock();
        thread_->wait();
        return false;
    }
    return true;
}

void RtspStream::requestStop() { stopping_.store(true); }

void RtspStream::stop() {
    stopping_.store(true);
    // A thread cannot wait for its own end: called from inside a handler, this only sets the flag,
    // and play() leaves its loop once the handler has returned. thread_ is null when start() was
    // never called.
    if (!thread_ || QThread::currentThread() == thread_.get())
        return;
    thread_->wait();
}

bool RtspStream::stoppedOnOwnThread() const {
    return thread_ && QThread::currentThread() == thread_.get();
}

}  // namespace onvifopen
