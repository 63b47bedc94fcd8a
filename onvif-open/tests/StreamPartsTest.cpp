// The stream path's parts on bytes alone: the stream URI's address and
// credentials, blank lines and bounded head search in the RTSP framing, the
// cutting of items that reads cut in half, SETUP reply headers, the UDP reorder window and the RTCP receiver report.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "rtp/ReorderWindow.h"
#include "rtp/Rtcp.h"
#include "rtsp/Framing.h"
#include "rtsp/ItemCutter.h"
#include "rtsp/RtspAddress.h"
#include "rtsp/RtspRequest.h"

using namespace onvifopen;

TEST(RtspAddress, HostPortRequestUrlAndWhoseCredentials) {
    struct Case {
        const char *uri;
        bool ok;
        const char *requestUrl, *host;
        uint16_t port;
        const char *user, *password;
    };
    // Credentials in the URI replace the caller's as a pair: "viewer@" gives an empty password,
    // not "secret". They are taken out of the request URL, whose scheme becomes lower case while
    // port and escapes stay as written. A missing port gives 554 in the port field but is not
    // added to the URL.
    const Case cases[] = {
        {"rtsp://cam.example:8554/live?profile=1", true, "rtsp://cam.example:8554/live?profile=1", "cam.example",
         8554, "admin", "secret"},
        {"rtsp://10.0.0.5/live", true, "rtsp://10.0.0.5/live", "10.0.0.5", 554, "admin", "secret"},
        {"RTSP://10.0.0.5/live", true, "rtsp://10.0.0.5/live", "10.0.0.5", 554, "admin", "secret"},
        {"rtsp://viewer:pw@10.0.0.5/live", true, "rtsp://10.0.0.5/live", "10.0.0.5", 554, "viewer", "pw"},
        {"rtsp://viewer@10.0.0.5:1/live", true, "rtsp://10.0.0.5:1/live", "10.0.0.5", 1, "viewer", ""},
        {"rtsp://10.0.0.5:65535/a%20b", true, "rtsp://10.0.0.5:65535/a%20b", "10.0.0.5", 65535, "admin", "secret"},
        {"http://10.0.0.5/live", false, "", "", 0, "", ""},
        {"rtsp:///live", false, "", "", 0, "", ""},
        {"rtsp://10.0.0.5:0/live", false, "", "", 0, "", ""},
        {"rtsp://10.0.0.5:65536/live", false, "", "", 0, "", ""},
        {"rtsp://[::1/live", false, "", "", 0, "", ""},
        {"", false, "", "", 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        RtspAddress address;
        // "admin" and "secret" are the caller's own credentials, used when the URI names none.
        ASSERT_EQ(parseRtspAddress(c.uri, "admin", "secret", &address), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(address.requestUrl, QByteArray(c.requestUrl));
        EXPECT_EQ(address.host, QByteArray(c.host));
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.user, QByteArray(c.user));
        EXPECT_EQ(address.password, QByteArray(c.password));
    }
}

TEST(RtspFraming, BlankLinesBetweenMessagesAreSkipped) {
    // Two blank lines follow the first message, and a lone line feed stands before the frame. The
    // frame is '$', channel 0, a two-byte length of 1 and one payload byte. Its size is passed
    // explicitly because a QByteArray made from a plain literal would end at the first zero byte.
    const QByteArray stream = QByteArray("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n\r\n\r\nRTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n\n") +
                              QByteArray("$\x00\x00\x01" "z", 5);
    std::vector<int> cseqs;
    int frames = 0;
    int from = 0;
    for (;;) {
        const RtspItem item = nextRtspItem(stream, from);
        // Besides reporting where it went wrong, this leaves the test on a bad item; the loop has
        // no other way out than NeedMore.
        ASSERT_NE(item.kind, RtspItem::Bad) << "at " << from;
        if (item.kind == RtspItem::NeedMore)
            break;
        if (item.kind == RtspItem::Message)
            cseqs.push_back(item.head.header("cseq").toInt());
        frames += item.kind == RtspItem::Frame;
        from += item.consumed;
    }
    EXPECT_EQ(cseqs, (std::vector<int>{1, 2}));
    EXPECT_EQ(frames, 1);
    // Every byte is accounted for, the skipped blank lines included.
    EXPECT_EQ(from, stream.size());
}

TEST(RtspFraming, AHeadIsLookedForWithinItsLimitOnly) {
    // A head that never ends within the limit is bad at once, however much
    // follows; an unfinished one within the limit waits for more.
    RtspLimits limits;
    // The long head below is 124 bytes and does have its blank line, but beyond 64, so it is bad.
    // The unfinished one is 26 bytes with no blank line yet, so it may still become valid.
    limits.maxHeadBytes = 64;
    const QByteArray longHead = "RTSP/1.0 200 OK\r\nX: " + QByteArray(100, 'a') + "\r\n\r\n";
    EXPECT_EQ(nextRtspItem(longHead, 0, limits).kind, RtspItem::Bad);
    EXPECT_EQ(nextRtspItem("RTSP/1.0 200 OK\r\nCSeq: 1\r\n", 0, limits).kind, RtspItem::NeedMore);
    const QByteArray head = "RTSP/1.0 100 Continue\r\nCSeq: 7\r\n\r\n";
    // A mebibyte of '$' follows a 34-byte head. The head must still be read as usual, and consumed
    // must stop at 34 without touching what follows.
    const QByteArray followed = head + QByteArray(1 << 20, '$');
    const RtspItem item = nextRtspItem(followed, 0, limits);
    ASSERT_EQ(item.kind, RtspItem::Message);
    EXPECT_EQ(item.head.status, 100);
    EXPECT_EQ(item.consumed, head.size());
}

namespace {

// An item as a line of text, whichever way it was read.
std::string frameLine(int channel, const uint8_t *bytes, size_t size) {
    // The payload is copied by its size, so zero bytes in it do not shorten the line.
    return "frame " + std::to_string(channel) + " " + std::string(reinterpret_cast<const char *>(bytes), size);
}
std::string messageLine(const RtspItem &item) {
    // The consumed count is part of the line, so comparing lines also compares how many bytes each
    // reader took for a message.
    return "message " + std::to_string(item.head.status) + " " + item.head.method.toStdString() + " cseq " +
           item.head.header("cseq").toStdString() + " body " + item.body.toStdString() + " took " +
           std::to_string(item.consumed);
}

// What nextRtspItem() reads from all the bytes at once.
std::vector<std::string> readWhole(const QByteArray &bytes, const RtspLimits &limits) {
    std::vector<std::string> out;
    for (int from = 0;;) {
        const RtspItem item = nextRtspItem(bytes, from, limits);
        // An unfinished item at the end leaves no line, just as the cutter calls nobody for it.
        if (item.kind == RtspItem::NeedMore)
            break;
        // A failure is the last line, because there is no known place to go on reading from.
        if (item.kind == RtspItem::Bad) {
            out.push_back("failed");
            break;
        }
        // The offset counts from the start of the buffer and not from the current item, so it is
        // added to constData() without from.
        if (item.kind == RtspItem::Frame)
            out.push_back(frameLine(item.channel, reinterpret_cast<const uint8_t *>(bytes.constData()) + item.offset,
                                    static_cast<size_t>(item.length)));
        else if (item.kind == RtspItem::Message)
            out.push_back(messageLine(item));
        from += item.consumed;
    }
    return out;
}

// Writes the same lines as readWhole(), so the two readers can be compared as plain vectors.
class RecordingSink final : public ItemSink {
public:
    // The bytes are turned into a string during the call, so nothing here depends on the pointer
    // afterwards.
    void interleaved(int channel, const uint8_t *bytes, size_t size) override {
        lines.push_back(frameLine(channel, bytes, size));
    }
    void message(const RtspItem &item) override { lines.push_back(messageLine(item)); }
    // The reason is dropped; what is compared is that a failure came, and after which items.
    void failed(Failure, const char *) override { lines.push_back("failed"); }
    std::vector<std::string> lines;
};

}  // namespace

// The cutter, fed the same bytes in pieces of every size (and of sizes
// that change from piece to piece), hands on exactly what one read of all
// of them gives: frames and messages cut anywhere, inside a frame's header,
// a head's blank line or a body that holds a blank line and a '$', and the
// same failure at the same point for a head past its limit, a body past
// its limit or bytes that are not RTSP.
TEST(ItemCutter, PiecesOfEverySizeGiveTheParseOfTheWhole) {
    // With the eight bytes added after it below, this makes the Content-Length of 408. Those eight
    // are a blank line and the start of a frame, which must be taken as body and not as items.
    const QByteArray body(400, 'b');
    // Eight items: a reply with a body, a frame, a request after a blank line, an empty frame on
    // channel 1, a reply with bare line feeds, the 408-byte body, a 256-byte frame and a 100
    // reply. The frame of 256 needs the high length byte. The literal is split before "abc"
    // because a hex escape would otherwise swallow those letters as digits.
    const QByteArray good =
        QByteArray("RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 5\r\n\r\nv=0\r\n") + QByteArray("$\x00\x00\x03" "abc", 7) +
        "\r\n" + "GET_PARAMETER rtsp://cam/ RTSP/1.0\r\nCSeq: 9\r\n\r\n" + QByteArray("$\x01\x00\x00", 4) +
        "RTSP/1.0 200 OK\nCSeq: 2\n\n" + "RTSP/1.0 200 OK\r\nCSeq: 3\r\nX-Long: " + QByteArray(300, 'a') +
        "\r\nContent-Length: 408\r\n\r\n" + body + QByteArray("\r\n\r\n$\x00\x00\x01", 8) +
        QByteArray("$\x00\x01\x00", 4) + QByteArray(256, 'f') + "RTSP/1.0 100 Continue\r\n\r\n";
    RtspLimits tight;
    // The head that ends past its limit is 20 + 97 + 4 = 121 bytes, one too many: its blank line
    // begins inside the limit and ends outside it. The body case declares 301 against 300 in the
    // same way.
    tight.maxHeadBytes = 120;
    tight.maxBodyBytes = 300;
    struct Case {
        const char *name;
        QByteArray bytes;
        RtspLimits limits;
        size_t items;  // what a whole read gives, failure included
    };
    // The unfinished reply declares nine body bytes and brings two, so its count stays at 8. In
    // the failing cases the failure itself is the last item counted.
    const Case cases[] = {
        {"every kind of item", good, {}, 8},
        {"an unfinished item at the end", good + "RTSP/1.0 200 OK\r\nCSeq: 4\r\nContent-Length: 9\r\n\r\nv=", {}, 8},
        {"a head past its limit", QByteArray("$\x00\x00\x01" "z", 5) + "RTSP/1.0 200 OK\r\nX: " + QByteArray(200, 'a') +
                                      "\r\n\r\n",
         tight, 2},
        {"a head ending past its limit", QByteArray("RTSP/1.0 200 OK\r\nX: ") + QByteArray(97, 'a') + "\r\n\r\n", tight, 1},
        {"a body past its limit", QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 301\r\n\r\n") + QByteArray(301, 'b'),
         tight, 1},
        {"bytes that are not RTSP", QByteArray("$\x00\x00\x01" "z", 5) + "RTSP/1.0 200 OK\r\n\r\n" + "garbage", {}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> whole = readWhole(c.bytes, c.limits);
        // Pins the reference first. Without it, two readers that both stopped early would agree
        // and pass.
        ASSERT_EQ(whole.size(), c.items);
        const auto *bytes = reinterpret_cast<const uint8_t *>(c.bytes.constData());
        const size_t size = static_cast<size_t>(c.bytes.size());
        // Runs from single bytes to one piece larger than the whole input, which is the same as
        // one feed of everything.
        for (size_t piece = 1; piece <= size + 1; ++piece) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            // The cutter carries state between feeds, so each piece size needs a new one.
            RecordingSink sink;
            ItemCutter cutter(sink, c.limits);
            // Feeding goes on after a failure, so equal lines also mean that the failure is
            // reported once and that nothing is handed on after it.
            for (size_t at = 0; at < size; at += piece)
                cutter.feed(bytes + at, std::min(piece, size - at));
            ASSERT_EQ(sink.lines, whole);
        }
        for (size_t first = 1; first <= 7; ++first) {
            SCOPED_TRACE("pieces growing from " + std::to_string(first));
            RecordingSink sink;
            ItemCutter cutter(sink, c.limits);
            // Piece sizes change at every step: from 1 they go 1, 4, 7 up to 61, then 3, 6, 9 and
            // on. The cuts thus fall at places a fixed size would not combine.
            for (size_t at = 0, piece = first; at < size; at += piece, piece = piece % 61 + 3)
                cutter.feed(bytes + at, std::min(piece, size - at));
            ASSERT_EQ(sink.lines, whole);
        }
    }
}

// A stop from inside a call ends the cutting there, and only one item
// is carried between feeds.
TEST(ItemCutter, StopsWhereTheSinkStopsItAndCarriesOneItemOnly) {
    class StopAtFirst final : public ItemSink {
    public:
        // Set after construction, since the cutter needs its sink first and the sink needs the
        // cutter to stop it.
        ItemCutter *cutter = nullptr;
        int calls = 0;
        void interleaved(int, const uint8_t *, size_t) override {
            ++calls;
            cutter->stop();
        }
        // Messages and failures count too, so any call after the stop would show in the total.
        void message(const RtspItem &) override { ++calls; }
        void failed(Failure, const char *) override { ++calls; }
    };
    StopAtFirst sink;
    ItemCutter cutter(sink);
    sink.cutter = &cutter;
    const QByteArray two = QByteArray("$\x00\x00\x02" "ab" "$\x00\x00\x02" "cd", 12);
    // Three bytes are not even a full frame header, so all of them are carried and nothing is
    // handed on.
    cutter.feed(reinterpret_cast<const uint8_t *>(two.constData()), 3);
    EXPECT_EQ(cutter.carried(), 3u);
    // These nine bytes complete the first frame and hold the whole second one. The stop comes from
    // inside the first call, so the second frame is neither delivered nor kept.
    cutter.feed(reinterpret_cast<const uint8_t *>(two.constData()) + 3, 9);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(cutter.carried(), 0u);
}

TEST(RtspHeaders, SessionAndTransportOfASetupReply) {
    SessionHeader session;
    ASSERT_TRUE(parseSessionHeader("4242;timeout=30", &session));
    EXPECT_EQ(session.id, "4242");
    EXPECT_EQ(session.timeoutS, 30);
    // Spaces around the semicolon and the case of "Timeout" do not matter, and the value is held
    // to 3600.
    ASSERT_TRUE(parseSessionHeader("abc ; Timeout=999999", &session));
    EXPECT_EQ(session.timeoutS, 3600);
    // An empty header gives no session, and neither does an id of 300 characters.
    EXPECT_FALSE(parseSessionHeader("", &session));
    EXPECT_FALSE(parseSessionHeader(QByteArray(300, 'x'), &session));

    // A reply without usable channels reads as -1, since 0 is a real channel; missing or refused
    // ports read as 0.
    struct Case {
        const char *value;
        int rtp, rtcp, serverRtp, serverRtcp;
        bool haveSsrc;
        uint32_t ssrc;
    };
    // A single server port implies the next one for RTCP, so 7000 gives 7001. Channels 300-301 are
    // refused, as a frame header has one byte for the channel. The ssrc is hexadecimal, and nine
    // digits are too many for 32 bits. Of two transports parted by a comma only the first is read,
    // so the last row has channels 4 and 5 but no ports.
    const Case cases[] = {
        {"RTP/AVP/TCP;unicast;interleaved=2-3", 2, 3, 0, 0, false, 0},
        {"RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971;ssrc=1A2B3C4D", -1, -1, 6970, 6971, true,
         0x1a2b3c4d},
        {"RTP/AVP;unicast;server_port=7000", -1, -1, 7000, 7001, false, 0},
        {"RTP/AVP;unicast;server_port=0-1;interleaved=300-301", -1, -1, 0, 0, false, 0},
        {"RTP/AVP;unicast;server_port=99999;ssrc=123456789", -1, -1, 0, 0, false, 0},
        {"RTP/AVP/TCP;interleaved=4-5,RTP/AVP;server_port=8000-8001", 4, 5, 0, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const TransportReply t = parseTransportHeader(c.value);
        EXPECT_EQ(t.interleavedRtp, c.rtp);
        EXPECT_EQ(t.interleavedRtcp, c.rtcp);
        EXPECT_EQ(t.serverRtpPort, c.serverRtp);
        EXPECT_EQ(t.serverRtcpPort, c.serverRtcp);
        EXPECT_EQ(t.haveSsrc, c.haveSsrc);
        EXPECT_EQ(t.ssrc, c.ssrc);
    }
}

TEST(ReorderWindow, PutsPacketsInOrderAndGivesUpOnLoss) {
    struct Case {
        const char *name;
        std::vector<uint16_t> arrivals;
        std::vector<uint16_t> passed;
        uint64_t late;
        uint64_t lost;
        uint64_t unconfirmed;  // far packets no run confirmed
    };
    // In the duplicate row, 4 waits until 3 comes, then the second 3 and second 2 are late, which
    // makes 2. In the confirmed jump to 100, number 2 and numbers 4 to 99 are lost: 1 + 96 = 97.
    // Four far packets in sequence confirm a jump, while three, as in 30, 31, 32, are dropped and
    // counted as unconfirmed.
    const Case cases[] = {
        {"in order", {1, 2, 3}, {1, 2, 3}, 0, 0, 0},
        {"two swapped", {1, 3, 2, 4}, {1, 2, 3, 4}, 0, 0, 0},
        {"a burst reversed within the window", {10, 14, 13, 12, 11, 15}, {10, 11, 12, 13, 14, 15}, 0, 0, 0},
        {"late after its place passed, and a duplicate", {1, 2, 4, 3, 3, 2, 5}, {1, 2, 3, 4, 5}, 2, 0, 0},
        {"a jump past the window, confirmed by a run, passes what is held first", {1, 3, 100, 101, 102, 103},
         {1, 3, 100, 101, 102, 103}, 0, 97, 0},
        {"a jump back, confirmed by a run, is followed", {1000, 1001, 500, 501, 502, 503, 504},
         {1000, 1001, 500, 501, 502, 503, 504}, 0, 0, 0},
        {"a packet far ahead between the stream's moves nothing", {1, 2, 30, 3, 31, 4, 5}, {1, 2, 3, 4, 5}, 0, 0, 2},
        {"a run far ahead cut short by the stream is dropped", {1, 2, 30, 31, 32, 3, 4}, {1, 2, 3, 4}, 0, 0, 3},
        {"far packets that do not follow one another confirm nothing", {1, 2, 30, 40, 50, 60, 3, 4}, {1, 2, 3, 4}, 0, 0,
         4},
        {"a run just past a full window joins it once the gap is given up", {1, 3, 4, 5, 6, 7},
         {1, 3, 4, 5, 6, 7}, 0, 1, 0},
        {"further behind than a late packet, alone: dropped", {300, 301, 100, 302}, {300, 301, 302}, 0, 0, 1},
        {"across the 16-bit wrap", {65534, 0, 65535, 1}, {65534, 65535, 0, 1}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReorderWindow window(4, 64, std::chrono::milliseconds(50), 4);
        std::vector<uint16_t> passed;
        // The number is read back from the payload, so the test shows that each packet's own bytes
        // come out in that place. The lambda returns nothing, as an ASSERT inside it requires.
        const ReorderWindow::Emit emit = [&passed](const uint8_t *bytes, size_t size) {
            ASSERT_EQ(size, 2u);
            passed.push_back(static_cast<uint16_t>((bytes[0] << 8) | bytes[1]));
        };
        for (uint16_t seq : c.arrivals) {
            // High byte first: 300 travels as 1 and 44, and comes back as 256 + 44.
            const uint8_t bytes[2] = {static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq)};
            // Every packet arrives at the same instant, so the 50 ms wait never runs out and order
            // alone decides.
            window.push(bytes, sizeof bytes, seq, ReorderWindow::Clock::time_point(), emit);
        }
        // Ends the stream, after which nothing may still be held.
        window.flush(emit);
        EXPECT_EQ(passed, c.passed);
        EXPECT_EQ(window.late(), c.late);
        EXPECT_EQ(window.lost(), c.lost);
        EXPECT_EQ(window.unconfirmed(), c.unconfirmed);
        EXPECT_EQ(window.held(), 0);
    }
}

TEST(ReorderWindow, GivesUpAGapOnceAPacketBehindItWaitedTheFlushTime) {
    // A packet arrives at atMs, or (sequence -1) the owner's timer calls
    // flushDue at atMs; the flush wait is 50 ms, the window 4 packets.
    struct Step {
        int atMs;
        int sequence;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<uint16_t> passed;
        uint64_t lost;
        uint64_t late;
        int held;
        int deadlineMs;  // flushDeadline() at the end; -1: nothing held
    };
    // Step keeps its sequence as an int so that -1 lies outside the 16-bit range and cannot be
    // mistaken for a packet.
    const int flush = -1;
    // The wait runs from the held packet's arrival: 3 comes at 1 ms, so a flush at 50 does nothing
    // and one at 51 passes it. Packet 4 leaves with it because no gap lies between them. With 5
    // arriving at 40 behind a second gap, that one stays until 90. When 5 came first and is due at
    // 51, the later 3 goes out before it and both 2 and 4 are lost.
    const Case cases[] = {
        {"a gap, then silence: not given up before the wait", {{0, 1}, {1, 3}, {2, 4}, {50, flush}}, {1}, 0, 0, 2, 51},
        {"a gap, then silence: what is held comes out in order after it",
         {{0, 1}, {1, 3}, {2, 4}, {51, flush}}, {1, 3, 4}, 1, 0, 0, -1},
        {"the missing packet after the flush is late, not passed",
         {{0, 1}, {1, 3}, {51, flush}, {60, 2}, {61, 4}}, {1, 3, 4}, 1, 1, 0, -1},
        {"the missing packet within the wait: nothing lost", {{0, 1}, {1, 3}, {20, 2}, {51, flush}}, {1, 2, 3}, 0, 0,
         0, -1},
        {"nothing held: a flush passes nothing", {{0, 1}, {1, 2}, {100, flush}, {101, 3}}, {1, 2, 3}, 0, 0, 0, -1},
        {"two gaps: the later one keeps its own wait", {{0, 1}, {1, 3}, {40, 5}, {51, flush}}, {1, 3}, 1, 0, 1, 90},
        {"two gaps: each given up in its turn", {{0, 1}, {1, 3}, {40, 5}, {51, flush}, {90, flush}}, {1, 3, 5}, 2, 0,
         0, -1},
        {"a packet held longest behind a later gap takes the earlier gap with it",
         {{0, 1}, {1, 5}, {40, 3}, {51, flush}}, {1, 3, 5}, 2, 0, 0, -1},
        {"across the 16-bit wrap", {{0, 65534}, {1, 0}, {51, flush}}, {65534, 0}, 1, 0, 0, -1},
    };
    // Times are offsets from one starting point, so the test never sleeps and the deadlines can be
    // compared exactly.
    const ReorderWindow::Clock::time_point start = ReorderWindow::Clock::now();
    const auto at = [start](int ms) { return start + std::chrono::milliseconds(ms); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReorderWindow window(4, 64, std::chrono::milliseconds(50), 4);
        std::vector<uint16_t> passed;
        const ReorderWindow::Emit emit = [&passed](const uint8_t *bytes, size_t size) {
            ASSERT_EQ(size, 2u);
            passed.push_back(static_cast<uint16_t>((bytes[0] << 8) | bytes[1]));
        };
        for (const Step &step : c.steps) {
            if (step.sequence == flush) {
                window.flushDue(at(step.atMs), emit);
                continue;
            }
            const uint16_t seq = static_cast<uint16_t>(step.sequence);
            const uint8_t bytes[2] = {static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq)};
            window.push(bytes, sizeof bytes, seq, at(step.atMs), emit);
        }
        // No final flush() here: what is still held, and until when, is part of the expected
        // result.
        EXPECT_EQ(passed, c.passed);
        EXPECT_EQ(window.lost(), c.lost);
        EXPECT_EQ(window.late(), c.late);
        EXPECT_EQ(window.held(), c.held);
        EXPECT_EQ(window.holding(), c.held > 0);
        // The deadline is asked for only in the cases that leave something held.
        if (c.deadlineMs >= 0) {
            EXPECT_EQ(window.flushDeadline(), at(c.deadlineMs));
        }
    }
}

TEST(Rtcp, LostCountsOnlyWhatASourceSkipped) {
    struct Case {
        const char *name;
        std::vector<uint16_t> arrivals;
        int64_t lost;
    };
    // Lost is the expected span minus the packets received. Over the wrap, 65534 to 3 spans six
    // numbers and four came, so 2. For 1, 2, 2, 4 the span is four and four came, so the duplicate
    // hides the missing 3.
    const Case cases[] = {
        {"nothing received", {}, 0},
        {"one packet", {7}, 0},
        {"in order", {1, 2, 3, 4}, 0},
        {"one gap", {1, 2, 4, 5}, 1},
        {"gaps over the wrap", {65534, 65535, 2, 3}, 2},
        {"reordered, nothing missing", {1, 3, 2, 4}, 0},
        {"a duplicate offsets a loss (expected minus received)", {1, 2, 2, 4}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReceptionStats stats;
        uint32_t clock = 0;
        for (uint16_t sequence : c.arrivals) {
            // The same value serves as timestamp and as arrival, so both advance together.
            stats.received(0x1234, sequence, clock, clock);
            clock += 3000;
        }
        // A source is known from its first packet on.
        EXPECT_EQ(stats.haveSource(), !c.arrivals.empty());
        EXPECT_EQ(stats.lost(), c.lost);
    }
}

TEST(Rtcp, ReceiverReportCarriesLossHighestSequenceAndLastSenderReport) {
    ReceptionStats stats;
    // 65530..65535, 0..9 with 3 and 4 lost: 16 expected over the wrap, 14 came.
    for (uint32_t i = 65530; i < 65536 + 10; ++i)
        if (i != 65536 + 3 && i != 65536 + 4)
            stats.received(0xabcdef01, static_cast<uint16_t>(i), i * 3000, i * 3000);
    stats.senderReport(0x12345678, 1000);
    const std::vector<uint8_t> r = stats.receiverReport(0x11223344, "cam", 1500);
    // Reads 32 bits in network byte order at a byte offset. Each byte is widened before its shift,
    // because a shift by 24 could overflow a plain int.
    auto word = [&r](size_t at) {
        return (static_cast<uint32_t>(r[at]) << 24) | (static_cast<uint32_t>(r[at + 1]) << 16) |
               (static_cast<uint32_t>(r[at + 2]) << 8) | r[at + 3];
    };
    // The fixed offsets below reach past the 32-byte receiver report into the packet after it, so
    // the size must hold first.
    ASSERT_GE(r.size(), 32u + 12u);
    EXPECT_EQ(r[0], 0x81);  // version 2, one report block
    EXPECT_EQ(r[1], 201);
    // The report is 32 bytes, or eight words: an eight-byte start and one 24-byte block.
    EXPECT_EQ(word(0) & 0xffff, 7u);  // length in words minus one
    EXPECT_EQ(word(4), 0x11223344u);
    EXPECT_EQ(word(8), 0xabcdef01u);
    // The fraction is in 256ths: 512 / 16 = 32. It shares its word with the cumulative count,
    // which is why the next line masks off the top byte.
    EXPECT_EQ(r[12], (2u << 8) / 16);          // fraction lost: 2 of 16
    EXPECT_EQ(word(12) & 0xffffff, 2u);        // cumulative
    EXPECT_EQ(word(16), 0x10000u + 9);         // one wrap, highest 9
    EXPECT_EQ(word(20), 0u);                   // no jitter: arrivals kept the timestamps' pace
    EXPECT_EQ(word(24), 0x12345678u);          // last SR
    // Half a second comes to 32768.
    EXPECT_EQ(word(28), (500u << 16) / 1000);  // 500 ms since it, in 1/65536 s
    EXPECT_EQ(r[33], 202);                     // SDES follows
    EXPECT_EQ(r.size() % 4, 0u);
    // The second packet's own length must end exactly where the buffer ends.
    EXPECT_EQ((word(32) & 0xffff) + 1, (r.size() - 32) / 4);
    // The next report covers only what came since.
    EXPECT_EQ(stats.receiverReport(0x11223344, "cam", 2000)[12], 0);

    uint32_t ntp = 0;
    // The length field of 6 means seven words, or 28 bytes; bytes not listed are zero. The NTP
    // time fills bytes 8 to 15, and the value kept is its middle 32 bits, 12 34 56 78, without the
    // aa bb before and the cc dd after.
    const uint8_t sr[28] = {0x80, 200, 0, 6, 0, 0, 0, 1, 0xaa, 0xbb, 0x12, 0x34, 0x56, 0x78, 0xcc, 0xdd};
    ASSERT_TRUE(readSenderReport(sr, sizeof sr, &ntp));
    EXPECT_EQ(ntp, 0x12345678u);
    EXPECT_FALSE(readSenderReport(sr, 20, &ntp));  // says 28 bytes
}
