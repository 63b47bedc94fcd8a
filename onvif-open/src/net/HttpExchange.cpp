/*
 * Drives one SOAP POST as a chain of completion handlers, each holding a shared pointer that keeps
 * the exchange alive. begin checks the URL, arms the deadline and finds the endpoint; attempt
 * builds the message and connects; the write leads to reads that repeat until the reader has a
 * whole response or fails. onResponse then either goes back to attempt with credentials or
 * delivers the reply. Every way out passes through finish, and a generation number, raised by each
 * connect and by finish, makes handlers of an earlier connection do nothing.
 */
#include "net/HttpExchange.h"

#include <asio/connect.hpp>
#include <asio/write.hpp>
#include <algorithm>
#include <chrono>

#include "auth/DeviceAuth.h"
#include "net/ControlLoop.h"
#include "support/Limits.h"
#include "support/Settings.h"

namespace onvifopen {
namespace {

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

// Clamped at 0 once the deadline has passed; fractions are dropped, so 1.9 ms left counts as 1.
int remainingMs(const asio::steady_timer &deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.expiry() -
                                                                            std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

HttpExchange::HttpExchange(HttpRequest request, Done done)
    : request_(std::move(request)),
      done_(std::move(done)),
      socket_(controlLoop().context()),
      resolver_(controlLoop().context()),
      deadline_(controlLoop().context()),
      connectTimer_(controlLoop().context()) {}

std::shared_ptr<HttpExchange> HttpExchange::start(HttpRequest request, Done done) {
    auto exchange = std::make_shared<HttpExchange>(std::move(request), std::move(done));
    // begin needs shared_from_this, so it cannot run in the constructor. A bad URL ends the
    // exchange right here, which means done may run before start returns.
    exchange->guarded(0, [&exchange] { exchange->begin(); });
    return exchange;
}

template <typename Step>
void HttpExchange::guarded(unsigned generation, Step &&step) {
    // Cancelling a timer or closing a socket cannot call back a completion that is already queued,
    // so a late one is recognised and dropped here.
    if (over_ || generation != generation_)
        return;
    try {
        step();
    } catch (const std::exception &) {
        end(Failure::Stopped);  // no memory for the next step
    }
}

void HttpExchange::begin() {
    const QUrl &url = request_.url;
    // A URL without a port gets 80. The range check below keeps the later cast to unsigned short
    // from wrapping.
    const int port = url.port(80);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty() || port <= 0 ||
        port > 65535) {
        end(Failure::Url);
        return;
    }
    // Clearing auth switches off both the header sent up front and the answer to a 401; the flag
    // tells the caller why a 401 may come back.
    if (request_.auth != nullptr && !request_.auth->isOwnHost(url)) {
        reply_.credentialsWithheld = true;
        request_.auth = nullptr;
    }
    target_ = requestTargetOf(url);
    auto self = shared_from_this();
    // Set once and not renewed by later connects, so a retry gets what is left of the time. A zero
    // or negative time-out becomes 1 ms.
    deadline_.expires_after(std::chrono::milliseconds(std::max(1, request_.timeoutMs)));
    deadline_.async_wait([self](const asio::error_code &error) {
        // Tests over_ and not the generation, because this timer has to outlast a change of
        // connection.
        if (!error && !self->over_)
            self->end(Failure::Timeout);
    });
    const QByteArray authorization =
        request_.auth ? request_.auth->authorizationBefore("POST", target_) : QByteArray();
    asio::error_code error;
    // An address literal parses without error and skips the resolver.
    const asio::ip::address address = asio::ip::make_address(url.host().toStdString(), error);
    if (!error) {
        endpoint_ = asio::ip::tcp::endpoint(address, static_cast<unsigned short>(port));
        attempt(authorization);
        return;
    }
    // A name: resolved by Asio (on its resolver's thread, made on first use).
    const unsigned generation = generation_;
    resolver_.async_resolve(url.host().toStdString(), std::to_string(port),
                            [self, generation, authorization](const asio::error_code &e,
                                                              asio::ip::tcp::resolver::results_type results) {
                                self->guarded(generation, [&] {
                                    if (e || results.empty()) {
                                        self->end(Failure::Connect);
                                        return;
                                    }
                                    // The first result is the one used, and the endpoint is kept,
                                    // so a reconnect or a 401 retry needs no second lookup.
                                    self->endpoint_ = results.begin()->endpoint();
                                    self->attempt(authorization);
                                });
                            });
}

void HttpExchange::attempt(const QByteArray &authorization) {
    const QUrl &url = request_.url;
    // Held in a member because the asynchronous write reads from it after this returns, and
    // because reconnect sends the same bytes again.
    message_ = "POST " + target_ + " HTTP/1.1\r\nHost: " + url.host().toUtf8() + ":" +
               QByteArray::number(url.port(80)) + "\r\nContent-Type: " + request_.contentType +
               "\r\nContent-Length: " + QByteArray::number(request_.body.size()) + "\r\nConnection: close\r\n";
    if (!authorization.isEmpty())
        message_ += "Authorization: " + authorization + "\r\n";
    message_ += "\r\n" + request_.body;
    ++reply_.exchanges;
    // A fresh reader for each attempt, so nothing of a 401 response is left in front of the next
    // one.
    reader_ = std::make_unique<ResponseReader>(request_.limits);
    connect();
}

void HttpExchange::connect() {
    asio::error_code ignored;
    socket_.close(ignored);
    // Raised before the new handlers capture it; the aborted handlers of the socket just closed
    // still carry the old number.
    ++generation_;
    const unsigned generation = generation_;
    auto self = shared_from_this();
    connecting_ = true;
    // With a connect setting of 3000 ms and 1200 ms left on the deadline this gives 1200; with
    // nothing left it gives 1.
    const int connectMs = std::max(1, std::min(settings().connectMs.load(), remainingMs(deadline_)));
    connectTimer_.expires_after(std::chrono::milliseconds(connectMs));
    connectTimer_.async_wait([self, generation](const asio::error_code &error) {
        if (!error)
            self->guarded(generation, [&] { self->end(Failure::Connect); });
    });
    socket_.async_connect(endpoint_, [self, generation](const asio::error_code &error) {
        self->guarded(generation, [&] { self->onConnected(generation, error); });
    });
}

void HttpExchange::reconnect() {
    // Once connected, the request may already be on its way, so it is not sent twice. The name
    // lookup does not count as connecting either. The deadline and the exchange count stay as they
    // are.
    if (!over_ && connecting_)
        guarded(generation_, [this] { connect(); });
}

void HttpExchange::onConnected(unsigned generation, const asio::error_code &error) {
    connecting_ = false;
    connectTimer_.cancel();
    if (error) {
        end(Failure::Connect);
        return;
    }
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(message_.constData(), static_cast<size_t>(message_.size())),
                      [self, generation](const asio::error_code &e, size_t) {
                          self->guarded(generation, [&] {
                              if (e)
                                  self->end(Failure::Closed);
                              else
                                  self->read(generation);
                          });
                      });
}

void HttpExchange::read(unsigned generation) {
    // Straight into the reader's buffer, never past its room.
    QByteArray &buffer = reader_->buffer();
    const int before = buffer.size();
    const int want = std::min(reader_->room(), limits::kSoapReadBytes);
    if (want <= 0) {
        end(Failure::TooLarge);
        return;
    }
    // Grown for the read and cut back in onRead: with 1000 bytes held and 4096 wanted it becomes
    // 5096, and if 300 arrive it shrinks to 1300.
    buffer.resize(before + want);
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(buffer.data() + before, static_cast<size_t>(want)),
                            [self, generation, before](const asio::error_code &error, size_t bytes) {
                                self->guarded(generation, [&] { self->onRead(generation, error, bytes, before); });
                            });
}

void HttpExchange::onRead(unsigned generation, const asio::error_code &error, size_t bytes, int before) {
    reader_->buffer().resize(before + static_cast<int>(bytes));
    // Bytes that came with an end or an error are looked at first; then the
    // end decides (a body without a length ends with the connection).
    ResponseReader::State state =
        bytes > 0 || !error ? reader_->advance() : ResponseReader::State::NeedMore;
    // The reader decides whether the end of the connection completes the body or cuts it short.
    if (state == ResponseReader::State::NeedMore && error)
        state = reader_->closed();
    switch (state) {
    case ResponseReader::State::NeedMore:
        read(generation);
        return;
    case ResponseReader::State::Failed:
        end(reader_->failure() == Failure::None ? Failure::Closed : reader_->failure());
        return;
    case ResponseReader::State::Complete:
        onResponse();
        return;
    }
}

void HttpExchange::onResponse() {
    const MessageHead &head = reader_->head();
    // The count is 1 only for the first request, so a second 401 is delivered as the reply instead
    // of looping.
    if (head.status == 401 && request_.auth != nullptr && reply_.exchanges == 1) {
        const QByteArray retry =
            request_.auth->authorizationAfter401(head.headers, "POST", target_, request_.wsSecurity);
        if (!retry.isEmpty()) {
            // attempt replaces the reader that head refers to, so head must not be used after this
            // call.
            attempt(retry);
            return;
        }
    }
    HttpReply reply = std::move(reply_);
    // Any complete response counts as transported, a 401 or 500 included; judging the status is
    // left to the caller.
    reply.transported = true;
    reply.status = head.status;
    reply.body = reader_->takeBody();
    finish(std::move(reply));
}

void HttpExchange::cancel() { end(Failure::Stopped); }

void HttpExchange::end(Failure failure) {
    if (over_)
        return;
    HttpReply reply = std::move(reply_);
    reply.transported = false;
    reply.failure = failure;
    finish(std::move(reply));
}

void HttpExchange::finish(HttpReply &&reply) {
    if (over_)
        return;
    // Set before done runs, so a cancel() made from inside done returns without effect.
    over_ = true;
    connecting_ = false;
    ++generation_;
    asio::error_code ignored;
    socket_.close(ignored);
    resolver_.cancel();
    deadline_.cancel();
    connectTimer_.cancel();
    // Moved out of the member so that whatever the callback captured is released when this
    // returns, even if someone still holds the exchange.
    Done done = std::move(done_);
    if (done)
        done(std::move(reply));
}

}  // namespace onvifopen
