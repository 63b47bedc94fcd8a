#include "rtp/UdpMedia.h"

#include <asio/buffer.hpp>
#include <random>

#include "rtp/RtpPacket.h"
#include "support/Limits.h"
#include "support/Settings.h"

namespace onvifopen {

UdpMedia::UdpMedia(asio::io_context &loop, Packet onPacket)
    : onPacket_(std::move(onPacket)), rtp_(loop), rtcp_(loop), reportTimer_(loop), flushTimer_(loop),
      datagram_(limits::kUdpDatagramBytes), control_(limits::kUdpDatagramBytes),
      window_(limits::kReorderPackets, limits::kReorderPacketBytes,
              std::chrono::milliseconds(settings().reorderFlushMs.load())) {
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

void UdpMedia::start(const asio::ip::address &server, uint16_t serverRtcpPort, uint32_t clockRate) {
    server_ = server;
    clockRate_ = clockRate == 0 ? kVideoClockRate : clockRate;
    started_ = lastDatagram_ = std::chrono::steady_clock::now();
    if (serverRtcpPort != 0)
        serverRtcp_ = asio::ip::udp::endpoint(server, serverRtcpPort);
    receiveRtp();
    receiveRtcp();
    if (serverRtcpPort != 0)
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

bool UdpMedia::fromServer(const asio::ip::udp::endpoint &sender) const {
    // A server on a loopback address sends from whichever loopback address
    // the system picks (GStreamer's RTSP server on 127.0.0.93 sends from
    // 127.0.0.1): on loopback any loopback sender counts as the server.
    return sender.address() == server_ || (server_.is_loopback() && sender.address().is_loopback());
}

void UdpMedia::receiveRtp() {
    auto self = shared_from_this();
    rtp_.async_receive_from(asio::buffer(datagram_), sender_, [self](const asio::error_code &ec, size_t n) {
        if (self->closed_ || ec == asio::error::operation_aborted)
            return;
        // Datagrams from anyone but the server, and ones that may have been
        // cut at the buffer's end, are not used.
        if (!ec && self->fromServer(self->sender_) && n < self->datagram_.size()) {
            self->lastDatagram_ = std::chrono::steady_clock::now();
            // Reports go where the media comes from (the RTSP server's own
            // address may not be the one it sends from).
            if (self->serverRtcp_.port() != 0)
                self->serverRtcp_.address(self->sender_.address());
            RtpPacket packet;
            if (parseRtpPacket(self->datagram_.data(), n, &packet)) {
                const uint64_t arrival = static_cast<uint64_t>(self->nowMs()) * self->clockRate_ / 1000;
                self->stats_.received(packet.ssrc, packet.sequence, packet.timestamp, static_cast<uint32_t>(arrival));
                self->window_.push(self->datagram_.data(), n, packet.sequence, self->lastDatagram_,
                                   self->onPacket_);
                self->scheduleFlush();
            }
        }
        if (!self->closed_)
            self->receiveRtp();
    });
}

void UdpMedia::receiveRtcp() {
    auto self = shared_from_this();
    rtcp_.async_receive_from(asio::buffer(control_), rtcpSender_, [self](const asio::error_code &ec, size_t n) {
        if (self->closed_ || ec == asio::error::operation_aborted)
            return;
        uint32_t ntpMiddle = 0;
        if (!ec && self->fromServer(self->rtcpSender_) &&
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
