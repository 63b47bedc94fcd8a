// RTP over UDP into one UdpMedia on a loop the test runs itself: packets
// from a socket of the test's own on 127.0.0.1, in order, with a gap the
// sender never fills, and late. The flush timer runs only while packets
// are held.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "FakeServer.h"
#include "TestSupport.h"
#include "rtp/UdpMedia.h"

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
    media->start(loopback, 0, 90000);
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
