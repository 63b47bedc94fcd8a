// The set-up of an RtspSession, one step per reply: the URI, the
// connection, DESCRIBE (the SDP's first video), SETUP over each transport
// in settings().transport's order until the server takes one, PLAY. Every
// step that fails ends the set-up (failSetUp); the set-up as a whole has
// settings().startMs.
#include "rtsp/RtspSession.h"

#include "rtp/RtpPacket.h"
#include "rtp/UdpMedia.h"
#include "rtsp/Sdp.h"
#include "support/Settings.h"
#include "support/Trace.h"

namespace onvifopen {
namespace {

// RFC 2326 7.1.1: the statuses that refuse the transport a SETUP asked for
// (the next one is tried).
constexpr int kStatusBadRequest = 400;
constexpr int kStatusUnsupportedTransport = 461;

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

void RtspSession::begin() {
    if (caller_.stopping()) {
        failSetUp(Failure::Stopped, "stopped");
        return;
    }
    if (!parseRtspAddress(target_.uri, target_.user, target_.password, &address_)) {
        failSetUp(Failure::Url, "not an rtsp URI");
        return;
    }
    exchange_.open(address_.host, address_.user, address_.password);
    auto self = shared_from_this();
    setUpTimer_.expires_after(std::chrono::milliseconds(settings().startMs.load()));
    setUpTimer_.async_wait([self](const asio::error_code &ec) {
        if (!ec && self->phase_ == Phase::SettingUp)
            self->failSetUp(Failure::Timeout, "set-up deadline passed");
    });
    connector_.connect(connection_.socket(), address_.host, address_.port, settings().connectMs.load(),
                       [self](Failure failure, const char *what) {
                           if (failure != Failure::None)
                               self->failSetUp(failure, what);
                           else
                               self->connected();
                       });
}

void RtspSession::connected() {
    connection_.start();
    describe();
}

void RtspSession::describe() {
    auto self = shared_from_this();
    exchange_.request("DESCRIBE", address_.requestUrl, "Accept: application/sdp\r\n", settings().replyMs.load(),
                      [self](const RtspExchange::Reply &r) {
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
            base = self->address_.requestUrl;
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
    const asio::ip::tcp::endpoint local = connection_.localEndpoint(ec);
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
    exchange_.request("SETUP", controlUrl_, transport, settings().replyMs.load(),
                      [self, choice, udp](const RtspExchange::Reply &r) {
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
        self->exchange_.setSession(session.id);
        const TransportReply transport = parseTransportHeader(r.head.header("transport"));
        if (udp) {
            // RTP is taken from the server's address and its server_port
            // only (a reply without one: the first port that sends a valid
            // packet), of the SSRC the reply names.
            asio::error_code ec;
            UdpServer server;
            server.address = self->connection_.remoteEndpoint(ec).address();
            if (ec) {
                self->failSetUp(Failure::Connect, "SETUP: the connection has no peer");
                return;
            }
            server.rtpPort = static_cast<uint16_t>(transport.serverRtpPort);
            server.rtcpPort = static_cast<uint16_t>(transport.serverRtcpPort);
            server.haveSsrc = transport.haveSsrc;
            server.ssrc = transport.ssrc;
            self->media_->start(server, kVideoClockRate);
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
    exchange_.request("PLAY", baseUrl_, "Range: npt=0.000-\r\n", settings().replyMs.load(),
                      [self](const RtspExchange::Reply &r) {
        if (r.failure != Failure::None || r.head.status != 200) {
            self->failSetUp(r.failure == Failure::None ? Failure::Refused : r.failure, "PLAY");
            return;
        }
        self->nowPlaying();
    });
}

}  // namespace onvifopen
