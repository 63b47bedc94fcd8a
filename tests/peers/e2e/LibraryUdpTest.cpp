// The open OnvifSDK's RTP transport fallback against GStreamer's RTSP
// server offering UDP only (the emulator's rtsp_transports=udp: a SETUP
// for RTP interleaved on TCP gets 461). With the transport setting as the
// library loaded it (tcp-then-udp unless ONVIF_RTP_TRANSPORT says
// otherwise) and with udp-then-tcp the stream plays over UDP, every
// delivery one whole access unit at the served size and rate; with
// tcp-only StartRealPlay fails at once. The camera counts each PLAY by the
// transport its session set up, so "over UDP" is the server's word, and the
// receiver reports its RTP session took from us.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Emulator.h"
#include "FrameChecks.h"
#include "LibraryHarness.h"
#include "support/Settings.h"
#include "OnvifValues.h"

namespace {

using onvifopen::RtpTransport;
using peers::Codec;
using peers::Collector;
using peers::waitFor;

const char kPlain[] = "127.0.0.51";   // UDP only, no RTSP authentication
const char kDigest[] = "127.0.0.52";  // UDP only, Digest

// Set-up refused by the server's first answer: far below the library's own
// set-up deadline (10 s).
constexpr int64_t kRefusalBoundMs = 3000;
// Receiver reports this often (5 s by default), so that several reach the
// server while a case plays.
constexpr int kReportMs = 300;
// On loopback the round trip is a few milliseconds: a quarter of a second
// (16384 units of 1/65536 s) leaves room for a loaded machine, and a wrong
// LSR or DLSR (the time since a sender report of up to 5 s) lies beyond it.
constexpr double kRoundTripBound = 16384;

struct Case {
    const char *what;
    const char *camera;
    bool loadedTransport;    // the setting as loaded, else `transport`
    RtpTransport transport;
    int streamIndex;
    int width;
    int height;
    bool plays;
};

const Case kCases[] = {
    {"transport as loaded, main stream", kPlain, true, RtpTransport::TcpThenUdp, 0, 640, 360, true},
    {"transport as loaded, sub stream, Digest", kDigest, true, RtpTransport::TcpThenUdp, 1, 320, 180, true},
    {"udp-then-tcp", kPlain, false, RtpTransport::UdpThenTcp, 0, 640, 360, true},
    {"tcp-only", kPlain, false, RtpTransport::TcpOnly, 0, 640, 360, false},
};
constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];

std::unique_ptr<peers::Emulator> gEmulator;

// Puts the settings a test changes back as they were when it ends.
class SettingsRestore {
public:
    SettingsRestore()
        : transport_(onvifopen::settings().transport.load()), reportMs_(onvifopen::settings().rtcpReportMs.load()) {}
    ~SettingsRestore() {
        onvifopen::settings().transport = transport_;
        onvifopen::settings().rtcpReportMs = reportMs_;
    }
    SettingsRestore(const SettingsRestore &) = delete;
    SettingsRestore &operator=(const SettingsRestore &) = delete;

private:
    RtpTransport transport_;
    int reportMs_;
};

class LibraryUdpOnly : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        gEmulator.reset(new peers::Emulator(
            {std::string("address=") + kPlain + " name=udp-only port=8080 channels=1 rtsp_transports=udp",
             std::string("address=") + kDigest +
                 " name=udp-only-digest port=8080 channels=1 rtsp_transports=udp rtsp_auth=digest"}));
    }
    static void TearDownTestSuite() { gEmulator.reset(); }
};

TEST_P(LibraryUdpOnly, FallsBackToUdpUnlessTcpOnly) {
    ASSERT_TRUE(gEmulator->ready());
    const Case &c = kCases[GetParam()];
    const SettingsRestore restore;
    onvifopen::settings().rtcpReportMs = kReportMs;
    if (!c.loadedTransport)
        onvifopen::settings().transport = c.transport;
    const double udpBefore = gEmulator->number(c.camera, "rtsp_plays.udp");
    const double tcpBefore = gEmulator->number(c.camera, "rtsp_plays.tcp");
    const double reportsBefore = gEmulator->number(c.camera, "rtcp.reports");
    ASSERT_GE(udpBefore, 0) << "the emulator counts no PLAYs";

    peers::Harness harness;
    const int32_t login = harness.login(c.camera, 8080);
    ASSERT_NE(login, 0) << c.what;
    Collector *frames = nullptr;
    const int64_t startedAt = peers::nowMs();
    const uint32_t stream = harness.start(login, 0, c.streamIndex, &frames);
    const int64_t startMs = peers::nowMs() - startedAt;

    if (!c.plays) {
        EXPECT_EQ(stream, 0u) << c.what << ": tcp-only opened a stream against a UDP-only server";
        EXPECT_LT(startMs, kRefusalBoundMs) << c.what << ": StartRealPlay took long to fail";
        if (stream != 0)
            harness.stop(stream);
        EXPECT_EQ(frames->count(), 0u) << c.what;
        EXPECT_EQ(gEmulator->number(c.camera, "rtsp_plays.udp"), udpBefore) << c.what;
        EXPECT_EQ(gEmulator->number(c.camera, "rtsp_plays.tcp"), tcpBefore) << c.what;
        return;
    }

    ASSERT_NE(stream, 0u) << c.what << ": StartRealPlay failed (" << startMs << " ms)";
    EXPECT_TRUE(waitFor(8000, [&] { return frames->count() >= 75; })) << c.what;
    // The server took our receiver reports: ones quoting its sender reports
    // (its first comes a few seconds in), with a round trip it can compute.
    EXPECT_TRUE(waitFor(10000, [&] { return gEmulator->number(c.camera, "rtcp.reports") >= reportsBefore + 2; }))
        << c.what << ": the server counted no receiver reports quoting its sender reports";
    const double roundTrip = gEmulator->number(c.camera, "rtcp.round_trip");
    EXPECT_GE(roundTrip, 0) << c.what;
    EXPECT_LT(roundTrip, kRoundTripBound) << c.what << ": round trip (1/65536 s) the server computed";
    EXPECT_EQ(gEmulator->number(c.camera, "rtsp_plays.udp"), udpBefore + 1) << c.what;
    EXPECT_EQ(gEmulator->number(c.camera, "rtsp_plays.tcp"), tcpBefore) << c.what;
    const int64_t before = peers::nowMs();
    harness.stop(stream);
    EXPECT_LT(peers::nowMs() - before, 3000) << "StopRealPlay took long";
    const size_t stopped = frames->count();
    peers::expectWholeFrames(frames->deliveries(), Codec::H264, c.width, c.height, c.what);
    peers::expectFullRate(frames->times(), 25, c.what);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames->count(), stopped) << "deliveries after StopRealPlay";
    EXPECT_TRUE(harness.breaks(stream).empty()) << "a stream stopped by us is not a break";
}

INSTANTIATE_TEST_SUITE_P(Transports, LibraryUdpOnly, ::testing::Range(0, kCaseCount));

}  // namespace

namespace {

// Two views of one stream at once: GStreamer's shared media sends the same
// packets (one SSRC, one server port pair) to both clients' port pairs.
TEST_F(LibraryUdpOnly, TwoViewsOfOneStreamBothPlayOverUdp) {
    ASSERT_TRUE(gEmulator->ready());
    const double udpBefore = gEmulator->number(kPlain, "rtsp_plays.udp");
    peers::Harness harness;
    const int32_t login = harness.login(kPlain, 8080);
    ASSERT_NE(login, 0);
    Collector *first = nullptr;
    Collector *second = nullptr;
    const uint32_t one = harness.start(login, 0, 0, &first);
    const uint32_t two = harness.start(login, 0, 0, &second);
    ASSERT_NE(one, 0u);
    ASSERT_NE(two, 0u);
    EXPECT_NE(one, two);
    EXPECT_TRUE(waitFor(8000, [&] { return first->count() >= 75 && second->count() >= 75; }));
    EXPECT_EQ(gEmulator->number(kPlain, "rtsp_plays.udp"), udpBefore + 2);
    harness.stop(one);
    // The other view goes on after the first one's TEARDOWN.
    const size_t atStop = second->count();
    EXPECT_TRUE(waitFor(3000, [&] { return second->count() >= atStop + 25; })) << "second view stalled";
    harness.stop(two);
    peers::expectWholeFrames(first->deliveries(), Codec::H264, 640, 360, "first view");
    peers::expectWholeFrames(second->deliveries(), Codec::H264, 640, 360, "second view");
    peers::expectFullRate(first->times(), 25, "first view");
    peers::expectFullRate(second->times(), 25, "second view");
    EXPECT_TRUE(harness.breaks(one).empty());
    EXPECT_TRUE(harness.breaks(two).empty());
}

// Over UDP the RTSP connection closing is the break: reason 7, once, no
// deliveries after it, and a new stream once the camera is back.
TEST_F(LibraryUdpOnly, CameraRebootBreaksTheUdpStreamWithReasonSevenOnce) {
    ASSERT_TRUE(gEmulator->ready());
    peers::Harness harness;
    const int32_t login = harness.login(kDigest, 8080);
    ASSERT_NE(login, 0);
    Collector *frames = nullptr;
    const uint32_t stream = harness.start(login, 0, 0, &frames);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(waitFor(5000, [&] { return frames->count() >= 10; }));
    ASSERT_TRUE(gEmulator->post(std::string("/reboot?camera=") + kDigest + "&seconds=2"));
    EXPECT_TRUE(waitFor(15000, [&] { return !harness.breaks(stream).empty(); }));
    const size_t atBreak = frames->count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(harness.breaks(stream), std::vector<int32_t>{ONVIF_SDK_REASON_REOPEN});
    EXPECT_EQ(frames->count(), atBreak) << "deliveries after the break";
    harness.stop(stream);
    Collector *again = nullptr;
    uint32_t reopened = 0;
    EXPECT_TRUE(waitFor(10000, [&] {
        if (reopened == 0)
            reopened = harness.start(login, 0, 0, &again);
        return reopened != 0 && again->count() >= 10;
    }));
    if (reopened != 0)
        harness.stop(reopened);
}

}  // namespace

namespace {

// The local ports of this process's UDP sockets on IPv4 (its descriptors'
// socket inodes looked up in /proc/net/udp).
std::set<uint16_t> ownUdpPorts() {
    std::set<std::string> inodes;
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(fds)) {
            char target[128] = {};
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
            const std::string link(target, n > 0 ? static_cast<size_t>(n) : 0);
            if (link.rfind("socket:[", 0) == 0)
                inodes.insert(link.substr(8, link.size() - 9));
        }
        closedir(fds);
    }
    std::set<uint16_t> ports;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the column heads
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const size_t colon = local.find(':');
        if (colon != std::string::npos && inodes.count(inode) != 0)
            ports.insert(static_cast<uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16)));
    }
    return ports;
}

// An RTP packet of H.264 (RFC 6184 single NAL unit) for the injection.
std::vector<uint8_t> rtpPacket(uint16_t sequence, uint32_t timestamp, uint32_t ssrc, bool marker,
                               const std::vector<uint8_t> &nal) {
    std::vector<uint8_t> packet(12 + nal.size());
    packet[0] = 0x80;
    packet[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | 96);
    for (int i = 0; i < 2; ++i)
        packet[static_cast<size_t>(2 + i)] = static_cast<uint8_t>(sequence >> (8 - 8 * i));
    for (int i = 0; i < 4; ++i) {
        packet[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
        packet[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
    }
    std::copy(nal.begin(), nal.end(), packet.begin() + 12);
    return packet;
}

// An off-path sender on the server's host (127.0.0.1, a port of its own)
// sends key frames (SPS, PPS, IDR marked "INJECTED") to the client's RTP
// port while the stream plays: none is delivered, and the real stream
// plays on whole at its rate.
TEST_F(LibraryUdpOnly, RtpFromAnotherPortOfTheServersHostIsNotDelivered) {
    ASSERT_TRUE(gEmulator->ready());
    const std::set<uint16_t> before = ownUdpPorts();
    peers::Harness harness;
    const int32_t login = harness.login(kPlain, 8080);
    ASSERT_NE(login, 0);
    Collector *frames = nullptr;
    const uint32_t stream = harness.start(login, 0, 0, &frames);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(waitFor(5000, [&] { return frames->count() >= 10; }));
    // The stream's RTP port: the even one of the pair it bound.
    uint16_t rtpPort = 0;
    const std::set<uint16_t> after = ownUdpPorts();
    for (uint16_t port : after)
        if (before.count(port) == 0 && port % 2 == 0 && after.count(static_cast<uint16_t>(port + 1)) != 0)
            rtpPort = port;
    ASSERT_NE(rtpPort, 0) << "no UDP port pair of the stream found";

    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(sender, reinterpret_cast<sockaddr *>(&from), sizeof from), 0);
    sockaddr_in to = from;
    to.sin_port = htons(rtpPort);
    const std::vector<uint8_t> sps = {0x67, 0x42, 0xc0, 0x1e, 0xda, 0x02, 0x80, 0xbf, 0xe5, 0x84};
    const std::vector<uint8_t> pps = {0x68, 0xce, 0x3c, 0x80};
    const std::string mark = "INJECTED";
    std::vector<uint8_t> idr = {0x65, 0x88, 0x84};
    idr.insert(idr.end(), mark.begin(), mark.end());
    constexpr int kInjected = 200;
    const size_t atInjection = frames->count();
    for (int i = 0; i < kInjected; ++i) {
        // Sequence numbers spread over their range (the sender cannot know
        // the stream's): about half of them ahead of the stream's.
        const uint16_t sequence = static_cast<uint16_t>(i * 331);
        const uint32_t timestamp = static_cast<uint32_t>(i) * 3600u;
        for (const auto &packet : {rtpPacket(sequence, timestamp, 0x5eed, false, sps),
                                   rtpPacket(static_cast<uint16_t>(sequence + 1), timestamp, 0x5eed, false, pps),
                                   rtpPacket(static_cast<uint16_t>(sequence + 2), timestamp, 0x5eed, true, idr)})
            sendto(sender, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(sender);
    // The real stream went on during the injection and after it.
    EXPECT_TRUE(waitFor(3000, [&] { return frames->count() >= atInjection + 60; }))
        << frames->count() - atInjection << " frames since the injection began";
    harness.stop(stream);
    size_t injected = 0;
    for (const auto &delivery : frames->deliveries())
        if (std::search(delivery.begin(), delivery.end(), mark.begin(), mark.end()) != delivery.end())
            ++injected;
    EXPECT_EQ(injected, 0u) << "injected frames delivered of " << kInjected;
    peers::expectWholeFrames(frames->deliveries(), Codec::H264, 640, 360, "with an injection");
    peers::expectFullRate(frames->times(), 25, "with an injection");
}

}  // namespace
