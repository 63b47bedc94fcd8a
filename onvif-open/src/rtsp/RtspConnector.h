// Connects a stream's socket to its RTSP server: a host that is an address
// is connected to at once, a name is resolved first (its first address).
// The time-out covers the resolving: once the connect is under way, the
// caller's own deadline bounds it.
//
// Lives on one stream loop: every member is used on that loop's thread
// only. Each pending operation holds its owner (given by attach()) until
// its handler ran. done is called once, unless cancel() came first.
#ifndef ONVIF_OPEN_RTSP_CONNECTOR_H
#define ONVIF_OPEN_RTSP_CONNECTOR_H

#include <QByteArray>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <memory>

#include "rtsp/RtspConnection.h"
#include "support/Failure.h"

namespace onvifopen {

class RtspConnector {
public:
    // Failure::None once connected, else Failure::Connect and what failed.
    using Done = std::function<void(Failure failure, const char *what)>;

    explicit RtspConnector(asio::io_context &loop);
    RtspConnector(const RtspConnector &) = delete;
    RtspConnector &operator=(const RtspConnector &) = delete;

    void attach(std::weak_ptr<void> owner) { owner_ = std::move(owner); }
    // socket stays the caller's; it must outlive the connect.
    void connect(RtspSocket &socket, const QByteArray &host, uint16_t port, int timeoutMs, Done done);
    // done will not be called; resolving and the time-out end (closing the
    // socket ends a connect under way).
    void cancel();

private:
    void connectTo(const asio::ip::tcp::endpoint &endpoint);
    void end(Failure failure, const char *what);

    asio::ip::tcp::resolver resolver_;
    asio::steady_timer timer_;
    std::weak_ptr<void> owner_;
    RtspSocket *socket_ = nullptr;
    Done done_;  // set while connecting
};

}  // namespace onvifopen

#endif
