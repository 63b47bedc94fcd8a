#include "rtsp/RtspExchange.h"

#include "support/Limits.h"
#include "support/Trace.h"

namespace onvifopen {

RtspExchange::RtspExchange(asio::io_context &loop, RtspConnection &connection)
    : connection_(connection), replyTimer_(loop), requests_(QByteArray(), QByteArray()) {}

void RtspExchange::open(const QByteArray &host, const QByteArray &user, const QByteArray &password) {
    host_ = host;
    requests_ = RtspRequests(user, password);
}

void RtspExchange::request(const QByteArray &method, const QByteArray &url, const QByteArray &extra, int timeoutMs,
                           Done done) {
    pending_ = Pending();
    pending_.active = true;
    pending_.method = method;
    pending_.url = url;
    pending_.extra = extra;
    pending_.timeoutMs = timeoutMs;
    pending_.done = std::move(done);
    sendPending();
}

void RtspExchange::send(const QByteArray &method, const QByteArray &url) {
    int cseq = 0;
    connection_.write(requests_.build(method, url, {}, &cseq));
}

void RtspExchange::sendPending() {
    connection_.write(requests_.build(pending_.method, pending_.url, pending_.extra, &pending_.cseq));
    pending_.interimBytes = 0;
    auto owner = owner_.lock();
    const int cseq = pending_.cseq;
    replyTimer_.expires_after(std::chrono::milliseconds(pending_.timeoutMs));
    replyTimer_.async_wait([this, owner, cseq](const asio::error_code &ec) {
        if (!ec && pending_.active && pending_.cseq == cseq)
            complete(Reply{Failure::Timeout, {}, {}});
    });
}

bool RtspExchange::take(const RtspItem &item) {
    const MessageHead &head = item.head;
    if (head.status == 0 || !pending_.active)
        return false;
    if (head.status >= 200 && head.header("cseq").toInt() == pending_.cseq) {
        complete(Reply{Failure::None, head, item.body});
        return true;
    }
    pending_.interimBytes += item.consumed;
    if (pending_.interimBytes > limits::kRtspInterimBytes) {
        complete(Reply{Failure::TooLarge, {}, {}});
        return true;
    }
    return false;
}

void RtspExchange::complete(Reply reply) {
    trace("rtsp %s %s -> %s %d", pending_.method.constData(), host_.constData(),
          reply.failure == Failure::None ? "status" : failureName(reply.failure), reply.head.status);
    if (reply.failure == Failure::None && reply.head.status == kStatusUnauthorized && pending_.attempt == 0 &&
        requests_.answer(reply.head)) {
        pending_.attempt = 1;
        sendPending();
        return;
    }
    Done done = std::move(pending_.done);
    pending_ = Pending();
    replyTimer_.cancel();
    done(reply);
}

void RtspExchange::close() {
    pending_ = Pending();
    replyTimer_.cancel();
}

}  // namespace onvifopen
