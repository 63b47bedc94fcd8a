// What the demo knows about its cameras and live views while it runs.
//
// Threads. The main thread creates every Camera and View before the first
// login and keeps them (at stable addresses) until after Kvex_UnInitSDK.
// The library's threads update them from the callbacks: View counters from
// the stream callback (which the library runs under its live-view lock, one
// delivery at a time), Camera alarm and connection state from the message
// callbacks. The main thread reads them for the status display. Everything
// shared is atomic or guarded by the mutex named beside it.
#ifndef KVEX_DEMO_DEMO_STATE_H
#define KVEX_DEMO_DEMO_STATE_H

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OnvifSdkInfo.h"

namespace demo {

using Clock = std::chrono::steady_clock;

// The demo's one clock: milliseconds since startClock(), which main calls
// just before Kvex_InitSDK. With the stand-in that is the virtual network's
// power-on, so its reboot_at_ms and the demo's times count from the same
// moment. Any thread.
void startClock();
int64_t msSinceStart();
// The steady clock's reading at startClock(), in nanoseconds (on Linux
// CLOCK_MONOTONIC, which other programs on the host can read too).
int64_t clockEpochNs();

// How a view's deliveries look, decided by its first one: the stand-in's
// frames (an OnvifStandInFrame header, so sequence, stream, clock and PTZ
// can be read) or anything else (a real camera's payload: bytes, frames and
// rates only).
enum class FrameFormat : int { Unknown = 0, StandIn = 1, Raw = 2 };

constexpr int kAlarmChannels = 32;
// A view without a frame for this long is silent (the status shows it
// stalled); its next frame ends the silence.
constexpr int64_t kSilenceMs = 1000;
constexpr int kAlarmCodes = 6;  // alarm codes 0 to 5

struct Camera;

struct View {
    Camera *camera = nullptr;
    int32_t channel = 0;
    int32_t playHandle = 0;
    int number = 0;  // 1, 2, ... in the order opened

    // Written by the stream callback only.
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> gaps{0};        // frames missing from a stream's sequence
    std::atomic<uint64_t> reconnects{0};  // the stream changed under the same view
    std::atomic<uint64_t> badFrames{0};   // stand-in view: a delivery without a valid header
    std::atomic<int> format{static_cast<int>(FrameFormat::Unknown)};
    std::atomic<int64_t> lastFrameMs{-1};
    // The first frame after a connection-back notice of its camera: when it
    // came, and the notice's time (Camera::backAtMs) it followed. Written
    // in that order; read the other way round.
    std::atomic<int64_t> resumedAtMs{-1};
    std::atomic<int64_t> resumedAfterBackMs{-1};
    std::atomic<uint32_t> streamId{0};
    std::atomic<uint32_t> lastSequence{0};

    // Silences of at least kSilenceMs: the last frame before, the first
    // after (the demo's clock). Appended by the stream callback, read by
    // the main thread.
    struct Silence {
        int64_t fromMs;
        int64_t toMs;
    };
    mutable std::mutex silenceMutex;  // guards silences
    std::vector<Silence> silences;
    std::vector<Silence> silencesCopy() const;

    std::atomic<bool> stopped{false};  // set once Kvex_StopRealPlay has returned
    std::atomic<uint64_t> lateCallbacks{0};

    // Main thread only: the counts of recent refreshes, for rates over a
    // few seconds.
    struct Sample {
        int64_t ms;
        uint64_t frames;
        uint64_t bytes;
    };
    std::deque<Sample> samples;
    double shownFps = 0;
    double shownKbits = 0;
};

struct Camera {
    int number = 0;  // 1, 2, ... in the order of the demo's camera list
    std::string address;
    int32_t port = 80;
    std::string name;
    std::string user;
    std::string password;
    std::atomic<int32_t> login{0};
    bool loginTried = false;  // main thread only
    // Main thread only: how the operator named it ("--login", "--cameras"),
    // or "" for a camera used because the search found it.
    std::string namedBy;

    // Seen in its frames (any view of it): the camera's clock minus the
    // host's, and the PTZ position.
    std::atomic<int64_t> clockOffsetUs{0};
    std::atomic<bool> clockSeen{false};
    std::atomic<int32_t> panCenti{0}, tiltCenti{0}, zoomCenti{100};

    std::mutex alarmMutex;  // guards alarms, raised, cleared
    std::array<std::array<uint8_t, kAlarmChannels>, kAlarmCodes> alarms{};
    uint64_t raised = 0;
    uint64_t cleared = 0;

    std::atomic<int64_t> downAtMs{-1};  // last connection-lost notice
    std::atomic<int64_t> backAtMs{-1};  // last connection-back notice
    std::atomic<uint64_t> outages{0};
};

// Lines the callbacks want printed, stamped with msSinceStart() when
// posted; the main thread prints them.
struct Message {
    int64_t ms;
    std::string line;
};
class MessageQueue {
public:
    // Stamped with `ms` (the demo's clock), or with now when it is -1.
    void post(std::string line, int64_t ms = -1);
    std::deque<Message> take();

private:
    std::mutex mutex_;  // guards lines_
    std::deque<Message> lines_;
};

struct Demo {
    std::string libraryFile;  // as loaded
    OnvifSdkInfo onvifSdk;    // the OnvifSDK the library uses, found after loading it
    // Main thread only: the search's outcome.
    bool searched = false;
    bool searchFailed = false;  // Kvex_SearchDevice returned false
    // Why, as far as the demo can tell: "no_multicast_interface" when no
    // interface could have sent a search's probe, else "" (the library's).
    std::string searchFailure;
    int devicesFound = 0;
    std::vector<std::unique_ptr<Camera>> cameras;
    std::vector<std::unique_ptr<View>> views;
    MessageQueue messages;
    std::atomic<bool> libraryDown{false};  // set once Kvex_UnInitSDK has returned
    std::atomic<uint64_t> lateMessages{0};  // message callbacks after that
    std::atomic<uint64_t> streamExceptions{0};
    std::atomic<uint64_t> unknownLogins{0};  // messages for a login we do not know

    Camera *cameraOfLogin(int32_t login) const;
};

// "cam3 Loading-Dock": how every line names a camera.
std::string cameraLabel(const Camera &camera);
// "7.2 s": a time of the demo's clock, or a span, in milliseconds.
std::string secondsText(int64_t ms);

}  // namespace demo

#endif
