// Watches one logged-in device from the control loop (net/ControlLoop.h):
// every probe period a GetSystemDateAndTime without a token, an
// asynchronous exchange whose reply time-out is the period (at least
// limits::kWatchProbeMinMs). After the set number of failed probes in a row
// the connection handler gets (login, 0, port); the first answer after that
// gets (login, 1, port), and the device's exchanges still in their connect
// connect afresh. While lost the device is probed every
// limits::kWatchLostProbeMs with limits::kWatchLostReplyMs to answer. Handler calls go through the notifier (device/Notifier.h)
// behind the login's gate. Its state lives on the loop's thread; start()
// and stop() are called from any thread and return at once.
#ifndef ONVIF_OPEN_CONNECTION_WATCH_H
#define ONVIF_OPEN_CONNECTION_WATCH_H

#include <asio/steady_timer.hpp>
#include <atomic>
#include <cstdint>
#include <memory>

#include "device/Notifier.h"

namespace onvifopen {

class DeviceSession;
class HttpExchange;

constexpr uintptr_t kConnectionLost = 0;
constexpr uintptr_t kConnectionBack = 1;

class ConnectionWatch : public std::enable_shared_from_this<ConnectionWatch> {
public:
    ConnectionWatch(int32_t login, std::shared_ptr<DeviceSession> session, std::shared_ptr<Notifier::Gate> gate);

    // The first probe one period from now.
    void start();
    // Ends the wait or the probe in flight on the loop; no handler call is
    // queued after the loop sees it (the owner closes the gate for the
    // calls already queued).
    void stop();

private:
    void wait();   // loop thread: the next probe after the period
    void probe();  // loop thread
    void answered(bool answered);

    const int32_t login_;
    const std::shared_ptr<DeviceSession> session_;
    const std::shared_ptr<Notifier::Gate> gate_;
    std::atomic<bool> stopping_{false};
    // The loop's thread only:
    asio::steady_timer timer_;
    std::shared_ptr<HttpExchange> probe_;  // in flight, or null
    int failures_ = 0;
    bool lost_ = false;
};

}  // namespace onvifopen

#endif
