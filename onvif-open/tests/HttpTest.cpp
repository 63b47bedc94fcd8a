// The SOAP transport against servers of the test's own: body framings,
// an HTTP Digest challenge, and a peer that never answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FakeServer.h"
#include "auth/HttpAuth.h"
#include "net/ResponseReader.h"
#include "net/HttpClient.h"
#include "support/Settings.h"

using namespace onvifopen;

namespace {
QUrl urlOf(const FakeServer &server) {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/onvif/device_service").arg(server.port()));
}
}  // namespace

TEST(HttpClient, BodyFramings) {
    struct Case {
        const char *name;
        std::string reply;
        bool transported;
        QByteArray body;
        Failure why;
    };
    const Case cases[] = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, "hello", Failure::None},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n", true, "hello",
         Failure::None},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nhello", true, "hello", Failure::None},
        {"100 Continue first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true, "ok",
         Failure::None},
        {"length past the close", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort", false, "", Failure::Closed},
        {"length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n", false, "", Failure::TooLarge},
        {"head over the limit", "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'x') + "\r\n\r\n", false, "",
         Failure::TooLarge},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, "", Failure::Malformed},
        {"a bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", false, "",
         Failure::Malformed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server([&c](int fd) {
            readRequest(fd);
            sendAll(fd, c.reply);
        });
        const HttpReply reply = httpPost(urlOf(server), "<x/>", "application/soap+xml", 2000);
        EXPECT_EQ(reply.transported, c.transported);
        EXPECT_STREQ(failureName(reply.failure), failureName(c.why));
        if (c.transported) {
            EXPECT_EQ(reply.body, c.body);
        }
    }
}

// A peer that answers with nothing but interim heads is given up once they
// pass the head limit, not at the exchange's deadline.
TEST(HttpClient, AFloodOfInterimHeadsEndsTheExchange) {
    FakeServer server([](int fd) {
        readRequest(fd);
        std::string burst;
        for (int i = 0; i < 64; ++i)
            burst += "HTTP/1.1 100 Continue\r\n\r\n";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
        while (std::chrono::steady_clock::now() < until && sendAll(fd, burst))
            ;
    });
    const auto started = std::chrono::steady_clock::now();
    const HttpReply reply = httpPost(urlOf(server), "<x/>", "application/soap+xml", 5000);
    EXPECT_FALSE(reply.transported);
    EXPECT_STREQ(failureName(reply.failure), "too large");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
}

TEST(HttpClient, AnswersADigestChallengeOnce) {
    std::atomic<int> requests{0};
    std::atomic<bool> authorised{false};
    FakeServer server([&](int fd) {
        const std::string request = readRequest(fd);
        ++requests;
        const std::string auth = headerOf(request, "Authorization");
        DigestChallenge challenge;
        parseDigestChallenge("Digest realm=\"onvif\", nonce=\"n0nce\", qop=\"auth\"", &challenge);
        const size_t at = auth.find("cnonce=\"");
        const std::string cnonce = at == std::string::npos ? std::string() : auth.substr(at + 8, 16);
        const std::string expected =
            digestResponse(challenge, "admin", "secret", "POST", "/onvif/device_service", 1, QByteArray::fromStdString(cnonce))
                .toStdString();
        if (!auth.empty() && auth.find("response=\"" + expected + "\"") != std::string::npos) {
            authorised = true;
            sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        } else {
            sendAll(fd, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"onvif\", nonce=\"n0nce\", "
                        "qop=\"auth\"\r\nContent-Length: 0\r\n\r\n");
        }
    });
    DeviceAuth right(QStringLiteral("127.0.0.1"), "admin", "secret");
    HttpReply reply = httpPost(urlOf(server), "<x/>", "application/soap+xml", 2000, &right);
    EXPECT_TRUE(authorised.load());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(requests.load(), 2);
    DeviceAuth wrong(QStringLiteral("127.0.0.1"), "admin", "wrong");
    reply = httpPost(urlOf(server), "<x/>", "application/soap+xml", 2000, &wrong);
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(requests.load(), 4);  // one retry, not more
}

TEST(HttpClient, PeerThatNeverAnswersEndsAtTheDeadline) {
    FakeServer server([&](int fd) {
        readRequest(fd, 5000);
        readRequest(fd, 3000);
    });
    const auto started = std::chrono::steady_clock::now();
    const HttpReply reply = httpPost(urlOf(server), "<x/>", "application/soap+xml", 500);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(reply.transported);
    EXPECT_STREQ(failureName(reply.failure), "time-out");
    EXPECT_GE(took, std::chrono::milliseconds(450));
    EXPECT_LT(took, std::chrono::milliseconds(2500));
}

TEST(HttpClient, NoURLOrNoPeerSaysSo) {
    // A port nobody listens on: a listener of the test's own, closed again.
    quint16 closedPort = 0;
    {
        FakeServer gone([](int) {});
        closedPort = gone.port();
    }
    const struct {
        const char *name;
        QUrl url;
        Failure why;
    } cases[] = {
        {"not http", QUrl(QStringLiteral("https://127.0.0.1/onvif/device_service")), Failure::Url},
        {"no host", QUrl(QStringLiteral("http:///onvif/device_service")), Failure::Url},
        {"nobody listening", QUrl(QStringLiteral("http://127.0.0.1:%1/onvif/device_service").arg(closedPort)),
         Failure::Connect},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply reply = httpPost(c.url, "<x/>", "application/soap+xml", 1000);
        EXPECT_FALSE(reply.transported);
        EXPECT_STREQ(failureName(reply.failure), failureName(c.why));
    }
}

// The reader's buffer never grows past head, body and chunk framing
// together: a peer that sends without end is given up at that cap, each
// read taking no more than the room left.
TEST(ResponseReader, ReadsStopAtItsCap) {
    HttpLimits small;
    small.maxHeadBytes = 256;
    small.maxBodyBytes = 1000;
    const int cap = small.maxHeadBytes + small.maxBodyBytes + limits::kHttpChunkFramingBytes;
    ResponseReader reader(small);
    reader.buffer() = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    ASSERT_EQ(reader.advance(), ResponseReader::State::NeedMore);
    // One-byte chunks: five bytes of framing for each byte of body, so the
    // framing passes its share long before the body passes its limit.
    QByteArray stream;
    while (stream.size() < 2 * cap)
        stream += "1\r\nx\r\n";
    ResponseReader::State state = ResponseReader::State::NeedMore;
    int at = 0;
    for (int reads = 0; state == ResponseReader::State::NeedMore && reads < 10000; ++reads) {
        const int room = reader.room();
        ASSERT_GE(room, 0);
        const int take = std::min(room, 700);
        reader.buffer() += stream.mid(at, take);
        at += take;
        state = reader.advance();
    }
    EXPECT_EQ(state, ResponseReader::State::Failed);
    EXPECT_STREQ(failureName(reader.failure()), "too large");
    EXPECT_LE(reader.buffer().size(), cap);
}

// A device whose connect gets no answer: the exchange gives up after the
// connect time-out, not at its own (longer) deadline.
TEST(HttpClient, AConnectEndsAtTheConnectTimeOut) {
    FullListener listener;
    const int connectMs = settings().connectMs.load();
    settings().connectMs = 300;
    const auto started = std::chrono::steady_clock::now();
    const HttpReply reply = httpPost(QUrl(QStringLiteral("http://127.0.0.1:%1/onvif/device_service").arg(listener.port())),
                                     "<x/>", "application/soap+xml", 4000);
    const auto took = std::chrono::steady_clock::now() - started;
    settings().connectMs = connectMs;
    EXPECT_FALSE(reply.transported);
    EXPECT_STREQ(failureName(reply.failure), "no connection");
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::milliseconds(2000));
}
