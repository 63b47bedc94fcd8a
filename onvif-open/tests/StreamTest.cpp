// Live view through ONVIF_SDK_StartRealPlay/StopRealPlay against a fake
// device and a fake RTSP server on 127.0.0.1: frames, Digest, keep-alive,
// TEARDOWN, reason 7 on a drop, lying interleaved lengths, and a stop
// that never races a handler call.
#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "FakeDevice.h"
#include "TestSupport.h"
#include "auth/HttpAuth.h"
#include "net/StreamLoops.h"

namespace {

enum class After { KeepSending, Drop, GoSilent, LyingLength };

struct Quirks {
    bool newNonceAfterPlay = false;  // the first keep-alive gets a 401 with a fresh nonce
    bool ignoreTeardown = false;     // TEARDOWN gets no reply
    bool rtpBeforePlayReply = false; // frames (a key frame first) go out before the PLAY reply
    int framesBeforeKey = 0;         // joining mid-GOP: this many P-frames come before the first IDR
    bool blankLines = false;         // every reply is followed by blank lines
    bool continueFlood = false;      // DESCRIBE gets endless 100 Continue heads without its CSeq
    int replyDelayMs = 0;            // each reply comes this late
    bool refuseInterleaved = false;  // SETUP over TCP gets 461; UDP (client_port) is served
    bool udpReorder = false;         // UDP: each frame's two packets after the first go out marker first
    int udpLoseFrame = -1;           // UDP: the marker packet of this frame is never sent
    bool udpFromOtherAddress = false; // UDP: sent from 127.0.0.2 (as a server on 127.0.0.93 sends from 127.0.0.1)
    bool udpNoServerPort = false;    // UDP: the SETUP reply names no server_port
    bool udpStraySsrc = false;       // UDP: the SETUP reply names ssrc 1; 5 packets of SSRC 2 go out before frame 0
    int tcpPieceBytes = 0;           // TCP: media goes out in pieces of this many bytes, 2 ms apart
};

// An RTSP server that demands Digest, plays one H.264 stream of single-NAL
// frames (two packets each) and records the methods it was sent.
class FakeRtsp {
public:
    explicit FakeRtsp(After after, int frames = 5, Quirks quirks = {})
        : after_(after), frames_(frames), quirks_(quirks) {
        server_ = std::make_unique<FakeServer>([this](int fd) { serve(fd); });
    }
    uint16_t port() const { return server_->port(); }
    std::vector<std::string> methods() {
        std::lock_guard<std::mutex> lock(mutex_);
        return methods_;
    }
    // Milliseconds from PLAY to each later request of this method.
    std::vector<long long> timesAfterPlay(const std::string &method) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<long long> out;
        for (const auto &s : stamps_)
            if (s.first == method)
                out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(s.second - playAt_).count());
        return out;
    }
    int authorisedKeepAlives() {
        std::lock_guard<std::mutex> lock(mutex_);
        return authorisedKeepAlives_;
    }
    int count(const std::string &method) {
        int n = 0;
        for (const auto &m : methods())
            n += m == method;
        return n;
    }
    std::vector<std::string> setupTransports() {
        std::lock_guard<std::mutex> lock(mutex_);
        return transports_;
    }
    int receiverReports() const { return receiverReports_.load(); }
    // When the frame after the one whose marker was lost began to go out,
    // and when the last media packet had gone out.
    std::chrono::steady_clock::time_point afterLossAt() {
        std::lock_guard<std::mutex> lock(mutex_);
        return afterLossAt_;
    }
    std::chrono::steady_clock::time_point lastMediaAt() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastMediaAt_;
    }

private:
    static std::string packet(uint16_t seq, uint32_t ts, bool marker, const std::string &nal, char ssrc = 1) {
        std::string rtp = {'\x80', static_cast<char>((marker ? 0x80 : 0) | 96), static_cast<char>(seq >> 8),
                           static_cast<char>(seq), static_cast<char>(ts >> 24), static_cast<char>(ts >> 16),
                           static_cast<char>(ts >> 8), static_cast<char>(ts), 0, 0, 0, ssrc};
        rtp += nal;
        return std::string{'$', 0, static_cast<char>(rtp.size() >> 8), static_cast<char>(rtp.size())} + rtp;
    }
    // The n-th frame (0 = the key frame unless framesBeforeKey) as its two
    // RTP packets; the P-frames carry their number.
    std::pair<std::string, std::string> framePackets(int n, uint16_t seq) const {
        const uint32_t ts = 3000u * static_cast<uint32_t>(n + 1);
        const bool key = n == quirks_.framesBeforeKey;
        const std::string slice = key ? std::string("\x65\x88\x84") : std::string("\x41\x9a\x02") + static_cast<char>(n);
        return {packet(seq, ts, false, "\x06\x05\x01"), packet(static_cast<uint16_t>(seq + 1), ts, true, slice)};
    }
    void countReceiverReports(int rtcp) {
        uint8_t datagram[1500];
        for (;;) {
            const long n = receiveDatagram(rtcp, datagram, sizeof datagram);
            if (n <= 0)
                return;
            if (n >= 8 && datagram[1] == 201)
                ++receiverReports_;
        }
    }
    void serve(int fd) {
        uint16_t seq = 1;
        bool playing = false;
        std::string nonce = "abc123";
        int sent = 0;
        uint16_t rtpPort = 0, rtcpPort = 0;
        const int udpRtp = udpSocket(quirks_.udpFromOtherAddress, &rtpPort),
                  udpRtcp = udpSocket(quirks_.udpFromOtherAddress, &rtcpPort);
        uint16_t clientPort = 0;
        bool udp = false;
        struct Close {
            int a, b;
            ~Close() {
                closeSocket(a);
                closeSocket(b);
            }
        } closer{udpRtp, udpRtcp};
        auto sendMedia = [&](const std::string &interleaved) {
            if (!udp && quirks_.tcpPieceBytes > 0) {
                const size_t piece = static_cast<size_t>(quirks_.tcpPieceBytes);
                for (size_t at = 0; at < interleaved.size(); at += piece) {
                    sendAll(fd, interleaved.substr(at, piece));
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                return;
            }
            if (!udp) {
                sendAll(fd, interleaved);
                return;
            }
            sendDatagram(udpRtp, clientPort, interleaved.data() + 4, interleaved.size() - 4);
        };
        while (!server_->stopping()) {
            const std::string request = readRequest(fd, playing ? 20 : 2000);
            countReceiverReports(udpRtcp);
            if (!request.empty()) {
                const std::string method = request.substr(0, request.find(' '));
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    methods_.push_back(method);
                    stamps_.emplace_back(method, std::chrono::steady_clock::now());
                    if (method == "PLAY")
                        playAt_ = stamps_.back().second;
                    if (method == "SETUP")
                        transports_.push_back(headerOf(request, "Transport"));
                }
                if (quirks_.replyDelayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(quirks_.replyDelayMs));
                if (method == "DESCRIBE" && quirks_.continueFlood) {
                    const std::string interim = "RTSP/1.0 100 Continue\r\n\r\n";
                    std::string burst;
                    for (int i = 0; i < 64; ++i)
                        burst += interim;
                    while (!server_->stopping() && sendAll(fd, burst))
                        ;
                    return;
                }
                const std::string cseq = headerOf(request, "CSeq");
                const std::string auth = headerOf(request, "Authorization");
                const std::string challengeText = "Digest realm=\"cam\", nonce=\"" + nonce + "\"";
                onvifopen::DigestChallenge challenge;
                onvifopen::parseDigestChallenge(QByteArray::fromStdString(challengeText), &challenge);
                const std::string uri = request.substr(request.find(' ') + 1,
                                                       request.find(" RTSP/") - request.find(' ') - 1);
                const std::string expected = onvifopen::digestResponse(challenge, "admin", "secret",
                                                                       QByteArray::fromStdString(method),
                                                                       QByteArray::fromStdString(uri), 0, "")
                                                 .toStdString();
                if (playing && quirks_.newNonceAfterPlay && nonce == "abc123") {
                    nonce = "fresh456";
                    sendAll(fd, "RTSP/1.0 401 Unauthorized\r\nCSeq: " + cseq + "\r\nWWW-Authenticate: " +
                                    "Digest realm=\"cam\", nonce=\"fresh456\", stale=true\r\n\r\n");
                    continue;
                }
                if (auth.find("response=\"" + expected + "\"") == std::string::npos) {
                    sendAll(fd, "RTSP/1.0 401 Unauthorized\r\nCSeq: " + cseq + "\r\nWWW-Authenticate: " +
                                    challengeText + "\r\n\r\n");
                    continue;
                }
                // After SETUP a request names the session by its id alone,
                // without the attributes that came with it.
                if ((method == "PLAY" || method == "GET_PARAMETER" || method == "TEARDOWN") &&
                    headerOf(request, "Session") != "4242") {
                    sendAll(fd, "RTSP/1.0 454 Session Not Found\r\nCSeq: " + cseq + "\r\n\r\n");
                    continue;
                }
                if (method == "GET_PARAMETER" || method == "OPTIONS") {
                    std::lock_guard<std::mutex> lock(mutex_);
                    ++authorisedKeepAlives_;
                }
                if (method == "TEARDOWN" && quirks_.ignoreTeardown) {
                    while (!server_->stopping())
                        readRequest(fd, 50);
                    return;
                }
                const std::string transport = headerOf(request, "Transport");
                if (method == "SETUP" && quirks_.refuseInterleaved && transport.find("interleaved") != std::string::npos) {
                    sendAll(fd, "RTSP/1.0 461 Unsupported Transport\r\nCSeq: " + cseq + "\r\n\r\n");
                    continue;
                }
                std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n";
                if (method == "DESCRIBE") {
                    const std::string sdp =
                        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=t\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
                        "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHw==,aM48gA==\r\n"
                        "a=control:track1\r\n";
                    reply += "Content-Base: rtsp://127.0.0.1:" + std::to_string(port()) +
                             "/live/\r\nContent-Type: application/sdp\r\nContent-Length: " +
                             std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
                } else if (method == "SETUP" && transport.find("client_port=") != std::string::npos) {
                    udp = true;
                    clientPort = static_cast<uint16_t>(
                        std::stoi(transport.substr(transport.find("client_port=") + 12)));
                    reply += "Transport: RTP/AVP;unicast;" + transport.substr(transport.find("client_port=")) +
                             (quirks_.udpNoServerPort
                                  ? std::string()
                                  : ";server_port=" + std::to_string(rtpPort) + "-" + std::to_string(rtcpPort)) +
                             (quirks_.udpStraySsrc ? ";ssrc=00000001" : "") + "\r\nSession: 4242;timeout=2\r\n\r\n";
                } else if (method == "SETUP") {
                    reply += "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 4242;timeout=2\r\n\r\n";
                } else {
                    reply += "Session: 4242\r\n\r\n";
                }
                if (quirks_.blankLines)
                    reply += "\r\n\r\n";
                if (method == "PLAY" && quirks_.rtpBeforePlayReply) {
                    // A camera that starts sending before it answers PLAY,
                    // and only then pauses.
                    for (int n = 0; n < frames_; ++n) {
                        const auto packets = framePackets(n, seq);
                        sendAll(fd, packets.first + packets.second);
                        seq = static_cast<uint16_t>(seq + 2);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    sendAll(fd, reply);
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    sent = frames_;
                    frames_ *= 2;
                    playing = true;
                    continue;
                }
                sendAll(fd, reply);
                if (method == "PLAY")
                    playing = true;
                if (method == "TEARDOWN")
                    return;
                continue;
            }
            if (!playing)
                return;
            if (sent < frames_ || after_ == After::KeepSending) {
                const auto packets = framePackets(sent, seq);
                const auto frameAt = std::chrono::steady_clock::now();
                if (udp && quirks_.udpStraySsrc && sent == 0)
                    for (uint16_t stray = 0; stray < 5; ++stray)
                        sendMedia(packet(static_cast<uint16_t>(7000 + stray), 99, true, "\x41\x9a\x02\x7f", 2));
                if (udp && quirks_.udpReorder && sent > 0) {
                    sendMedia(packets.second);
                    sendMedia(packets.first);
                } else {
                    sendMedia(packets.first);
                    if (sent != quirks_.udpLoseFrame)
                        sendMedia(packets.second);
                }
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (quirks_.udpLoseFrame >= 0 && sent == quirks_.udpLoseFrame + 1)
                        afterLossAt_ = frameAt;
                    lastMediaAt_ = std::chrono::steady_clock::now();
                }
                seq = static_cast<uint16_t>(seq + 2);
                ++sent;
                continue;
            }
            if (after_ == After::Drop)
                return;
            if (after_ == After::LyingLength) {
                sendAll(fd, std::string{'$', 0, '\x7f', '\x00'} + "short");  // says 32512 bytes, sends 5
                sendAll(fd, "garbage that is not a frame");
                after_ = After::GoSilent;
            }
        }
    }

    After after_;
    int frames_;
    Quirks quirks_;
    std::mutex mutex_;  // guards methods_, stamps_, playAt_, authorisedKeepAlives_, afterLossAt_ and lastMediaAt_
    int authorisedKeepAlives_ = 0;
    std::vector<std::string> methods_;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> stamps_;
    std::chrono::steady_clock::time_point playAt_, afterLossAt_, lastMediaAt_;
    std::vector<std::string> transports_;
    std::atomic<int> receiverReports_{0};
    std::unique_ptr<FakeServer> server_;
};

std::mutex gMutex;  // guards gFrames, gFrameTimes and gBreaks (its address is also the user data)
std::vector<std::string> gFrames;
std::vector<std::chrono::steady_clock::time_point> gFrameTimes;  // when each of gFrames came
std::vector<std::pair<uint32_t, int32_t>> gBreaks;
std::atomic<int> gInHandler{0};
std::atomic<bool> gStopped{false};
std::atomic<int> gLateCalls{0};
std::chrono::steady_clock::time_point gFirstCall;  // guarded by gMutex

int32_t KVEX_STDCALL onData(uint32_t, int32_t kind, uintptr_t data, uintptr_t length, void *user) {
    ++gInHandler;
    if (gStopped.load())
        ++gLateCalls;
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(user, &gMutex);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gFrames.empty())
            gFirstCall = std::chrono::steady_clock::now();
        gFrames.emplace_back(reinterpret_cast<const char *>(data), length);
        gFrameTimes.push_back(std::chrono::steady_clock::now());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --gInHandler;
    return 0;
}
int32_t KVEX_STDCALL onBroken(uint32_t stream, int32_t reason, void *) {
    std::lock_guard<std::mutex> lock(gMutex);
    gBreaks.emplace_back(stream, reason);
    return 0;
}

class OpenStream : public ::testing::Test {
protected:
    void SetUp() override {
        shortTimeouts();
        ONVIF_SDK_Init();
        ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&onBroken), nullptr);
        std::lock_guard<std::mutex> lock(gMutex);
        gFrames.clear();
        gFrameTimes.clear();
        gBreaks.clear();
        gStopped = false;
        gLateCalls = 0;
    }
    void TearDown() override { ONVIF_SDK_UnInit(); }
    uint32_t start(FakeRtsp &rtsp, int32_t channel = 0) {
        device.setStreamUri("rtsp://127.0.0.1:" + std::to_string(rtsp.port()) + "/live");
        login = loginTo(device.port());
        ONVIF_SDK_PlayRequest request{};
        request.channel = channel;
        const uint32_t stream = ONVIF_SDK_StartRealPlay(login, &request, &onData, &gMutex);
        returnedAt = std::chrono::steady_clock::now();
        return stream;
    }
    static bool waitUntil(const std::function<bool()> &condition) {
        for (int i = 0; i < 300; ++i) {
            {
                std::lock_guard<std::mutex> lock(gMutex);
                if (condition())
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    FakeDevice device;
    int32_t login = 0;
    std::chrono::steady_clock::time_point returnedAt;
};

const std::string kStart4("\0\0\0\1", 4);
// The key frame as the library hands it on: the SDP's SPS and PPS, the
// server's SEI and IDR slice.
const std::string kKeyFrame = kStart4 + std::string("\x67\x42\x00\x1f", 4) + kStart4 + "\x68\xce\x3c\x80" + kStart4 +
                              "\x06\x05\x01" + kStart4 + "\x65\x88\x84";
std::string pFrame(int n) { return kStart4 + "\x06\x05\x01" + kStart4 + std::string("\x41\x9a\x02", 3) + static_cast<char>(n); }

}  // namespace

TEST_F(OpenStream, DeliversAnnexBFramesWithDigestAndTearsDown) {
    FakeRtsp rtsp(After::GoSilent, 3);
    const uint32_t stream = start(rtsp);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(waitUntil([] { return gFrames.size() >= 3; }));
    const std::string start4("\0\0\0\1", 4);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        // The IDR frame gets the SDP's SPS and PPS in front.
        EXPECT_EQ(gFrames[0], start4 + std::string("\x67\x42\x00\x1f", 4) + start4 + "\x68\xce\x3c\x80" + start4 +
                                  "\x06\x05\x01" + start4 + "\x65\x88\x84");
        EXPECT_EQ(gFrames[1], start4 + "\x06\x05\x01" + start4 + std::string("\x41\x9a\x02\x01", 4));
    }
    ONVIF_SDK_StopRealPlay(stream);
    EXPECT_EQ(rtsp.count("TEARDOWN"), 1);
    EXPECT_EQ(rtsp.count("DESCRIBE"), 2);  // once unauthorised, once with Digest
    std::lock_guard<std::mutex> lock(gMutex);
    EXPECT_TRUE(gBreaks.empty());
}

TEST_F(OpenStream, KeepAliveWithinTheSessionTimeout) {
    onvifopen::settings().streamIdleMs = 5000;
    FakeRtsp rtsp(After::KeepSending);
    const uint32_t stream = start(rtsp);
    ASSERT_NE(stream, 0u);
    // Session time-out 2 s: keep-alives come well within it, one after another.
    ASSERT_TRUE(waitUntil([&rtsp] { return rtsp.count("GET_PARAMETER") >= 3; }));
    ONVIF_SDK_StopRealPlay(stream);
    long long previous = 0;
    for (long long at : rtsp.timesAfterPlay("GET_PARAMETER")) {
        EXPECT_LT(at - previous, 2000);
        EXPECT_GE(at - previous, 500);
        previous = at;
    }
    std::lock_guard<std::mutex> lock(gMutex);
    EXPECT_TRUE(gBreaks.empty());
}

TEST_F(OpenStream, BreaksWithReasonSevenAndStopsCleanly) {
    struct Case {
        const char *name;
        After after;
    };
    for (const Case &c : {Case{"connection dropped", After::Drop}, Case{"server goes silent", After::GoSilent},
                          Case{"lying interleaved length", After::LyingLength}}) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(gMutex);
            gBreaks.clear();
        }
        FakeRtsp rtsp(c.after, 2);
        const uint32_t stream = start(rtsp);
        ASSERT_NE(stream, 0u);
        ASSERT_TRUE(waitUntil([] { return !gBreaks.empty(); }));
        {
            std::lock_guard<std::mutex> lock(gMutex);
            EXPECT_EQ(gBreaks, (std::vector<std::pair<uint32_t, int32_t>>{{stream, 7}}));
        }
        ONVIF_SDK_StopRealPlay(stream);
    }
}

TEST_F(OpenStream, StopNeverRacesAHandlerCall) {
    for (int round = 0; round < 5; ++round) {
        FakeRtsp rtsp(After::KeepSending);
        gStopped = false;
        const uint32_t stream = start(rtsp);
        ASSERT_NE(stream, 0u);
        ASSERT_TRUE(waitUntil([] { return gFrames.size() >= 2; }));
        ONVIF_SDK_StopRealPlay(stream);
        gStopped = true;
        EXPECT_EQ(gInHandler.load(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(gLateCalls.load(), 0);
        ONVIF_SDK_Logout(login);
    }
}

TEST_F(OpenStream, ChannelWithoutAProfileOpensNothing) {
    FakeRtsp rtsp(After::KeepSending);
    EXPECT_EQ(start(rtsp, 2), 0u);  // the device has two video sources
    EXPECT_TRUE(rtsp.methods().empty());
}

TEST_F(OpenStream, KeepAliveAnswersAFreshNonce) {
    onvifopen::settings().streamIdleMs = 5000;
    Quirks quirks;
    quirks.newNonceAfterPlay = true;
    FakeRtsp rtsp(After::KeepSending, 5, quirks);
    const uint32_t stream = start(rtsp);
    ASSERT_NE(stream, 0u);
    EXPECT_TRUE(waitUntil([&rtsp] { return rtsp.authorisedKeepAlives() >= 1; }));
    ONVIF_SDK_StopRealPlay(stream);
}

TEST_F(OpenStream, ShutDownEndsStreamsTogether) {
    // Three servers that never answer TEARDOWN: each stream waits its one
    // second for the reply, all at the same time.
    Quirks quirks;
    quirks.ignoreTeardown = true;
    onvifopen::settings().streamIdleMs = 5000;
    FakeRtsp a(After::KeepSending, 5, quirks), b(After::KeepSending, 5, quirks), c(After::KeepSending, 5, quirks);
    ASSERT_NE(start(a), 0u);
    ASSERT_NE(start(b), 0u);
    ASSERT_NE(start(c), 0u);
    const auto began = std::chrono::steady_clock::now();
    ONVIF_SDK_UnInit();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(2500));
    EXPECT_EQ(a.count("TEARDOWN") + b.count("TEARDOWN") + c.count("TEARDOWN"), 3);
}

TEST_F(OpenStream, StreamsAgainAfterEachUnInit) {
    // UnInit ends the stream loops with their timers and sockets used (every
    // other round a TEARDOWN that is never answered, waited out on a timer);
    // the next Init and start run on them again, and every UnInit returns.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Quirks quirks;
        quirks.ignoreTeardown = round % 2 == 0;
        FakeRtsp rtsp(After::KeepSending, 5, quirks);
        {
            std::lock_guard<std::mutex> lock(gMutex);
            gFrames.clear();
        }
        ONVIF_SDK_Init();
        const uint32_t stream = start(rtsp);
        ASSERT_NE(stream, 0u);
        ASSERT_TRUE(waitUntil([] { return gFrames.size() >= 2; }));
        const auto began = std::chrono::steady_clock::now();
        ONVIF_SDK_UnInit();
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(2500));
        EXPECT_EQ(rtsp.count("TEARDOWN"), 1);
    }
}

namespace {
std::mutex gThreadsMutex;  // guards gThreadsOf
std::map<uint32_t, std::set<std::thread::id>> gThreadsOf;  // each stream's delivering threads
int32_t KVEX_STDCALL onDataNotingTheThread(uint32_t stream, int32_t, uintptr_t, uintptr_t, void *) {
    std::lock_guard<std::mutex> lock(gThreadsMutex);
    gThreadsOf[stream].insert(std::this_thread::get_id());
    return 0;
}
std::thread refuseThreads(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}
// The loop settings of a test, put back at its end.
struct LoopSettings {
    LoopSettings(int most, int perLoop) {
        onvifopen::settings().streamLoops = most;
        onvifopen::settings().streamsPerLoop = perLoop;
    }
    ~LoopSettings() {
        onvifopen::streamLoops().setThreadStarter(&onvifopen::StreamLoops::startThread);
        onvifopen::settings().streamLoops = onvifopen::limits::kStreamLoopsMax;
        onvifopen::settings().streamsPerLoop = onvifopen::limits::kStreamsPerLoop;
    }
};
bool waitForDeliveries(size_t streams) {
    for (int i = 0; i < 300; ++i) {
        {
            std::lock_guard<std::mutex> lock(gThreadsMutex);
            if (gThreadsOf.size() >= streams)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
}  // namespace

// Seven streams, a new loop per two, at most three loops: as many loops
// run as the streams need, up to the most (and the cores), and each
// stream's deliveries all come from its one loop's thread.
TEST_F(OpenStream, LoopsStartAsStreamsNeedThemAndAStreamStaysOnItsLoop) {
    const LoopSettings loops(3, 2);
    const int expected = std::min(3, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    {
        std::lock_guard<std::mutex> lock(gThreadsMutex);
        gThreadsOf.clear();
    }
    FakeRtsp rtsp(After::KeepSending, 5);
    device.setStreamUri("rtsp://127.0.0.1:" + std::to_string(rtsp.port()) + "/live");
    login = loginTo(device.port());
    std::vector<uint32_t> streams;
    for (int i = 0; i < 7; ++i) {
        ONVIF_SDK_PlayRequest request{};
        const uint32_t stream = ONVIF_SDK_StartRealPlay(login, &request, &onDataNotingTheThread, nullptr);
        ASSERT_NE(stream, 0u);
        streams.push_back(stream);
        EXPECT_EQ(onvifopen::streamLoops().threadCount(), std::min(expected, i / 2 + 1)) << "after stream " << i;
    }
    ASSERT_TRUE(waitForDeliveries(streams.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a few more deliveries each
    for (const uint32_t stream : streams)
        ONVIF_SDK_StopRealPlay(stream);
    std::lock_guard<std::mutex> lock(gThreadsMutex);
    std::set<std::thread::id> all;
    for (const auto &entry : gThreadsOf) {
        EXPECT_EQ(entry.second.size(), 1u) << "stream " << entry.first;
        all.insert(entry.second.begin(), entry.second.end());
    }
    EXPECT_EQ(static_cast<int>(all.size()), expected);
}

// A loop thread the system refuses: with no loop running the open fails
// (0, nothing sent, nothing thrown); with one running, the stream that
// wanted a new loop plays on the running one.
TEST_F(OpenStream, ALoopThreadThatCannotStartFailsTheOpenOrUsesARunningLoop) {
    const LoopSettings loops(3, 1);
    {
        std::lock_guard<std::mutex> lock(gThreadsMutex);
        gThreadsOf.clear();
    }
    FakeRtsp rtsp(After::KeepSending, 5);
    device.setStreamUri("rtsp://127.0.0.1:" + std::to_string(rtsp.port()) + "/live");
    login = loginTo(device.port());
    ONVIF_SDK_PlayRequest request{};
    onvifopen::streamLoops().setThreadStarter(&refuseThreads);
    EXPECT_EQ(ONVIF_SDK_StartRealPlay(login, &request, &onDataNotingTheThread, nullptr), 0u);
    EXPECT_EQ(onvifopen::streamLoops().threadCount(), 0);
    EXPECT_TRUE(rtsp.methods().empty());
    onvifopen::streamLoops().setThreadStarter(&onvifopen::StreamLoops::startThread);
    const uint32_t first = ONVIF_SDK_StartRealPlay(login, &request, &onDataNotingTheThread, nullptr);
    ASSERT_NE(first, 0u);
    onvifopen::streamLoops().setThreadStarter(&refuseThreads);
    const uint32_t second = ONVIF_SDK_StartRealPlay(login, &request, &onDataNotingTheThread, nullptr);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(onvifopen::streamLoops().threadCount(), 1);
    ASSERT_TRUE(waitForDeliveries(2));
    ONVIF_SDK_StopRealPlay(first);
    ONVIF_SDK_StopRealPlay(second);
    std::lock_guard<std::mutex> lock(gThreadsMutex);
    EXPECT_EQ(gThreadsOf[first], gThreadsOf[second]);
}

namespace {
std::atomic<int> gConnectionNotices{0};
std::atomic<bool> gNoticeDuringBreak{false};
int32_t KVEX_STDCALL onBrokenWaitingForANotice(uint32_t, int32_t, void *) {
    // Holds the stream's thread in the handler until a connection notice
    // has come in on the watch's thread (at most 3 s).
    for (int i = 0; i < 150 && gConnectionNotices.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gNoticeDuringBreak = gConnectionNotices.load() > 0;
    return 0;
}
void KVEX_STDCALL countConnectionNotice(uintptr_t, uintptr_t, uintptr_t, void *) { ++gConnectionNotices; }
}  // namespace

TEST_F(OpenStream, AHandlerThatTakesItsTimeDoesNotHoldUpOtherNotices) {
    ONVIF_SDK_Init();  // registrations again, in order: stream breaks, then connections
    ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&onBrokenWaitingForANotice), nullptr);
    ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&countConnectionNotice), nullptr);
    gConnectionNotices = 0;
    gNoticeDuringBreak = false;
    FakeRtsp rtsp(After::Drop, 2);
    ASSERT_NE(start(rtsp), 0u);
    ASSERT_EQ(ONVIF_SDK_ActivateLogin(login), 1);
    device.setMode(FakeDevice::Mode::NotXml);  // the watch reports the connection lost
    for (int i = 0; i < 250 && !gNoticeDuringBreak.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(gNoticeDuringBreak.load()) << "the connection notice waited for the stream-break handler";
}

TEST_F(OpenStream, RtpBeforeThePlayReplyWaitsForTheStartToReturn) {
    // The server sends a key frame and four P-frames, then answers PLAY
    // 300 ms later: nothing reaches the handler while StartRealPlay waits,
    // and what came early is handed on, key frame first, once it returned.
    Quirks quirks;
    quirks.rtpBeforePlayReply = true;
    FakeRtsp rtsp(After::GoSilent, 5, quirks);
    const uint32_t stream = start(rtsp);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(waitUntil([] { return gFrames.size() >= 10; }));
    ONVIF_SDK_StopRealPlay(stream);
    std::lock_guard<std::mutex> lock(gMutex);
    // Not even at the moment of the return: the caller enters the handle
    // it got after that, and a first delivery before then reaches nobody.
    EXPECT_GE(gFirstCall, returnedAt) << "a handler call before the start's caller had its handle";
    EXPECT_EQ(gFrames[0], kKeyFrame);
    for (int n = 1; n < 10; ++n)
        EXPECT_EQ(gFrames[static_cast<size_t>(n)], pFrame(n));
}

TEST_F(OpenStream, JoiningMidGopStartsWithTheKeyFrame) {
    Quirks quirks;
    quirks.framesBeforeKey = 3;
    FakeRtsp rtsp(After::GoSilent, 6, quirks);
    const uint32_t stream = start(rtsp);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(waitUntil([] { return gFrames.size() >= 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ONVIF_SDK_StopRealPlay(stream);
    std::lock_guard<std::mutex> lock(gMutex);
    EXPECT_EQ(gFrames, (std::vector<std::string>{kKeyFrame, pFrame(4), pFrame(5)}));
}

// Reads that end inside an interleaved frame, inside its four-byte header
// or right after it: each frame still comes out whole, once.
TEST_F(OpenStream, FramesCutByEveryReadComeOutWhole) {
    for (const int piece : {1, 3, 5, 13}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
        {
            std::lock_guard<std::mutex> lock(gMutex);
            gFrames.clear();
        }
        Quirks quirks;
        quirks.tcpPieceBytes = piece;
        FakeRtsp rtsp(After::GoSilent, 4, quirks);
        const uint32_t stream = start(rtsp);
        ASSERT_NE(stream, 0u);
        EXPECT_TRUE(waitUntil([] { return gFrames.size() >= 4; }));
        ONVIF_SDK_StopRealPlay(stream);
        ONVIF_SDK_Logout(login);
        std::lock_guard<std::mutex> lock(gMutex);
        EXPECT_EQ(gFrames, (std::vector<std::string>{kKeyFrame, pFrame(1), pFrame(2), pFrame(3)}));
    }
}

TEST_F(OpenStream, BlankLinesBetweenRepliesAreTolerated) {
    Quirks quirks;
    quirks.blankLines = true;
    FakeRtsp rtsp(After::GoSilent, 3, quirks);
    const uint32_t stream = start(rtsp);
    ASSERT_NE(stream, 0u);
    EXPECT_TRUE(waitUntil([] { return gFrames.size() >= 3; }));
    ONVIF_SDK_StopRealPlay(stream);
}

TEST_F(OpenStream, SetUpEndsAtItsDeadline) {
    // Each reply comes within the reply time-out, but the four of a Digest
    // set-up take longer together than the start may.
    onvifopen::settings().replyMs = 2000;
    onvifopen::settings().startMs = 1000;
    Quirks quirks;
    quirks.replyDelayMs = 450;
    FakeRtsp rtsp(After::KeepSending, 5, quirks);
    device.setStreamUri("rtsp://127.0.0.1:" + std::to_string(rtsp.port()) + "/live");
    login = loginTo(device.port());
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(start(rtsp), 0u);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(1800));
    EXPECT_EQ(rtsp.count("PLAY"), 0);
}

TEST_F(OpenStream, AFloodOfInterimRepliesEndsTheWait) {
    onvifopen::settings().replyMs = 5000;
    Quirks quirks;
    quirks.continueFlood = true;
    FakeRtsp rtsp(After::GoSilent, 1, quirks);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(start(rtsp), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(2000));
}

TEST_F(OpenStream, TransportChoiceAgainstAServerThatRefusesInterleaving) {
    struct Case {
        const char *name;
        onvifopen::RtpTransport setting;
        bool opens;
        size_t setups;
        bool firstIsUdp;
    };
    for (const Case &c : {Case{"TCP, then UDP", onvifopen::RtpTransport::TcpThenUdp, true, 2, false},
                          Case{"UDP first", onvifopen::RtpTransport::UdpThenTcp, true, 1, true},
                          Case{"TCP only", onvifopen::RtpTransport::TcpOnly, false, 1, false}}) {
        SCOPED_TRACE(c.name);
        onvifopen::settings().transport = c.setting;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            gFrames.clear();
        }
        Quirks quirks;
        quirks.refuseInterleaved = true;
        FakeRtsp rtsp(After::GoSilent, 4, quirks);
        const uint32_t stream = start(rtsp);
        const std::vector<std::string> transports = rtsp.setupTransports();
        ASSERT_EQ(transports.size(), c.setups);
        EXPECT_EQ(transports[0].find("client_port=") != std::string::npos, c.firstIsUdp);
        if (!c.opens) {
            EXPECT_EQ(stream, 0u);
            continue;
        }
        ASSERT_NE(stream, 0u);
        EXPECT_TRUE(waitUntil([] { return gFrames.size() >= 4; }));
        ONVIF_SDK_StopRealPlay(stream);
        EXPECT_EQ(rtsp.count("TEARDOWN"), 1);
        std::lock_guard<std::mutex> lock(gMutex);
        EXPECT_EQ(gFrames, (std::vector<std::string>{kKeyFrame, pFrame(1), pFrame(2), pFrame(3)}));
    }
    onvifopen::settings().transport = onvifopen::RtpTransport::TcpThenUdp;
}

TEST_F(OpenStream, UdpReorderingLossAndReceiverReports) {
    onvifopen::settings().rtcpReportMs = 100;
    onvifopen::settings().streamIdleMs = 5000;
    struct Case {
        const char *name;
        bool reorder;
        int loseFrame;
        bool otherAddress;
        bool noServerPort;  // then no receiver reports either
        bool straySsrc;
        std::vector<int> frames;  // P-frame numbers after the key frame
    };
    for (const Case &c :
         {Case{"each frame's packets swapped", true, -1, false, false, false, {1, 2, 3, 4, 5, 6, 7}},
          // The lost marker packet takes its frame and the next, which the
          // gap may have touched.
          Case{"a marker packet lost", false, 3, false, false, false, {1, 2, 5, 6, 7}},
          Case{"sent from another loopback address", false, -1, true, false, false, {1, 2, 3, 4, 5, 6, 7}},
          Case{"a reply without server_port: its first port", false, -1, false, true, false, {1, 2, 3, 4, 5, 6, 7}},
          Case{"the reply's SSRC, not stray packets of another first", false, -1, false, false, true,
               {1, 2, 3, 4, 5, 6, 7}}}) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(gMutex);
            gFrames.clear();
        }
        Quirks quirks;
        quirks.refuseInterleaved = true;
        quirks.udpReorder = c.reorder;
        quirks.udpLoseFrame = c.loseFrame;
        quirks.udpFromOtherAddress = c.otherAddress;
        quirks.udpNoServerPort = c.noServerPort;
        quirks.udpStraySsrc = c.straySsrc;
        FakeRtsp rtsp(After::KeepSending, 8, quirks);
        const uint32_t stream = start(rtsp);
        ASSERT_NE(stream, 0u);
        ASSERT_TRUE(waitUntil([&c] { return gFrames.size() >= c.frames.size() + 1; }));
        if (!c.noServerPort) {
            EXPECT_TRUE(waitUntil([&rtsp] { return rtsp.receiverReports() >= 2; }));
        }
        ONVIF_SDK_StopRealPlay(stream);
        std::lock_guard<std::mutex> lock(gMutex);
        std::vector<std::string> expected = {kKeyFrame};
        for (int n : c.frames)
            expected.push_back(pFrame(n));
        gFrames.resize(expected.size());
        EXPECT_EQ(gFrames, expected);
    }
}

TEST_F(OpenStream, UdpPacketsHeldBehindALossComeOutWhenTheSenderPauses) {
    // Frame 3's marker packet is lost, frames 4 and 5 go out, then nothing:
    // no packet past the reorder window will come to give the gap up, so
    // the packets held behind it come out once they waited reorderFlushMs.
    // Frame 4 may have lost packets to the gap (it is dropped), frame 5 is
    // whole.
    const std::chrono::milliseconds flush(100);
    onvifopen::settings().reorderFlushMs = static_cast<int>(flush.count());
    onvifopen::settings().streamIdleMs = 5000;
    Quirks quirks;
    quirks.refuseInterleaved = true;
    quirks.udpLoseFrame = 3;
    FakeRtsp rtsp(After::GoSilent, 6, quirks);
    const uint32_t stream = start(rtsp);
    ASSERT_NE(stream, 0u);
    const bool delivered = waitUntil([] { return gFrames.size() >= 4; });
    ONVIF_SDK_StopRealPlay(stream);
    ASSERT_TRUE(delivered) << "the frame held behind the gap never came";
    std::lock_guard<std::mutex> lock(gMutex);
    EXPECT_EQ(gFrames, (std::vector<std::string>{kKeyFrame, pFrame(1), pFrame(2), pFrame(5)}));
    // Not before the packets behind the gap waited, and soon after.
    EXPECT_GE(gFrameTimes[3] - rtsp.afterLossAt(), flush);
    EXPECT_LE(gFrameTimes[3] - rtsp.lastMediaAt(), flush + std::chrono::milliseconds(400));
}

namespace {
std::atomic<uint32_t> gOwnStream{0};
std::atomic<int> gInsideCalls{0};
std::atomic<long long> gInsideStartMs{-1};
std::atomic<int32_t> gInsideLogin{0};
int32_t KVEX_STDCALL onDataStopsItself(uint32_t stream, int32_t, uintptr_t, uintptr_t, void *) {
    if (++gInsideCalls == 1) {
        // A start from inside a handler is refused at once (the loop would
        // wait for itself); a stop of its own stream does not wait.
        ONVIF_SDK_PlayRequest request{};
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(ONVIF_SDK_StartRealPlay(gInsideLogin.load(), &request, &onData, &gMutex), 0u);
        gInsideStartMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                             .count();
        EXPECT_EQ(stream, gOwnStream.load());
        ONVIF_SDK_StopRealPlay(stream);
    }
    return 0;
}
}  // namespace

TEST_F(OpenStream, AHandlerMayStopItsOwnStreamButNotStartOne) {
    FakeRtsp other(After::KeepSending), own(After::KeepSending);
    const uint32_t first = start(other);
    ASSERT_NE(first, 0u);
    gInsideLogin = login;
    gInsideCalls = 0;
    device.setStreamUri("rtsp://127.0.0.1:" + std::to_string(own.port()) + "/live");
    ONVIF_SDK_PlayRequest request{};
    const uint32_t second = ONVIF_SDK_StartRealPlay(login, &request, &onDataStopsItself, nullptr);
    gOwnStream = second;
    ASSERT_NE(second, 0u);
    ASSERT_TRUE(waitUntil([&own] { return own.count("TEARDOWN") == 1; }));
    size_t before = 0;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        before = gFrames.size();
    }
    // The other stream goes on; the stopped one calls no more.
    EXPECT_TRUE(waitUntil([before] { return gFrames.size() >= before + 5; }));
    EXPECT_EQ(gInsideCalls.load(), 1);
    EXPECT_GE(gInsideStartMs.load(), 0);
    EXPECT_LT(gInsideStartMs.load(), 100);
    ONVIF_SDK_StopRealPlay(second);
    ONVIF_SDK_StopRealPlay(first);
}
