#include "discovery/SearchSession.h"

#include <QSet>
#include <QUuid>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>
#include <algorithm>
#include <memory>

#include "discovery/Probe.h"
#include "support/Limits.h"
#include "support/Trace.h"

namespace onvifopen {
namespace {

// One route's socket: bound, its Probe sent, one receive in flight into a
// buffer of its own (receives of two sockets may both complete before
// either handler runs).
struct Listener {
    Listener(asio::io_context &io, const std::string &name) : socket(io), label(name) {}
    asio::ip::udp::socket socket;
    asio::ip::udp::endpoint sender;
    std::vector<char> buffer;
    std::string label;
};

// The state of one search. Every member is used on the caller's thread
// only: run() runs the io_context there, and the handlers with it.
class SearchSession {
public:
    SearchSession(ONVIF_SDK_DeviceInfo *records, int32_t maxRecords, SearchClock::time_point deadline)
        : records_(records), maxRecords_(maxRecords), deadline_(deadline),
          messageId_(QStringLiteral("uuid:") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
          messageIdBytes_(messageId_.toUtf8()), probe_(probeMessage(messageId_)) {}

    // Binds a socket on the route's source and sends the Probe: false when
    // either fails (the socket is then not kept).
    bool open(const ProbeRoute &route);
    // Receives until the deadline, then closes every socket. The records written.
    int32_t run();
    const SearchTally &tally() const { return tally_; }

private:
    enum class Phase { Listening, Over };

    void receive(Listener &listener);
    void received(Listener &listener, const asio::error_code &ec, size_t size);
    void take(const char *data, size_t size);

    ONVIF_SDK_DeviceInfo *records_;
    const int32_t maxRecords_;
    const SearchClock::time_point deadline_;
    const QString messageId_;
    const QByteArray messageIdBytes_;
    const QByteArray probe_;
    asio::io_context io_{1};
    std::vector<std::unique_ptr<Listener>> listeners_;
    Phase phase_ = Phase::Listening;
    QSet<QString> endpoints_;  // endpoint references recorded
    int32_t found_ = 0;
    SearchTally tally_;
};

bool SearchSession::open(const ProbeRoute &route) {
    const asio::ip::address_v4 source(route.source);
    const std::string from = source.to_string();
    auto listener = std::make_unique<Listener>(io_, route.label);
    asio::ip::udp::socket &socket = listener->socket;
    asio::error_code ec;
    socket.open(asio::ip::udp::v4(), ec);
    if (!ec)
        socket.bind(asio::ip::udp::endpoint(source, 0), ec);
    if (ec) {
        trace("search: cannot bind %s", from.c_str());
        return false;
    }
    if (route.multicast)
        socket.set_option(asio::ip::multicast::outbound_interface(source), ec);
    const asio::ip::udp::endpoint to(asio::ip::address_v4(route.destination), route.port);
    const size_t sent =
        ec ? 0 : socket.send_to(asio::buffer(probe_.constData(), static_cast<size_t>(probe_.size())), to, 0, ec);
    if (ec || sent != static_cast<size_t>(probe_.size())) {
        trace("search: no probe from %s (%s)", route.label.c_str(), from.c_str());
        return false;
    }
    trace("search: probe from %s (%s)", route.label.c_str(), from.c_str());
    ++tally_.probes;
    listener->buffer.resize(limits::kSearchDatagramBytes);
    listeners_.push_back(std::move(listener));
    return true;
}

int32_t SearchSession::run() {
    // The guard keeps the loop waiting until the deadline when no receive
    // is in flight.
    auto guard = asio::make_work_guard(io_);
    for (auto &listener : listeners_)
        receive(*listener);
    while (phase_ == Phase::Listening && io_.run_one_until(deadline_) > 0) {
    }
    phase_ = Phase::Over;
    asio::error_code ignored;
    for (auto &listener : listeners_)
        listener->socket.close(ignored);
    guard.reset();
    // The aborted receives complete here (their handlers return at once).
    io_.restart();
    io_.poll();
    return found_;
}

void SearchSession::receive(Listener &listener) {
    listener.socket.async_receive_from(
        asio::buffer(listener.buffer), listener.sender,
        [this, &listener](const asio::error_code &ec, size_t size) { received(listener, ec, size); });
}

void SearchSession::received(Listener &listener, const asio::error_code &ec, size_t size) {
    if (phase_ == Phase::Over || ec == asio::error::operation_aborted)
        return;
    if (SearchClock::now() >= deadline_) {
        phase_ = Phase::Over;  // nothing more is read: the loop returns
        return;
    }
    if (ec)
        ++tally_.receiveErrors;
    else
        take(listener.buffer.data(), size);
    receive(listener);
}

void SearchSession::take(const char *data, size_t size) {
    ++tally_.datagrams;
    tally_.bytes += static_cast<int64_t>(size);
    if (!mayAnswerProbe(data, size, messageIdBytes_)) {
        ++tally_.notAnswers;
        return;
    }
    if (tally_.parsed >= limits::kSearchAnswers ||
        tally_.parsedBytes + static_cast<int64_t>(size) > limits::kSearchAnswerBytes) {
        ++tally_.overCap;
        return;
    }
    ++tally_.parsed;
    tally_.parsedBytes += static_cast<int64_t>(size);
    std::vector<ProbeMatch> matches;
    if (!parseProbeMatches(QByteArray::fromRawData(data, static_cast<int>(size)), messageId_, &matches))
        return;
    for (const ProbeMatch &m : matches) {
        if (endpoints_.contains(m.endpoint) || found_ >= maxRecords_)
            continue;
        if (records_ != nullptr && deviceRecordOf(m, &records_[found_])) {
            endpoints_.insert(m.endpoint);
            trace("search: %s at %s:%d", qPrintable(m.endpoint), records_[found_].firstText,
                  records_[found_].numericValue);
            ++found_;
        }
    }
}

}  // namespace

int32_t runSearch(const std::vector<ProbeRoute> &routes, ONVIF_SDK_DeviceInfo *records, int32_t maxRecords,
                  SearchClock::time_point deadline, SearchTally *tally) {
    SearchSession session(records, maxRecords, deadline);
    std::vector<std::string> probed;  // labels whose Probe went out: one an interface
    for (const ProbeRoute &route : routes) {
        if (std::find(probed.begin(), probed.end(), route.label) != probed.end())
            continue;
        if (session.open(route))
            probed.push_back(route.label);
    }
    const int32_t found = probed.empty() ? -1 : session.run();
    if (tally != nullptr)
        *tally = session.tally();
    return found;
}

}  // namespace onvifopen
