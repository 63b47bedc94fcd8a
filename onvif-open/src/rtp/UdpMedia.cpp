#include "rtp/UdpMedia.h"

#include <algorithm>
#include <asio/buffer.hpp>
#include <random>

#include "rtp/RtpPacket.h"
#include "support/Limits.h"
#include "support/Settings.h"

namespace onvifopen {
namespace {

// The fixed RTP header (RFC 3550 5.1): 12 bytes, version 2 in the top two
// bits of the first.
constexpr size_t kRtpHeaderBytes = 12;
constexpr uint8_t kRtpVersion = 2;
static_assert(limits::kProbationPackets >= 2, "a run on probation keeps the packets before the one confirming it");

}  // namespace

UdpMedia::UdpMedia(asio::io_context &loop, Packet onPacket)
    : onPacket_(std::move(onPacket)), rtp_(loop), rtcp_(loop), reportTimer_(loop), flushTimer_(loop),
      datagram_(limits::kUdpDatagramBytes), control_(limits::kUdpDatagramBytes),
      window_(limits::kReorderPackets, limits::kReorderPacketBytes,
              std::chrono::milliseconds(settings().reorderFlushMs.load()), limits::kProbationPackets),
      senders_(limits::kProbationPackets, std::chrono::milliseconds(settings().senderSilenceMs.load())),
      candidateRun_(static_cast<size_t>(limits::kProbationPackets - 1)) {
    std::random_device random;
    ownSsrc_ = random();
}

bool UdpMedia::open(const asio::ip::address &local) {
    std::random_device random;
    for (int attempt = 0; attempt < limits::kUdpPortTries; ++attempt) {
        asio::error_code ec;
        rtp_.close(ec);
        rtcp_.close(ec);
        // An even port from the dynamic range for RTP, the next for RTCP.
        const uint16_t port = static_cast<uint16_t>(49152 + (random() % 8192) * 2);
        rtp_.open(local.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4(), ec);
        if (!ec)
            rtp_.bind(asio::ip::udp::endpoint(local, port), ec);
        // Non-blocking, so that a wake-up reads what else is there.
        if (!ec)
            rtp_.non_blocking(true, ec);
        if (ec)
            continue;
        rtcp_.open(local.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4(), ec);
        if (!ec)
            rtcp_.bind(asio::ip::udp::endpoint(local, static_cast<uint16_t>(port + 1)), ec);
        if (ec)
            continue;
        rtpPort_ = port;
        return true;
    }
    asio::error_code ec;
    rtp_.close(ec);
    rtcp_.close(ec);
    return false;
}

uint32_t UdpMedia::nowMs() const {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count());
}

UdpDrops UdpMedia::dropped() const {
    UdpDrops drops = drops_;
    drops.unconfirmed = window_.unconfirmed();
    return drops;
}

void UdpMedia::start(const UdpServer &server, uint32_t clockRate) {
    server_ = server;
    clockRate_ = clockRate == 0 ? kVideoClockRate : clockRate;
    started_ = lastDatagram_ = std::chrono::steady_clock::now();
    senders_.start(server.haveSsrc, server.ssrc, started_);
    if (server.rtcpPort != 0)
        serverRtcp_ = asio::ip::udp::endpoint(server.address, server.rtcpPort);
    receiveRtp();
    receiveRtcp();
    if (server.rtcpPort != 0)
        scheduleReport();
}

void UdpMedia::close() {
    if (closed_)
        return;
    closed_ = true;
    asio::error_code ec;
    rtp_.close(ec);
    rtcp_.close(ec);
    reportTimer_.cancel();
    flushTimer_.cancel();
}

bool UdpMedia::fromServer(const asio::ip::udp::endpoint &sender, bool rtcp) const {
    // A server on a loopback address sends from whichever loopback address
    // the system picks (GStreamer's RTSP server on 127.0.0.93 sends from
    // 127.0.0.1): on loopback any loopback sender counts as the server's
    // address. The port is the one the SETUP reply named (RTP: also the
    // one pinned when it named none; RTCP from an unnamed port: any).
    const uint16_t port = rtcp ? server_.rtcpPort : server_.rtpPort;
    if (port != 0 && sender.port() != port)
        return false;
    return sender.address() == server_.address ||
           (server_.address.is_loopback() && sender.address().is_loopback());
}

void UdpMedia::receiveRtp() {
    auto self = shared_from_this();
    rtp_.async_receive_from(asio::buffer(datagram_), sender_, [self](const asio::error_code &ec, size_t n) {
        if (self->closed_ || ec == asio::error::operation_aborted)
            return;
        if (!ec)
            self->onRtp(n);
        // What else came with this wake-up, up to a bound that lets the
        // loop's other streams have their turn.
        for (int more = 1; more < limits::kUdpDatagramsPerWakeUp && !self->closed_; ++more) {
            asio::error_code readError;
            const size_t size = self->rtp_.receive_from(asio::buffer(self->datagram_), self->sender_, 0, readError);
            if (readError == asio::error::would_block || readError == asio::error::try_again)
                break;
            if (!readError)
                self->onRtp(size);
        }
        if (!self->closed_)
            self->receiveRtp();
    });
}

void UdpMedia::onRtp(size_t n) {
    // The cheap checks first: the source, then the fixed header's length
    // and version; a datagram that may have been cut at the buffer's end
    // is not used either.
    if (!fromServer(sender_, false)) {
        ++drops_.otherSource;
        return;
    }
    const uint8_t *bytes = datagram_.data();
    RtpPacket packet;
    if (n < kRtpHeaderBytes || n >= datagram_.size() || (bytes[0] >> 6) != kRtpVersion ||
        !parseRtpPacket(bytes, n, &packet)) {
        ++drops_.notRtp;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    switch (senders_.check(packet.ssrc, packet.sequence, now)) {
    case SenderFilter::Verdict::Follow:
        break;
    case SenderFilter::Verdict::Other:
        keepCandidate(bytes, n);
        ++drops_.otherSender;
        return;
    case SenderFilter::Verdict::NewSender:
        // The old sender's held packets go first; the new one's sequence
        // and statistics start again with the run that confirmed it.
        ++senderRestarts_;
        window_.restart(onPacket_);
        drops_.otherSender -= candidates_;
        for (size_t i = 0; i < candidates_; ++i) {
            RtpPacket kept;
            if (parseRtpPacket(candidateRun_[i].data(), candidateRun_[i].size(), &kept))
                use(candidateRun_[i].data(), candidateRun_[i].size(), kept, now);
        }
        candidates_ = 0;
        break;
    }
    if (server_.rtpPort == 0)
        server_.rtpPort = sender_.port();  // the reply named none: this one from now on
    use(bytes, n, packet, now);
}

void UdpMedia::keepCandidate(const uint8_t *bytes, size_t n) {
    if (senders_.run() == 1)
        candidates_ = 0;  // a new run
    if (candidates_ == candidateRun_.size()) {
        // The oldest goes; its storage is reused for this one.
        std::rotate(candidateRun_.begin(), candidateRun_.begin() + 1, candidateRun_.end());
        --candidates_;
    }
    if (n <= limits::kReorderPacketBytes)
        candidateRun_[candidates_++].assign(bytes, bytes + n);
}

void UdpMedia::use(const uint8_t *bytes, size_t n, const RtpPacket &packet,
                   std::chrono::steady_clock::time_point now) {
    lastDatagram_ = now;
    // Reports go where the media comes from (the RTSP server's own address
    // may not be the one it sends from).
    if (serverRtcp_.port() != 0)
        serverRtcp_.address(sender_.address());
    // Statistics count what the window trusts (a packet far from it on
    // probation is not counted until a run confirms it).
    if (window_.push(bytes, n, packet.sequence, now, onPacket_)) {
        const uint64_t arrival = static_cast<uint64_t>(nowMs()) * clockRate_ / 1000;
        stats_.received(packet.ssrc, packet.sequence, packet.timestamp, static_cast<uint32_t>(arrival));
    }
    scheduleFlush();
}

void UdpMedia::receiveRtcp() {
    auto self = shared_from_this();
    rtcp_.async_receive_from(asio::buffer(control_), rtcpSender_, [self](const asio::error_code &ec, size_t n) {
        if (self->closed_ || ec == asio::error::operation_aborted)
            return;
        uint32_t ntpMiddle = 0;
        if (!ec && self->fromServer(self->rtcpSender_, true) &&
            readSenderReport(self->control_.data(), n, &ntpMiddle))
            self->stats_.senderReport(ntpMiddle, self->nowMs());
        self->receiveRtcp();
    });
}

void UdpMedia::scheduleFlush() {
    if (closed_ || flushPending_ || !window_.holding())
        return;
    // The deadline is the packet held longest's; packets held later have
    // later ones, so the timer never fires late, at most early (then it
    // waits again for the deadline of what is held then).
    flushPending_ = true;
    flushTimer_.expires_at(window_.flushDeadline());
    auto self = shared_from_this();
    flushTimer_.async_wait([self](const asio::error_code &ec) {
        self->flushPending_ = false;
        if (ec || self->closed_)
            return;
        ++self->flushWakeUps_;
        self->window_.flushDue(std::chrono::steady_clock::now(), self->onPacket_);
        self->scheduleFlush();
    });
}

void UdpMedia::scheduleReport() {
    auto self = shared_from_this();
    reportTimer_.expires_after(std::chrono::milliseconds(settings().rtcpReportMs.load()));
    reportTimer_.async_wait([self](const asio::error_code &ec) {
        if (ec || self->closed_)
            return;
        const std::vector<uint8_t> report = self->stats_.receiverReport(self->ownSsrc_, "onvif-open", self->nowMs());
        asio::error_code sendError;
        self->rtcp_.send_to(asio::buffer(report), self->serverRtcp_, 0, sendError);
        if (!sendError)
            ++self->reportsSent_;
        self->scheduleReport();
    });
}

}  // namespace onvifopen
