// Watches one logged-in device from a thread of its own: every probe period
// a GetSystemDateAndTime without a token. After the set number of failed
// probes in a row the connection handler gets (login, 0, port); the first
// answer after that gets (login, 1, port). stop() wakes and joins the thread:
// when it returns no handler call of this watch runs or will start.
#ifndef ONVIF_OPEN_CONNECTION_WATCH_H
#define ONVIF_OPEN_CONNECTION_WATCH_H

#include <QUrl>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <QtGlobal>
QT_BEGIN_NAMESPACE
class QThread;
QT_END_NAMESPACE

namespace onvifopen {

class DeviceAuth;

constexpr uintptr_t kConnectionLost = 0;
constexpr uintptr_t kConnectionBack = 1;

class ConnectionWatch {
public:
    // auth: the login's, for a device that wants HTTP authentication even
    // for its clock.
    ConnectionWatch(int32_t login, const QUrl &deviceUrl, quint16 port, std::shared_ptr<DeviceAuth> auth);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch &) = delete;
    ConnectionWatch &operator=(const ConnectionWatch &) = delete;

    void start();
    // From the watch's own thread (a handler that logs out) it only asks
    // the thread to end; onOwnThread() tells, and the owner must then call
    // stop() again from another thread before destroying the watch.
    void stop();
    bool onOwnThread() const;

private:
    void run();

    const int32_t login_;
    const QUrl deviceUrl_;
    const quint16 port_;
    const std::shared_ptr<DeviceAuth> auth_;
    std::unique_ptr<QThread> thread_;
    std::mutex mutex_;             // guards stopping_
    std::condition_variable wake_; // stop(): the sleeping probe loop re-checks
    bool stopping_ = false;
};

}  // namespace onvifopen

#endif
