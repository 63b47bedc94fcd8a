#include "net/HttpClient.h"

#include <QElapsedTimer>

#include "auth/HttpAuth.h"
#include "net/Connection.h"
#include "net/MessageHead.h"
#include "support/Limits.h"
#include "support/Settings.h"

namespace onvifopen {
namespace {

struct Exchange {
    bool complete = false;
    Failure failure = Failure::None;  // why it is not complete
    MessageHead head;
    QByteArray body;
};

int remaining(const QElapsedTimer &timer, int timeoutMs) {
    return timeoutMs - static_cast<int>(timer.elapsed());
}

// Reads one response to the end (Content-Length, chunked, or close).
constexpr int kCancelSliceMs = 100;  // how soon a cancel is seen while waiting

Exchange readResponse(Connection &connection, const QElapsedTimer &timer, int timeoutMs,
                      const HttpLimits &limits, const std::atomic<bool> *cancel) {
    Exchange result;
    auto failed = [&result](Failure why) {
        result.failure = why;
        return result;
    };
    QByteArray buffer;
    int headBytes = 0;
    int interimBytes = 0;  // of the 100 Continue heads skipped so far
    bool haveHead = false;
    bool chunked = false;     // with the head: the body's framing
    long long length = -1;    // and its Content-Length
    ChunkedDecoder decoder(limits.maxBodyBytes);
    const int cap = limits.maxHeadBytes + limits.maxBodyBytes + limits::kHttpChunkFramingBytes;
    for (;;) {
        if (!haveHead) {
            const HeadResult r = parseMessageHead(buffer, limits.maxHeadBytes, &result.head, &headBytes);
            if (r == HeadResult::Bad)
                return failed(buffer.size() > limits.maxHeadBytes ? Failure::TooLarge : Failure::Malformed);
            if (r == HeadResult::Complete) {
                haveHead = true;
                if (result.head.status == 0 || result.head.status == 100) {
                    // 100 Continue or a request line: skip 100s, as long as
                    // together they stay within one head's limit; refuse
                    // requests.
                    interimBytes += headBytes;
                    if (result.head.status == 0)
                        return failed(Failure::Malformed);
                    if (interimBytes > limits.maxHeadBytes)
                        return failed(Failure::TooLarge);
                    buffer.remove(0, headBytes);
                    haveHead = false;
                    continue;
                }
                length = result.head.contentLength();
                if (length == -2)
                    return failed(Failure::Malformed);
                if (length > limits.maxBodyBytes)
                    return failed(Failure::TooLarge);
                chunked = result.head.header("transfer-encoding").toLower().contains("chunked");
            }
        }
        if (haveHead) {
            // What came of the body is looked at where it lies; a chunked
            // body is decoded from where the last read's decoding stopped.
            const int bodyBytes = buffer.size() - headBytes;
            if (chunked) {
                const HeadResult r = decoder.decode(buffer, headBytes);
                if (r == HeadResult::Bad)
                    return failed(Failure::Malformed);
                if (r == HeadResult::Complete) {
                    result.body = decoder.takeBody();
                    result.complete = true;
                    return result;
                }
            } else if (length >= 0 && bodyBytes >= length) {
                result.body = buffer.mid(headBytes, static_cast<int>(length));
                result.complete = true;
                return result;
            } else if (bodyBytes > limits.maxBodyBytes) {
                return failed(Failure::TooLarge);
            }
        }
        const int left = remaining(timer, timeoutMs);
        if (cancel != nullptr && cancel->load())
            return failed(Failure::Stopped);
        if (left <= 0)
            return failed(Failure::Timeout);
        const ReadStatus status =
            connection.readSome(&buffer, cap - buffer.size(), cancel ? std::min(left, kCancelSliceMs) : left);
        if (status == ReadStatus::Timeout && cancel == nullptr)
            return failed(Failure::Timeout);
        if (status == ReadStatus::Timeout)
            continue;
        if (status == ReadStatus::Closed) {
            // A body without a length ends with the connection.
            if (haveHead && length == -1 && !chunked) {
                result.body = buffer.mid(headBytes);
                result.complete = result.body.size() <= limits.maxBodyBytes;
                return result.complete ? result : failed(Failure::TooLarge);
            }
            return failed(Failure::Closed);
        }
        if (buffer.size() >= cap)
            return failed(Failure::TooLarge);
    }
}

// The request target of a URL: its path (or "/") and query, as sent on the
// request line and as the Digest uri.
QByteArray requestTargetOf(const QUrl &url) {
    QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += "?" + url.query(QUrl::FullyEncoded).toUtf8();
    return path;
}

Exchange postOnce(const QUrl &url, const QByteArray &body, const QByteArray &contentType,
                  const QByteArray &authorization, const QElapsedTimer &timer, int timeoutMs,
                  const HttpLimits &limits, const std::atomic<bool> *cancel) {
    Exchange failed;
    Connection connection;
    const int port = url.port(80);
    if (port <= 0 || port > 65535) {
        failed.failure = Failure::Url;
        return failed;
    }
    // The connect has its own time-out within the exchange's.
    const int connectMs = std::min(settings().connectMs.load(), remaining(timer, timeoutMs));
    if (!connection.open(url.host(), static_cast<quint16>(port), std::max(1, connectMs))) {
        failed.failure = Failure::Connect;
        return failed;
    }
    QByteArray request = "POST " + requestTargetOf(url) + " HTTP/1.1\r\nHost: " + url.host().toUtf8() + ":" +
                         QByteArray::number(port) + "\r\nContent-Type: " + contentType +
                         "\r\nContent-Length: " + QByteArray::number(body.size()) +
                         "\r\nConnection: close\r\n";
    if (!authorization.isEmpty())
        request += "Authorization: " + authorization + "\r\n";
    request += "\r\n" + body;
    if (!connection.send(request, std::max(1, remaining(timer, timeoutMs)))) {
        failed.failure = Failure::Closed;
        return failed;
    }
    return readResponse(connection, timer, timeoutMs, limits, cancel);
}

}  // namespace

HttpReply httpPost(const QUrl &url, const QByteArray &body, const QByteArray &contentType,
                   int timeoutMs, DeviceAuth *auth, bool wsSecurity, const HttpLimits &limits,
                   const std::atomic<bool> *cancel) {
    HttpReply reply;
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty()) {
        reply.failure = Failure::Url;
        return reply;
    }
    if (auth != nullptr && !auth->isOwnHost(url)) {
        reply.credentialsWithheld = true;
        auth = nullptr;
    }
    QElapsedTimer timer;
    timer.start();
    const QByteArray target = requestTargetOf(url);
    const QByteArray before = auth ? auth->authorizationBefore("POST", target) : QByteArray();
    Exchange exchange = postOnce(url, body, contentType, before, timer, timeoutMs, limits, cancel);
    reply.exchanges = 1;
    if (exchange.complete && exchange.head.status == 401 && auth != nullptr) {
        const QByteArray retry = auth->authorizationAfter401(exchange.head.headers, "POST", target, wsSecurity);
        if (!retry.isEmpty()) {
            exchange = postOnce(url, body, contentType, retry, timer, timeoutMs, limits, cancel);
            reply.exchanges = 2;
        }
    }
    reply.transported = exchange.complete;
    reply.failure = exchange.failure;
    reply.status = exchange.head.status;
    reply.body = std::move(exchange.body);
    return reply;
}

}  // namespace onvifopen
