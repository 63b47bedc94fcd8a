#include "AnswerFlood.h"

#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstdlib>

#include "soap/XmlTree.h"

namespace testflood {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESTFLOOD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESTFLOOD_SANITIZED 1
#endif
#endif
#ifndef TESTFLOOD_SANITIZED
#define TESTFLOOD_SANITIZED 0
#endif
constexpr bool kSanitized = TESTFLOOD_SANITIZED != 0;

using Clock = std::chrono::steady_clock;
constexpr int kProbeWaitMs = 5000;
constexpr int kLargePaddingBytes = 60 * 1024;

QByteArray cameraMatch(const Camera &c) {
    const QByteArray host = QByteArray::fromStdString(c.address);
    return probeMatch("urn:uuid:genuine-" + host + ":" + QByteArray::number(c.port),
                      "onvif://www.onvif.org/name/" + QByteArray::fromStdString(c.name),
                      "http://" + host + ":" + QByteArray::number(c.port) + "/onvif/device_service");
}

// The n-th datagram of a flood answering the Probe of messageId.
QByteArray floodDatagram(Flood kind, const QByteArray &messageId, int64_t n) {
    switch (kind) {
    case Flood::Junk:
        return QByteArray(1400, 'x');
    case Flood::OtherSearch:
        return probeMatches("uuid:another-search",
                            probeMatch("urn:uuid:other-" + QByteArray::number(static_cast<qlonglong>(n)), "",
                                       "http://127.0.0.9/onvif/device_service"));
    case Flood::OurAnswers:
        return probeMatches(messageId,
                            probeMatch("urn:uuid:flood-" + QByteArray::number(static_cast<qlonglong>(n)),
                                       "onvif://www.onvif.org/name/Flood", "http://127.0.0.9/onvif/device_service"));
    case Flood::Large:
        return probeMatches(messageId,
                            probeMatch("urn:uuid:large-" + QByteArray::number(static_cast<qlonglong>(n)),
                                       "onvif://www.onvif.org/name/" + QByteArray(kLargePaddingBytes, 'L'),
                                       "http://127.0.0.9/onvif/device_service"));
    }
    return QByteArray();
}

}  // namespace

QByteArray probeMatches(const QByteArray &relatesTo, const QByteArray &matches, const char *addressing) {
    return QByteArray("<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
                      "xmlns:w=\"") +
           addressing + "\" xmlns:dd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><e:Header><w:RelatesTo>" +
           relatesTo + "</w:RelatesTo></e:Header><e:Body><dd:ProbeMatches>" + matches +
           "</dd:ProbeMatches></e:Body></e:Envelope>";
}

QByteArray probeMatch(const QByteArray &endpoint, const QByteArray &scopes, const QByteArray &xaddrs) {
    return "<dd:ProbeMatch><w:EndpointReference><w:Address>" + endpoint +
           "</w:Address></w:EndpointReference><dd:Types>dn:NetworkVideoTransmitter</dd:Types><dd:Scopes>" + scopes +
           "</dd:Scopes><dd:XAddrs>" + xaddrs + "</dd:XAddrs></dd:ProbeMatch>";
}

int searchMarginMs() {
    if (const char *given = std::getenv("KVEX_SEARCH_MARGIN_MS"))
        return std::atoi(given);
    return kSanitized ? 400 : 100;
}

const char *floodName(Flood kind) {
    switch (kind) {
    case Flood::Junk:
        return "junk";
    case Flood::OtherSearch:
        return "answers to another search";
    case Flood::OurAnswers:
        return "small answers to our probe, a new device each";
    case Flood::Large:
        return "large answers to our probe";
    }
    return "?";
}

struct AnswerFlood::Peer {
    asio::io_context io;
    asio::ip::udp::socket socket{io};
};

AnswerFlood::AnswerFlood(Flood kind, std::vector<Camera> cameras, Socket where, int floodMs)
    : peer_(std::make_unique<Peer>()), kind_(kind), cameras_(std::move(cameras)), floodMs_(floodMs) {
    asio::error_code ec;
    asio::ip::udp::socket &s = peer_->socket;
    s.open(asio::ip::udp::v4(), ec);
    const auto loopback = asio::ip::make_address_v4("127.0.0.1");
    if (where == Socket::Loopback) {
        s.bind({loopback, 0}, ec);
    } else {
        const auto group = asio::ip::make_address_v4("239.255.255.250");
        s.set_option(asio::socket_base::reuse_address(true), ec);
        s.bind({group, 3702}, ec);
        if (!ec)
            s.set_option(asio::ip::multicast::join_group(group, loopback), ec);
    }
    if (!ec)
        s.non_blocking(true, ec);
    if (ec)
        return;
    port_ = s.local_endpoint(ec).port();
    if (ec) {
        port_ = 0;
        return;
    }
    thread_ = std::thread([this] { run(); });
}

AnswerFlood::~AnswerFlood() { stop(); }

void AnswerFlood::stop() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
}

void AnswerFlood::run() {
    asio::ip::udp::socket &s = peer_->socket;
    std::vector<char> buffer(64 * 1024);
    asio::ip::udp::endpoint prober;
    QByteArray messageId;
    const auto waitEnd = Clock::now() + std::chrono::milliseconds(kProbeWaitMs);
    while (!stopping_ && Clock::now() < waitEnd) {
        asio::error_code ec;
        const size_t n = s.receive_from(asio::buffer(buffer), prober, 0, ec);
        if (ec) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const auto probe = onvifopen::parseXml(QByteArray(buffer.data(), static_cast<int>(n)));
        if (probe == nullptr)
            continue;
        messageId = probe->textAt(QStringLiteral("s:Header/wsa04:MessageID")).toUtf8();
        if (!messageId.isEmpty())
            break;
    }
    if (messageId.isEmpty())
        return;
    probed_ = true;
    asio::error_code ec;
    // Each genuine answer twice, as SOAP over UDP repeats unicast messages.
    for (const Camera &c : cameras_) {
        const QByteArray answer = probeMatches(messageId, cameraMatch(c));
        for (int i = 0; i < 2; ++i)
            s.send_to(asio::buffer(answer.constData(), static_cast<size_t>(answer.size())), prober, 0, ec);
    }
    const auto floodEnd = Clock::now() + std::chrono::milliseconds(floodMs_);
    const bool same = kind_ == Flood::Junk;
    QByteArray datagram = floodDatagram(kind_, messageId, 0);
    for (int64_t n = 0; !stopping_; ++n) {
        if ((n & 63) == 0 && Clock::now() >= floodEnd)
            break;
        if (!same)
            datagram = floodDatagram(kind_, messageId, n);
        s.send_to(asio::buffer(datagram.constData(), static_cast<size_t>(datagram.size())), prober, 0, ec);
        if (!ec)
            ++sent_;
    }
}

}  // namespace testflood
