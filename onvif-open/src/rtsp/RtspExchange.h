// Requests and their replies on one RTSP connection: one request waits at
// a time, its reply is the first final reply (2xx and up) with its CSeq.
// A 401 whose challenge we can answer gets the request once more with
// credentials (RtspRequests keeps the challenge for every later request).
// Interim replies (1xx) and unrelated ones that come while the request
// waits count against limits::kRtspInterimBytes, past which it fails;
// each request has its own reply time-out.
//
// Lives on one stream loop: every member is used on that loop's thread
// only. The reply timer holds its owner (given by attach()) until its
// handler ran.
#ifndef ONVIF_OPEN_RTSP_EXCHANGE_H
#define ONVIF_OPEN_RTSP_EXCHANGE_H

#include <QByteArray>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <memory>

#include "net/MessageHead.h"
#include "rtsp/Framing.h"
#include "rtsp/RtspConnection.h"
#include "rtsp/RtspRequest.h"
#include "support/Failure.h"

namespace onvifopen {

// RFC 2326 7.1.1: the challenge of a server that wants credentials.
constexpr int kStatusUnauthorized = 401;

class RtspExchange {
public:
    struct Reply {
        Failure failure = Failure::None;  // Timeout, TooLarge; None with a head
        MessageHead head;
        QByteArray body;
    };
    using Done = std::function<void(const Reply &)>;

    RtspExchange(asio::io_context &loop, RtspConnection &connection);
    RtspExchange(const RtspExchange &) = delete;
    RtspExchange &operator=(const RtspExchange &) = delete;

    void attach(std::weak_ptr<void> owner) { owner_ = std::move(owner); }
    // The server's host (for the trace) and the credentials to answer
    // challenges with; before the first request.
    void open(const QByteArray &host, const QByteArray &user, const QByteArray &password);
    // The Session header of every later request.
    void setSession(const QByteArray &id) { requests_.setSession(id); }

    // Sends a request; done is called once with its reply, or with the
    // failure that ended the wait (not after close()). A request still
    // waiting is forgotten.
    void request(const QByteArray &method, const QByteArray &url, const QByteArray &extra, int timeoutMs,
                 Done done);
    // Sends a request whose reply nobody waits for (a keep-alive): it
    // comes to take() like any other message.
    void send(const QByteArray &method, const QByteArray &url);
    // A message from the connection: true when it was the waiting request's
    // reply or ended its wait (done was called). Requests of the server's
    // own (no status) are left alone.
    bool take(const RtspItem &item);
    // Takes a 401's challenge for the next requests; false when there is
    // nothing we can answer.
    bool answer(const MessageHead &unauthorized) { return requests_.answer(unauthorized); }
    // Forgets the waiting request; done will not be called.
    void close();

private:
    struct Pending {
        bool active = false;
        int cseq = 0;
        QByteArray method, url, extra;
        int attempt = 0;
        int interimBytes = 0;  // 1xx and unrelated replies read while waiting
        int timeoutMs = 0;
        Done done;
    };
    void sendPending();
    void complete(Reply reply);

    RtspConnection &connection_;
    asio::steady_timer replyTimer_;
    std::weak_ptr<void> owner_;
    QByteArray host_;
    RtspRequests requests_;
    Pending pending_;
};

}  // namespace onvifopen

#endif
