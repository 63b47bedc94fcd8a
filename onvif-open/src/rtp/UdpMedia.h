// RTP and RTCP over UDP for one stream (RFC 3550, RFC 2326 12.39
// client_port): an even/odd port pair bound on the address the RTSP
// connection uses, datagrams accepted from the RTSP server's address only
// (any loopback address for a server on loopback),
// put in order by a small reorder window and handed on; receiver reports
// to the server's RTCP port (at the address its RTP comes from) every
// settings().rtcpReportMs. While the window holds packets behind a gap a
// flush timer runs: once a held packet waited settings().reorderFlushMs
// the gap is given up and the held packets are handed on (a sender that
// pauses after a loss still gets its last frames through). The timer is
// armed only when a packet is held (it may expire once more after the held
// packets came out in order): an in-order or idle stream arms none.
//
// Lives on one stream loop: every member is used on that loop's thread
// only, and close() (also on it) ends every pending operation; after it no
// packet is handed on.
#ifndef ONVIF_OPEN_UDP_MEDIA_H
#define ONVIF_OPEN_UDP_MEDIA_H

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "rtp/ReorderWindow.h"
#include "rtp/RtpPacket.h"
#include "rtp/Rtcp.h"

namespace onvifopen {

class UdpMedia : public std::enable_shared_from_this<UdpMedia> {
public:
    // Called with each RTP packet in order (bytes valid during the call).
    using Packet = std::function<void(const uint8_t *bytes, size_t size)>;

    UdpMedia(asio::io_context &loop, Packet onPacket);
    // Binds the port pair on local; false when no pair was free.
    bool open(const asio::ip::address &local);
    uint16_t rtpPort() const { return rtpPort_; }
    // Starts receiving from server and reporting to its RTCP port
    // (none when 0); clockRate is the payload's RTP clock (jitter).
    void start(const asio::ip::address &server, uint16_t serverRtcpPort, uint32_t clockRate);
    void close();

    std::chrono::steady_clock::time_point lastDatagram() const { return lastDatagram_; }
    uint64_t late() const { return window_.late(); }
    int64_t lost() const { return stats_.lost(); }
    uint64_t reportsSent() const { return reportsSent_; }
    uint64_t flushWakeUps() const { return flushWakeUps_; }  // flush timer expiries

private:
    bool fromServer(const asio::ip::udp::endpoint &sender) const;
    void receiveRtp();
    void receiveRtcp();
    void scheduleReport();
    // Arms the flush timer for the window's deadline when it holds packets
    // and no flush is pending.
    void scheduleFlush();
    uint32_t nowMs() const;

    Packet onPacket_;
    asio::ip::udp::socket rtp_, rtcp_;
    asio::steady_timer reportTimer_, flushTimer_;
    asio::ip::udp::endpoint sender_, rtcpSender_, serverRtcp_;
    asio::ip::address server_;
    std::vector<uint8_t> datagram_, control_;
    ReorderWindow window_;
    ReceptionStats stats_;
    uint16_t rtpPort_ = 0;
    uint32_t clockRate_ = kVideoClockRate;
    uint32_t ownSsrc_ = 0;
    bool closed_ = false;
    bool flushPending_ = false;  // flushTimer_ waits
    uint64_t reportsSent_ = 0;
    uint64_t flushWakeUps_ = 0;
    std::chrono::steady_clock::time_point started_, lastDatagram_;
};

}  // namespace onvifopen

#endif
