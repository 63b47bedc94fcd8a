// One HTTP/1.1 POST for SOAP on the control loop (net/ControlLoop.h), one
// connection per request (Connection: close). Every step is asynchronous;
// the deadlines are loop timers: the connect ends at the connect time-out
// (settings().connectMs, within the exchange's), the whole exchange, from
// the connect to the last body byte and any retry, at its own. With a
// login's DeviceAuth and a URL on the login's own host a kept Digest
// challenge is answered up front, and a 401 gets one retry (on a new
// connection) with the challenge DeviceAuth chooses; a URL on another host
// gets no Authorization at all. The response is read by ResponseReader
// within its limits. Every member function runs on the loop's thread, and
// done runs there, exactly once, also after cancel().
#ifndef ONVIF_OPEN_HTTP_EXCHANGE_H
#define ONVIF_OPEN_HTTP_EXCHANGE_H

#include <QByteArray>
#include <QUrl>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <memory>

#include "net/ResponseReader.h"
#include "support/Failure.h"

namespace onvifopen {

class DeviceAuth;

struct HttpRequest {
    QUrl url;
    QByteArray body;
    QByteArray contentType;
    int timeoutMs = 0;
    DeviceAuth *auth = nullptr;            // may be null; kept alive by authKeeper or by the waiting caller
    std::shared_ptr<DeviceAuth> authKeeper;
    bool wsSecurity = false;               // the body carries a WS-Security token (no Basic then)
    HttpLimits limits;
};

struct HttpReply {
    bool transported = false;  // a whole response came back
    Failure failure = Failure::None;  // when not: why
    int status = 0;
    QByteArray body;
    int exchanges = 0;                 // requests sent (2 after a 401 answered)
    bool credentialsWithheld = false;  // auth given, but the URL is another host
};

class HttpExchange : public std::enable_shared_from_this<HttpExchange> {
public:
    using Done = std::function<void(HttpReply &&)>;
    // Starts the exchange; the loop keeps it until done has run.
    static std::shared_ptr<HttpExchange> start(HttpRequest request, Done done);
    // Ends it now with Failure::Stopped (done runs before this returns).
    void cancel();
    // A connect still under way is given up for a fresh one (the device is
    // back, and a SYN sent while it was away waits out its retransmission).
    void reconnect();
    bool connecting() const { return connecting_; }

    HttpExchange(HttpRequest request, Done done);  // for start() only

private:
    void begin();
    void attempt(const QByteArray &authorization);
    void connect();
    void onConnected(unsigned generation, const asio::error_code &error);
    void read(unsigned generation);
    void onRead(unsigned generation, const asio::error_code &error, size_t bytes, int before);
    void onResponse();
    void end(Failure failure);
    void finish(HttpReply &&reply);
    // Runs step unless a newer attempt replaced the one it belongs to or the
    // exchange is over; an exception out of it ends the exchange.
    template <typename Step>
    void guarded(unsigned generation, Step &&step);

    HttpRequest request_;
    Done done_;
    QByteArray target_;      // the request target (path and query)
    QByteArray message_;     // the request being sent
    asio::ip::tcp::socket socket_;
    asio::ip::tcp::resolver resolver_;
    asio::ip::tcp::endpoint endpoint_;
    asio::steady_timer deadline_;
    asio::steady_timer connectTimer_;
    std::unique_ptr<ResponseReader> reader_;
    unsigned generation_ = 0;  // of the connection in use; older completions are ignored
    bool connecting_ = false;
    bool over_ = false;
    HttpReply reply_;
};

}  // namespace onvifopen

#endif
