// A small ONVIF device for tests: device, media and PTZ services at
// /onvif/device_service on a FakeServer, WS-UsernameToken digest enforced
// (except for GetSystemDateAndTime), a clock that SetSystemDateAndTime
// sets, and a record of every operation it was asked for.
#ifndef ONVIF_OPEN_TEST_FAKE_DEVICE_H
#define ONVIF_OPEN_TEST_FAKE_DEVICE_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeServer.h"

class FakeDevice {
public:
    enum class Mode { Normal, NotXml, Fault, Silent, Oversized, Truncated, ServicesOnly };
    explicit FakeDevice(std::string password = "secret");
    uint16_t port() const { return server_->port(); }
    void setMode(Mode mode);
    void setStreamUri(const std::string &uri);
    // Operations asked for, in order, and the bodies sent with them.
    std::vector<std::string> operations();
    std::string lastBody(const std::string &operation);
    // Requests answered in a mode other than Normal.
    int badAnswers();

private:
    void serve(int fd);
    std::string answer(const std::string &operation, const std::string &body, bool authorised);

    std::mutex mutex_;  // guards every member below except server_
    std::string password_;
    Mode mode_ = Mode::Normal;
    std::string streamUri_ = "rtsp://127.0.0.1:1/none";
    std::vector<std::pair<std::string, std::string>> seen_;
    int badAnswers_ = 0;
    std::unique_ptr<FakeServer> server_;
};

#endif
