// A small ONVIF device for tests: device, media and PTZ services at
// /onvif/device_service on a FakeServer, WS-UsernameToken digest enforced
// (except for GetSystemDateAndTime), a clock that SetSystemDateAndTime
// sets, and a record of every operation it was asked for. In mode
// HttpDigest every request also needs HTTP Digest (MD5, qop auth, the
// nonce the device gives; a nonce count it saw before is refused).
// With events on (setEvents) it also has an events service at the same
// address: CreatePullPointSubscription, PullMessages, Renew and
// Unsubscribe, answered as the test scripts them; the Nth subscription
// created is at /onvif/subscription/N.
#ifndef ONVIF_OPEN_TEST_FAKE_DEVICE_H
#define ONVIF_OPEN_TEST_FAKE_DEVICE_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeServer.h"

class FakeDevice {
public:
    enum class Mode { Normal, NotXml, Fault, Silent, Oversized, Truncated, ServicesOnly, HttpDigest, ClockFault };
    explicit FakeDevice(std::string password = "secret", const char *address = "127.0.0.1");
    uint16_t port() const { return server_->port(); }
    // Gone from the network (connects get no answer), and back.
    void setAway(bool away) { server_->setAway(away); }
    void setMode(Mode mode);
    void setStreamUri(const std::string &uri);
    // The media service address GetCapabilities gives (default: its own).
    void setMediaAddress(const std::string &url);
    // A new nonce: requests with the old one get a 401 with stale=true.
    void renewNonce();
    // The Authorization header of each request, in order ("" for none).
    std::vector<std::string> authorizations();
    int unauthorized();  // 401 replies sent
    // Operations asked for, in order, and the bodies sent with them.
    std::vector<std::string> operations();
    std::string lastBody(const std::string &operation);
    // Every request in order: its operation, the path it was posted to,
    // and its SOAP envelope.
    struct Request {
        std::string operation, path, body;
    };
    std::vector<Request> requests();
    // Requests answered in a mode other than Normal.
    int badAnswers();
    // Forgets the operations seen so far.
    void clear();
    // How often an operation was asked for.
    int count(const std::string &operation);

    // The events service (off by default: GetCapabilities names none).
    struct Events {
        int pullDelayMs = 0;     // PullMessages answered after this long (at most its Timeout is not read)
        int messages = 0;        // motion messages in each PullMessages answer
        std::string termination = "2024-02-29T10:21:30Z";  // TerminationTime in every answer
        bool renewFails = false; // Renew answered with a fault
    };
    void setEvents(const Events &events);
    // Requests for these operations get no answer at all (the connection
    // is held open for up to 10 s, or until the server ends); empty: none.
    void setHang(const std::vector<std::string> &operations);

private:
    void serve(int fd);
    std::string answer(const std::string &operation, const std::string &body, bool authorised);
    // HttpDigest mode: the 401 to send, or empty when the request passes.
    std::string httpDigestRefusal(const std::string &authorization);

    const std::string address_;
    std::mutex mutex_;  // guards every member below except server_
    std::string password_;
    Mode mode_ = Mode::Normal;
    std::string streamUri_ = "rtsp://127.0.0.1:1/none";
    std::string mediaAddress_;
    std::string nonce_ = "nonce-1";
    std::vector<std::string> authorizations_;
    std::vector<std::string> nonceCounts_;  // nc values seen with nonce_
    int unauthorized_ = 0;
    std::vector<Request> seen_;
    int subscriptions_ = 0;  // created so far
    int badAnswers_ = 0;
    bool eventsOn_ = false;
    Events events_;
    std::vector<std::string> hang_;
    std::unique_ptr<FakeServer> server_;
};

#endif
