#include "rtsp/RtspConnector.h"

#include <string>

namespace onvifopen {

RtspConnector::RtspConnector(asio::io_context &loop) : resolver_(loop), timer_(loop) {}

void RtspConnector::connect(RtspSocket &socket, const QByteArray &host, uint16_t port, int timeoutMs, Done done) {
    socket_ = &socket;
    done_ = std::move(done);
    auto owner = owner_.lock();
    timer_.expires_after(std::chrono::milliseconds(timeoutMs));
    timer_.async_wait([this, owner](const asio::error_code &ec) {
        // The socket opens as its connect starts.
        if (!ec && done_ && !socket_->is_open())
            end(Failure::Connect, "connect time-out");
    });
    asio::error_code ec;
    const asio::ip::address address = asio::ip::make_address(host.toStdString(), ec);
    if (!ec) {
        connectTo(asio::ip::tcp::endpoint(address, port));
        return;
    }
    resolver_.async_resolve(host.toStdString(), std::to_string(port),
                            [this, owner](const asio::error_code &error,
                                          asio::ip::tcp::resolver::results_type results) {
                                if (!done_)
                                    return;
                                if (error || results.empty()) {
                                    end(Failure::Connect, "name not resolved");
                                    return;
                                }
                                connectTo(*results.begin());
                            });
}

void RtspConnector::connectTo(const asio::ip::tcp::endpoint &endpoint) {
    auto owner = owner_.lock();
    socket_->async_connect(endpoint, [this, owner](const asio::error_code &ec) {
        if (!done_)
            return;
        if (ec) {
            end(Failure::Connect, "no connection");
            return;
        }
        timer_.cancel();
        end(Failure::None, nullptr);
    });
}

void RtspConnector::end(Failure failure, const char *what) {
    Done done = std::move(done_);
    done_ = nullptr;
    done(failure, what);
}

void RtspConnector::cancel() {
    done_ = nullptr;
    resolver_.cancel();
    timer_.cancel();
}

}  // namespace onvifopen
