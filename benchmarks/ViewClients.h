// The two ways bench_view_receiver opens a recorder's views: through the
// adapter's exports (Kvex_LoginDevice, which activates the connection watch
// and the event subscription, Kvex_StartRealPlay) with the open OnvifSDK
// beneath, or through the open OnvifSDK's exports directly
// (ONVIF_SDK_Login, ONVIF_SDK_ActivateLogin, ONVIF_SDK_StartRealPlay). Each
// counts what its callbacks saw in the counters below; the callbacks run on
// the libraries' threads. The calls themselves come from the receiver's
// main thread, one at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace viewreceiver {

struct Seen {
    std::atomic<unsigned long long> frames{0}, bytes{0};
    std::atomic<unsigned long long> events{0};      // alarm changes (adapter) or event records (OnvifSDK)
    std::atomic<unsigned long long> lost{0}, back{0};  // connection notices
    std::atomic<unsigned long long> broken{0};       // stream exceptions (OnvifSDK: stream breaks)
};

Seen &seen();

// Per view (by the index open() was given): when its stream came back.
// A frame after a silence of at least kResumeGapMs is a resume; the first
// one after watchResumes() is kept. Sized once by prepareViews(), before
// any view opens.
constexpr int64_t kResumeGapMs = 300;
void prepareViews(size_t count);
void watchResumes();                   // forgets the resumes kept
int64_t resumedAtUs(size_t view);      // CLOCK_MONOTONIC microseconds, 0: not yet

class ViewClient {
public:
    virtual ~ViewClient() = default;
    virtual bool init() = 0;
    // A login with its connection watch and events on; 0 on failure.
    virtual int32_t login(const std::string &host, int port) = 0;
    // A view of one channel, its frames counted as view `index`; 0 on failure.
    virtual int32_t open(int32_t login, int channel, size_t index) = 0;
    virtual void stop(int32_t view) = 0;
    virtual void logout(int32_t login) = 0;
    virtual void uninit() = 0;
};

std::unique_ptr<ViewClient> adapterClient();
std::unique_ptr<ViewClient> sdkClient();

}  // namespace viewreceiver
