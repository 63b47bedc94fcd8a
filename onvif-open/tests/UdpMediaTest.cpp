// RTP over UDP into one UdpMedia on a loop the test runs itself: packets
// from a socket of the test's own on 127.0.0.1, in order, with a gap the
// sender never fills, and late. The flush timer runs only while packets
// are held. Then what the media takes from whom: the server's port only,
// one sender (SSRC) at a time, a far sequence number only once confirmed,
// and junk dropped and counted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FakeServer.h"
#include "TestSupport.h"
#include "rtp/SenderFilter.h"
#include "rtp/UdpMedia.h"

// After Asio, which includes the socket headers before windows.h.
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

using namespace onvifopen;

namespace {

// Never destroyed: under Wine the destruction of a context that made a
// timer can hang (see net/StreamLoops.h).
asio::io_context &testLoop() {
    static asio::io_context *loop = new asio::io_context(1);
    return *loop;
}

// Runs the loop until done() or 2 s passed; whether done() came true.
bool runUntil(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        testLoop().restart();
        testLoop().run_for(std::chrono::milliseconds(5));
    }
    return true;
}

void runFor(std::chrono::milliseconds time) {
    testLoop().restart();
    testLoop().run_for(time);
}

}  // namespace

TEST(UdpMedia, FlushTimerRunsOnlyWhilePacketsAreHeldBehindAGap) {
    shortTimeouts();
    settings().reorderFlushMs = 30;
    std::vector<uint16_t> passed;
    auto media = std::make_shared<UdpMedia>(testLoop(), [&passed](const uint8_t *bytes, size_t size) {
        ASSERT_GE(size, 12u);
        passed.push_back(static_cast<uint16_t>((bytes[2] << 8) | bytes[3]));
    });
    const asio::ip::address loopback = asio::ip::make_address("127.0.0.1");
    ASSERT_TRUE(media->open(loopback));
    UdpServer server;
    server.address = loopback;
    media->start(server, 90000);
    uint16_t senderPort = 0;
    const int sender = udpSocket(false, &senderPort);
    ASSERT_GE(sender, 0);
    const auto send = [&](uint16_t sequence) {
        const char rtp[13] = {'\x80', 96, static_cast<char>(sequence >> 8), static_cast<char>(sequence), 0, 0, 0, 0,
                              0, 0, 0, 1, '\x41'};
        sendDatagram(sender, media->rtpPort(), rtp, sizeof rtp);
    };

    for (uint16_t sequence = 1; sequence <= 5; ++sequence)
        send(sequence);
    ASSERT_TRUE(runUntil([&passed] { return passed.size() >= 5; }));
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(media->flushWakeUps(), 0u) << "in order and idle, no flush timer";

    // 6 is lost, 7 and 8 are held; 15 ms later 10 comes (9 lost), then the
    // sender pauses: 7 and 8 come out when they waited, 10 when it did.
    send(7);
    send(8);
    runFor(std::chrono::milliseconds(15));
    send(10);
    const auto pausedAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(runUntil([&passed] { return passed.size() >= 8; })) << "the packets behind the gaps never came";
    EXPECT_GE(std::chrono::steady_clock::now() - pausedAt, std::chrono::milliseconds(30));
    EXPECT_EQ(passed, (std::vector<uint16_t>{1, 2, 3, 4, 5, 7, 8, 10}));
    EXPECT_EQ(media->lost(), 2);
    const uint64_t wakeUps = media->flushWakeUps();
    EXPECT_GE(wakeUps, 1u);
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(media->flushWakeUps(), wakeUps) << "nothing held, no flush timer";

    // 9 after its gap was given up is late; 11 passes.
    send(9);
    send(11);
    EXPECT_TRUE(runUntil([&passed] { return passed.size() >= 9; }));
    runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(passed.back(), 11);
    EXPECT_EQ(passed.size(), 9u);
    EXPECT_EQ(media->late(), 1u);

    media->close();
    closeSocket(sender);
    runFor(std::chrono::milliseconds(20));
}

TEST(UdpMedia, AStreamThatReceivedNothingLostNothing) {
    shortTimeouts();
    auto media = std::make_shared<UdpMedia>(testLoop(), [](const uint8_t *, size_t) {
        ADD_FAILURE() << "no packet was sent";
    });
    const asio::ip::address loopback = asio::ip::make_address("127.0.0.1");
    ASSERT_TRUE(media->open(loopback));
    UdpServer server;
    server.address = loopback;
    media->start(server, 90000);
    runFor(std::chrono::milliseconds(30));
    EXPECT_EQ(media->lost(), 0);
    EXPECT_EQ(media->late(), 0u);
    EXPECT_EQ(media->dropped().total(), 0u);
    media->close();
    runFor(std::chrono::milliseconds(20));
}

namespace {

// Who sends a datagram: the server's RTP port (the one its SETUP reply
// named), another port of the server's address, or nobody (a pause).
enum class From { Server, OtherPort, Pause };

struct Datagram {
    From from;
    uint32_t ssrc;
    uint16_t sequence;
    bool junk;  // a datagram that is not RTP
};

using Datagrams = std::vector<Datagram>;
using Packets = std::vector<std::pair<uint32_t, uint16_t>>;  // (SSRC, sequence) handed on

Datagrams run(From from, uint32_t ssrc, uint16_t first, int count, int step = 1) {
    Datagrams out;
    for (int i = 0; i < count; ++i)
        out.push_back({from, ssrc, static_cast<uint16_t>(first + i * step), false});
    return out;
}
Datagrams junk(From from, int count) { return Datagrams(static_cast<size_t>(count), Datagram{from, 0, 0, true}); }
Datagrams pause() { return {{From::Pause, 0, 0, false}}; }
Datagrams then(Datagrams a, const Datagrams &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// a and b taken in turn, one of each.
Datagrams alternate(const Datagrams &a, const Datagrams &b) {
    Datagrams out;
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        if (i < a.size())
            out.push_back(a[i]);
        if (i < b.size())
            out.push_back(b[i]);
    }
    return out;
}
Packets packets(uint32_t ssrc, uint16_t first, int count) {
    Packets out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(ssrc, static_cast<uint16_t>(first + i));
    return out;
}
Packets then(Packets a, const Packets &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr uint32_t kReal = 0x1234abcd;
constexpr uint32_t kForeign = 0x0badf00d;
constexpr int kSilenceMs = 400;  // settings().senderSilenceMs in these cases

// One UdpMedia on 127.0.0.1, the server's RTP socket and a socket of
// another port on the same address; what the media hands on.
class UdpMediaSources : public ::testing::Test {
protected:
    void SetUp() override {
        shortTimeouts();
        settings().reorderFlushMs = 30;
        settings().senderSilenceMs = kSilenceMs;
        server_ = udpSocket(false, &serverPort_);
        other_ = udpSocket(false, &otherPort_);
        ASSERT_GE(server_, 0);
        ASSERT_GE(other_, 0);
    }
    void TearDown() override {
        if (media_)
            media_->close();
        closeSocket(server_);
        closeSocket(other_);
        runFor(std::chrono::milliseconds(10));
        settings().senderSilenceMs = 1000;
    }
    // Starts a media told of the server's port (or not) and SSRC (or not).
    void start(bool portGiven, bool ssrcGiven) {
        media_ = std::make_shared<UdpMedia>(testLoop(), [this](const uint8_t *bytes, size_t size) {
            ASSERT_GE(size, 12u);
            passed_.emplace_back((static_cast<uint32_t>(bytes[8]) << 24) | (static_cast<uint32_t>(bytes[9]) << 16) |
                                     (static_cast<uint32_t>(bytes[10]) << 8) | bytes[11],
                                 static_cast<uint16_t>((bytes[2] << 8) | bytes[3]));
        });
        const asio::ip::address loopback = asio::ip::make_address("127.0.0.1");
        ASSERT_TRUE(media_->open(loopback));
        UdpServer server;
        server.address = loopback;
        server.rtpPort = portGiven ? serverPort_ : 0;
        server.haveSsrc = ssrcGiven;
        server.ssrc = ssrcGiven ? kReal : 0;
        media_->start(server, 90000);
    }
    void send(const Datagram &d) {
        if (d.from == From::Pause) {
            runFor(std::chrono::milliseconds(kSilenceMs + 50));
            return;
        }
        // One single NAL unit packet a frame (marker set), timestamp by sequence.
        const uint32_t timestamp = d.sequence * 3600u;
        const char rtp[13] = {'\x80', static_cast<char>(0x80 | 96), static_cast<char>(d.sequence >> 8),
                              static_cast<char>(d.sequence), static_cast<char>(timestamp >> 24),
                              static_cast<char>(timestamp >> 16), static_cast<char>(timestamp >> 8),
                              static_cast<char>(timestamp), static_cast<char>(d.ssrc >> 24),
                              static_cast<char>(d.ssrc >> 16), static_cast<char>(d.ssrc >> 8),
                              static_cast<char>(d.ssrc), '\x41'};
        // Junk: version 0 (a STUN or stray datagram), or too short.
        const char rubbish[40] = {0x00, 0x01, 0x00, 0x24};
        const int fd = d.from == From::Server ? server_ : other_;
        if (d.junk)
            sendDatagram(fd, media_->rtpPort(), rubbish, sizeof rubbish);
        else
            sendDatagram(fd, media_->rtpPort(), rtp, sizeof rtp);
    }
    // Sends the datagrams (letting the loop read every 32 so that no socket
    // buffer overflows) and runs the loop until every one was handed on or
    // counted as dropped.
    void deliver(const Datagrams &datagrams) {
        uint64_t sent = 0;
        for (const Datagram &d : datagrams) {
            send(d);
            if (d.from != From::Pause && ++sent % 32 == 0)
                runUntil([&] { return accounted() >= sent; });
        }
        runUntil([&] { return accounted() >= sent; });
        runFor(std::chrono::milliseconds(20));
    }
    // Datagrams the media has handed on, dropped or holds on probation.
    uint64_t accounted() const {
        return passed_.size() + media_->dropped().total() + media_->late() +
               static_cast<uint64_t>(media_->onProbation());
    }

    int server_ = -1, other_ = -1;
    uint16_t serverPort_ = 0, otherPort_ = 0;
    std::shared_ptr<UdpMedia> media_;
    Packets passed_;
};

struct SourceCase {
    const char *name;
    bool portGiven;  // the SETUP reply named server_port
    bool ssrcGiven;  // and ssrc=kReal
    Datagrams datagrams;
    Packets passed;
    UdpDrops drops;
    uint64_t restarts;
};

TEST_F(UdpMediaSources, TakesTheServersPortAndOneSenderOnly) {
    const SourceCase cases[] = {
        {"RTP from another port of the server's address is not used", true, true,
         alternate(run(From::Server, kReal, 1, 40), run(From::OtherPort, kReal, 1000, 40)), packets(kReal, 1, 40),
         {40, 0, 0, 0}, 0},
        {"nor injected with the stream's own sequence numbers", true, true,
         alternate(run(From::OtherPort, kReal, 1, 40), run(From::Server, kReal, 1, 40)), packets(kReal, 1, 40),
         {40, 0, 0, 0}, 0},
        {"without server_port the first port that delivers is pinned", false, false,
         then(run(From::Server, kReal, 1, 5), alternate(run(From::Server, kReal, 6, 35), run(From::OtherPort, kReal, 500, 35))),
         packets(kReal, 1, 40), {35, 0, 0, 0}, 0},
        {"a foreign SSRC packet a frame does not cut the stream", true, true,
         alternate(run(From::Server, kReal, 1, 40), run(From::Server, kForeign, 9000, 40, 7)), packets(kReal, 1, 40),
         {0, 0, 40, 0}, 0},
        {"nor a foreign sender's consecutive packets beside the live one", true, false,
         alternate(run(From::Server, kReal, 1, 40), run(From::Server, kForeign, 9000, 40)), packets(kReal, 1, 40),
         {0, 0, 40, 0}, 0},
        {"the SETUP reply's SSRC is followed, not the first heard", true, true,
         then(run(From::Server, kForeign, 9000, 6), run(From::Server, kReal, 1, 40)), packets(kReal, 1, 40),
         {0, 0, 6, 0}, 0},
        {"packets 25 ahead between the stream's do not cut it", true, true,
         then(alternate(run(From::Server, kReal, 1, 40), run(From::Server, kReal, 26, 40)),
              run(From::Server, kReal, 41, 1)),
         packets(kReal, 1, 41), {0, 0, 0, 40}, 0},
        {"a jump of the numbering confirmed by a run is followed", true, true,
         then(run(From::Server, kReal, 1, 20), run(From::Server, kReal, 5000, 20)),
         then(packets(kReal, 1, 20), packets(kReal, 5000, 20)), {0, 0, 0, 0}, 0},
        {"a sender restart: new SSRC in a run once the old one is silent", true, true,
         then(then(run(From::Server, kReal, 1, 20), pause()), run(From::Server, kForeign, 700, 20)),
         then(packets(kReal, 1, 20), packets(kForeign, 700, 20)), {0, 0, 0, 0}, 1},
        {"a junk flood from both ports leaves the stream whole and is counted", true, true,
         alternate(run(From::Server, kReal, 1, 40),
                   alternate(junk(From::OtherPort, 400), junk(From::Server, 400))),
         packets(kReal, 1, 40), {400, 400, 0, 0}, 0},
    };
    for (const SourceCase &c : cases) {
        SCOPED_TRACE(c.name);
        passed_.clear();
        start(c.portGiven, c.ssrcGiven);
        deliver(c.datagrams);
        EXPECT_EQ(passed_, c.passed);
        const UdpDrops drops = media_->dropped();
        EXPECT_EQ(drops.otherSource, c.drops.otherSource);
        EXPECT_EQ(drops.notRtp, c.drops.notRtp);
        EXPECT_EQ(drops.otherSender, c.drops.otherSender);
        EXPECT_EQ(drops.unconfirmed, c.drops.unconfirmed);
        EXPECT_EQ(media_->senderRestarts(), c.restarts);
        media_->close();
        media_.reset();
        runFor(std::chrono::milliseconds(10));
    }
}

// The receiving thread's CPU time in microseconds.
int64_t threadCpuMicros() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME &t) {
        return (static_cast<int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return (ticks(kernel) + ticks(user)) / 10;
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
#endif
}

// The loop's CPU for a flood of junk from another port against the same
// number of the stream's packets, both read the same way (a ratio in the
// test's output, measured in this run; asserted are the counts).
TEST_F(UdpMediaSources, AJunkFloodIsDroppedAndCountedAndCostsItsShare) {
    constexpr int kDatagrams = 4000;
    constexpr int kBatch = 32;
    start(true, true);
    const auto measure = [&](const std::function<void(int)> &sendOne, const std::function<uint64_t()> &done) {
        int64_t cpu = 0;
        for (int i = 0; i < kDatagrams; i += kBatch) {
            for (int j = i; j < i + kBatch; ++j)
                sendOne(j);
            const uint64_t target = static_cast<uint64_t>(i + kBatch);
            const int64_t before = threadCpuMicros();
            const bool all = runUntil([&] { return done() >= target; });
            cpu += threadCpuMicros() - before;
            if (!all) {
                ADD_FAILURE() << "datagrams neither handed on nor counted, at " << target;
                break;
            }
        }
        return cpu;
    };
    const int64_t valid = measure([&](int j) { send({From::Server, kReal, static_cast<uint16_t>(j + 1), false}); },
                                  [&] { return static_cast<uint64_t>(passed_.size()); });
    const int64_t flood = measure([&](int) { send({From::OtherPort, kReal, 0, false}); },
                                  [&] { return media_->dropped().otherSource; });
    EXPECT_EQ(passed_.size(), static_cast<size_t>(kDatagrams));
    EXPECT_EQ(media_->dropped().otherSource, static_cast<uint64_t>(kDatagrams));
    const double ratio = valid > 0 ? static_cast<double>(flood) / static_cast<double>(valid) : 0;
    std::printf("receive CPU: %d valid packets %lld us, %d from another port %lld us, ratio %.2f\n", kDatagrams,
                static_cast<long long>(valid), kDatagrams, static_cast<long long>(flood), ratio);
    RecordProperty("junk_to_valid_cpu_ratio", std::to_string(ratio));
    // The stream goes on after the flood.
    send({From::Server, kReal, static_cast<uint16_t>(kDatagrams + 1), false});
    EXPECT_TRUE(runUntil([&] { return passed_.size() == static_cast<size_t>(kDatagrams + 1); }));
}

}  // namespace

namespace {

// The sender rule on its own, on a clock of the test's: which packets of
// which SSRC are followed (probation 3 packets, silence 100 ms).
TEST(SenderFilter, FollowsANewSsrcOnlyAsARestartingSender) {
    struct Step {
        int atMs;
        uint32_t ssrc;
        uint16_t sequence;
    };
    struct Case {
        const char *name;
        bool haveSsrc;  // the SETUP reply named 1
        std::vector<Step> steps;
        std::string verdicts;  // one a step: f follow, n new sender, o other
    };
    const Case cases[] = {
        {"the first heard is followed", false, {{0, 7, 1}, {1, 7, 2}, {2, 8, 1}}, "ffo"},
        {"the named one is followed, not the first heard", true, {{0, 7, 1}, {1, 1, 5}, {2, 7, 2}}, "ofo"},
        {"a restart: silent old, new in a run", true,
         {{0, 1, 1}, {200, 2, 50}, {201, 2, 51}, {202, 2, 52}, {203, 2, 53}, {204, 1, 2}}, "foonfo"},
        {"a run while the old one still sends", true,
         {{0, 1, 1}, {10, 2, 50}, {11, 2, 51}, {12, 2, 52}, {13, 1, 2}, {14, 2, 53}}, "fooofo"},
        {"the old one silent, but the run not consecutive", true,
         {{0, 1, 1}, {200, 2, 50}, {201, 2, 52}, {202, 2, 54}, {203, 2, 56}}, "foooo"},
        {"the old one silent, but the run cut by it", true,
         {{0, 1, 1}, {200, 2, 50}, {201, 2, 51}, {202, 1, 2}, {203, 2, 52}, {204, 2, 53}}, "foofoo"},
        {"a run cut by the followed sender starts again after it", true,
         {{0, 1, 1}, {10, 2, 50}, {11, 2, 51}, {12, 1, 2}, {200, 2, 52}, {201, 2, 53}, {202, 2, 54}}, "foofoon"},
        {"the named one never heard: silent since the start", true,
         {{50, 2, 10}, {60, 2, 11}, {70, 2, 12}, {150, 2, 13}}, "ooon"},
    };
    const SenderFilter::Clock::time_point start = SenderFilter::Clock::now();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SenderFilter filter(3, std::chrono::milliseconds(100));
        filter.start(c.haveSsrc, 1, start);
        std::string verdicts;
        for (const Step &step : c.steps) {
            const SenderFilter::Verdict v =
                filter.check(step.ssrc, step.sequence, start + std::chrono::milliseconds(step.atMs));
            verdicts += v == SenderFilter::Verdict::Follow ? 'f' : v == SenderFilter::Verdict::NewSender ? 'n' : 'o';
        }
        EXPECT_EQ(verdicts, c.verdicts);
    }
}

}  // namespace
