// A WS-Discovery peer for the search tests that answers a Probe and then
// floods the prober. On a thread of its own it waits (at most 5 s) for one
// Probe, sends a genuine ProbeMatches datagram for each camera it was given,
// twice (RelatesTo the Probe's MessageID), and then sends datagrams of its
// flood's kind to the Probe's source as fast as it can, until stop() or
// until floodMs have passed. Its socket is either on 127.0.0.1 at a port of
// the system's choice (a search sends its Probe there by unicast), or on
// the discovery group and port, joined on 127.0.0.1 (only inside a network
// namespace whose loopback carries multicast).
#ifndef ONVIF_OPEN_ANSWER_FLOOD_H
#define ONVIF_OPEN_ANSWER_FLOOD_H

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace testflood {

// A ProbeMatches answer in the addressing namespace given (WS-Discovery's
// own by default), and one ProbeMatch element of it.
QByteArray probeMatches(const QByteArray &relatesTo, const QByteArray &matches,
                        const char *addressing = "http://schemas.xmlsoap.org/ws/2004/08/addressing");
QByteArray probeMatch(const QByteArray &endpoint, const QByteArray &scopes, const QByteArray &xaddrs);

enum class Flood {
    Junk,         // 1,400 bytes that are not XML
    OtherSearch,  // well-formed answers relating to another Probe
    OurAnswers,   // small answers to our Probe, a new device each
    Large,        // answers to our Probe of about 60 KiB each
};
const char *floodName(Flood kind);

// How much longer than its time a search may take in a test, from the call
// to its return: 100 ms, 400 ms in a sanitizer build; KVEX_SEARCH_MARGIN_MS
// in the environment sets another.
int searchMarginMs();

struct Camera {
    std::string address, name;
    int port;
};

class AnswerFlood {
public:
    enum class Socket { Loopback, DiscoveryGroup };
    AnswerFlood(Flood kind, std::vector<Camera> cameras, Socket where, int floodMs);
    ~AnswerFlood();
    AnswerFlood(const AnswerFlood &) = delete;
    AnswerFlood &operator=(const AnswerFlood &) = delete;

    bool ready() const { return port_ != 0; }  // the socket is bound
    uint16_t port() const { return port_; }
    void stop();                               // ends the flood and joins the thread
    bool probed() const { return probed_; }    // a Probe came
    int64_t sent() const { return sent_; }     // flood datagrams sent

private:
    void run();
    struct Peer;
    std::unique_ptr<Peer> peer_;  // the socket; only the thread uses it once started
    Flood kind_;
    std::vector<Camera> cameras_;
    int floodMs_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> probed_{false};
    std::atomic<int64_t> sent_{0};
    std::thread thread_;
};

}  // namespace testflood

#endif
