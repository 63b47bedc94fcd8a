// RTP and RTCP over UDP for one stream (RFC 3550, RFC 2326 12.39
// client_port): an even/odd port pair bound on the address the RTSP
// connection uses, datagrams accepted from the RTSP server only: from its
// address (any loopback address for a server on loopback) and the port of
// its SETUP reply (server_port: RTP from its first port, RTCP from its
// second; a reply without server_port pins the first port that delivers a
// valid packet of the followed sender, and takes RTCP from the address).
// Of the RTP packets, those of one sender (SenderFilter: the SSRC of the
// SETUP reply, else the first heard; another one only as a restarting
// sender) are put in order by a small reorder window (which does not trust
// a far sequence number on its own) and handed on; receiver reports to the
// server's RTCP port (at the address its RTP comes from) every
// settings().rtcpReportMs. While the window holds packets behind a gap a
// flush timer runs: once a held packet waited settings().reorderFlushMs
// the gap is given up and the held packets are handed on (a sender that
// pauses after a loss still gets its last frames through). The timer is
// armed only when a packet is held (it may expire once more after the held
// packets came out in order): an in-order or idle stream arms none.
//
// What is not used costs little and is counted (dropped()): a datagram from
// another source is dropped on its address and port alone, one that is not
// RTP on its first byte and length before the header is read. A wake-up of
// the socket reads up to limits::kUdpDatagramsPerWakeUp datagrams.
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
#include "rtp/SenderFilter.h"

namespace onvifopen {

// The server's side of the stream as its SETUP reply gave it.
struct UdpServer {
    asio::ip::address address;  // the RTSP connection's peer
    uint16_t rtpPort = 0;       // server_port's first; 0: none given
    uint16_t rtcpPort = 0;      // its second (or the first + 1); 0: no reports
    bool haveSsrc = false;      // the reply named the sender's SSRC
    uint32_t ssrc = 0;
};

// Datagrams and packets not handed on, by why.
struct UdpDrops {
    uint64_t otherSource = 0;  // not from the server's address and port
    uint64_t notRtp = 0;       // too short, not version 2, malformed, or cut at the buffer's end
    uint64_t otherSender = 0;  // RTP of an SSRC not followed
    uint64_t unconfirmed = 0;  // far from the window and never confirmed
    uint64_t total() const { return otherSource + notRtp + otherSender + unconfirmed; }
};

class UdpMedia : public std::enable_shared_from_this<UdpMedia> {
public:
    // Called with each RTP packet in order (bytes valid during the call).
    using Packet = std::function<void(const uint8_t *bytes, size_t size)>;

    UdpMedia(asio::io_context &loop, Packet onPacket);
    // Binds the port pair on local; false when no pair was free.
    bool open(const asio::ip::address &local);
    uint16_t rtpPort() const { return rtpPort_; }
    // Starts receiving from server and reporting to its RTCP port (none
    // when 0); clockRate is the payload's RTP clock (jitter).
    void start(const UdpServer &server, uint32_t clockRate);
    void close();

    // The last datagram the stream used (not one dropped).
    std::chrono::steady_clock::time_point lastDatagram() const { return lastDatagram_; }
    uint64_t late() const { return window_.late(); }
    int64_t lost() const { return stats_.lost(); }
    UdpDrops dropped() const;
    int onProbation() const { return window_.onProbation(); }  // packets far from the window, held apart
    uint64_t senderRestarts() const { return senderRestarts_; }  // new SSRCs followed
    uint64_t reportsSent() const { return reportsSent_; }
    uint64_t flushWakeUps() const { return flushWakeUps_; }  // flush timer expiries

private:
    // Whether sender is the server's RTP (rtcp false) or RTCP port.
    bool fromServer(const asio::ip::udp::endpoint &sender, bool rtcp) const;
    void receiveRtp();
    // One datagram of n bytes in datagram_ from sender_.
    void onRtp(size_t n);
    // A valid packet of the followed sender (packet read from bytes), from
    // the server, at now.
    void use(const uint8_t *bytes, size_t n, const RtpPacket &packet, std::chrono::steady_clock::time_point now);
    // Keeps a copy of the latest packets of the sender on probation.
    void keepCandidate(const uint8_t *bytes, size_t n);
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
    UdpServer server_;
    std::vector<uint8_t> datagram_, control_;
    ReorderWindow window_;
    SenderFilter senders_;
    // The latest packets of the sender on probation (senders_), copies of
    // at most limits::kReorderPacketBytes, in candidateRun_[0, candidates_):
    // used if it takes over. The storage is reused.
    std::vector<std::vector<uint8_t>> candidateRun_;
    size_t candidates_ = 0;
    ReceptionStats stats_;
    UdpDrops drops_;
    uint16_t rtpPort_ = 0;
    uint32_t clockRate_ = kVideoClockRate;
    uint32_t ownSsrc_ = 0;
    bool closed_ = false;
    bool flushPending_ = false;  // flushTimer_ waits
    uint64_t senderRestarts_ = 0;
    uint64_t reportsSent_ = 0;
    uint64_t flushWakeUps_ = 0;
    std::chrono::steady_clock::time_point started_, lastDatagram_;
};

}  // namespace onvifopen

#endif
