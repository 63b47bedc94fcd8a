/*
 * Turns the library's calls into counters, timestamps and message lines that the rest of the demo
 * can read from other threads. The three message handlers get the Demo as user data, find the
 * camera by its login where they need one, and post text to the queue. Stream deliveries get their
 * View instead and write to it and its camera. The two paths meet in backAtMs: the connection
 * handler sets it, and the next delivery on each of that camera's views uses it to tell that the
 * picture has resumed.
 */
#include "Callbacks.h"

#include <cstring>

#include "OnvifStandInFrame.h"

namespace demo {

namespace {

int64_t hostNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Type 0: an alarm array of a login changed.
void KVEX_STDCALL onAlarm(int32_t login, int32_t code, const uint8_t *states, int32_t length,
                          uintptr_t userData) {
    // The Demo must outlive the last callback, late ones included, since libraryDown itself is
    // read through this pointer.
    auto *demo = reinterpret_cast<Demo *>(userData);
    if (demo->libraryDown.load()) {
        demo->lateMessages.fetch_add(1);
        return;
    }
    Camera *camera = demo->cameraOfLogin(login);
    // The length and code checks keep the array accesses below in range. Only an unknown login is
    // counted; a malformed array of a known camera is dropped silently.
    if (camera == nullptr || states == nullptr || length != kAlarmChannels || code < 0 ||
        code >= kAlarmCodes) {
        demo->unknownLogins.fetch_add(camera == nullptr ? 1 : 0);
        return;
    }
    // Lines are gathered under alarmMutex and posted after its release, so this lock is never held
    // while the queue's lock is taken.
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(camera->alarmMutex);
        auto &current = camera->alarms[static_cast<size_t>(code)];
        for (int channel = 0; channel < kAlarmChannels; ++channel) {
            const uint8_t now = states[channel] != 0 ? 1 : 0;
            // Only changes are reported: with channel 2 stored as 1, another array with channel 2
            // set adds no line, and one with it clear adds "ended".
            if (now == current[static_cast<size_t>(channel)])
                continue;
            (now ? camera->raised : camera->cleared) += 1;
            const std::string what = code == 1 ? "motion" : "alarm " + std::to_string(code);
            lines.push_back(cameraLabel(*camera) + ": " + what + " on channel " +
                            std::to_string(channel) + (now ? "" : " ended"));
            current[static_cast<size_t>(channel)] = now;
        }
    }
    for (std::string &line : lines)
        demo->messages.post(std::move(line));
}

// Type 3: a connection notice; the virtual network sends (login, lost/back, port).
void KVEX_STDCALL onConnection(uintptr_t first, uintptr_t second, uintptr_t third,
                               uintptr_t userData) {
    auto *demo = reinterpret_cast<Demo *>(userData);
    if (demo->libraryDown.load()) {
        demo->lateMessages.fetch_add(1);
        return;
    }
    // The low 32 bits are taken as a signed handle, so 0xFFFFFFFE becomes login -2.
    Camera *camera = demo->cameraOfLogin(static_cast<int32_t>(static_cast<uint32_t>(first)));
    if (camera == nullptr) {
        demo->unknownLogins.fetch_add(1);
        demo->messages.post("connection notice (" + std::to_string(first) + ", " +
                            std::to_string(second) + ", " + std::to_string(third) + ")");
        return;
    }
    // The notice and its line carry one time, so that the outage's line,
    // stamped from it, sorts after it.
    const int64_t now = msSinceStart();
    if (second == ONVIF_STANDIN_NOTICE_LOST) {
        camera->downAtMs.store(now);
        camera->outages.fetch_add(1);
        demo->messages.post(cameraLabel(*camera) + ": connection lost", now);
    } else if (second == ONVIF_STANDIN_NOTICE_BACK) {
        camera->backAtMs.store(now);
        demo->messages.post(cameraLabel(*camera) + ": connection back", now);
    } else {
        demo->messages.post(cameraLabel(*camera) + ": connection notice " +
                            std::to_string(second));
    }
}

// Type 10: a live view's stream broke for a reason the library does not
// repair by itself.
void KVEX_STDCALL onStreamException(int32_t playHandle, int32_t reason, uintptr_t userData) {
    auto *demo = reinterpret_cast<Demo *>(userData);
    if (demo->libraryDown.load()) {
        demo->lateMessages.fetch_add(1);
        return;
    }
    demo->streamExceptions.fetch_add(1);
    demo->messages.post("play handle " + std::to_string(playHandle) + ": stream broke, reason " +
                        std::to_string(reason));
}

}  // namespace

namespace {

// Whether a delivery is one of the stand-in's frames: its header, and a
// payload of exactly the length the header gives.
bool standInFrame(uintptr_t data, uintptr_t length, OnvifStandInFrame *header) {
    // The length check comes first because it also keeps the subtraction below from wrapping.
    if (data == 0 || length < sizeof *header)
        return false;
    // Copied rather than read in place, as the delivery need not be aligned for the header type.
    std::memcpy(header, reinterpret_cast<const void *>(data), sizeof *header);
    return header->magic == ONVIF_STANDIN_FRAME_MAGIC && header->headerBytes == sizeof *header &&
           header->payloadBytes == length - sizeof *header;
}

// A stand-in frame: sequence gaps, a new stream under the view, the
// camera's clock and PTZ position.
void readHeader(View &view, const OnvifStandInFrame &header) {
    // Relies on onStreamData adding to frames only after this call; counted earlier, the first
    // frame would pass for a reconnect.
    const bool first = view.frames.load(std::memory_order_relaxed) == 0;
    const bool newStream = first || header.streamId != view.streamId.load();
    if (!first && newStream)
        view.reconnects.fetch_add(1);
    // A new stream is expected to start at 0. After sequence 7 the next is 8, so receiving 10 adds
    // 2 gaps; a repeated or lower number adds none.
    const uint32_t expected = newStream ? 0 : view.lastSequence.load() + 1;
    if (header.sequence > expected)
        view.gaps.fetch_add(header.sequence - expected);
    view.streamId.store(header.streamId);
    view.lastSequence.store(header.sequence);

    Camera *camera = view.camera;
    // Positive when the camera's clock is ahead of the host's. It is stored before clockSeen, so
    // whoever sees the flag set finds an offset.
    camera->clockOffsetUs.store(header.timestampUs - hostNowUs());
    camera->clockSeen.store(true);
    camera->panCenti.store(header.panCenti);
    camera->tiltCenti.store(header.tiltCenti);
    camera->zoomCenti.store(header.zoomCenti);
}

}  // namespace

void KVEX_STDCALL onStreamData(int32_t, int32_t, uintptr_t data, uintptr_t length,
                               uintptr_t userData) {
    auto *view = reinterpret_cast<View *>(userData);
    if (view == nullptr)
        return;
    if (view->stopped.load()) {
        view->lateCallbacks.fetch_add(1);
        return;
    }
    OnvifStandInFrame header;
    const bool framed = standInFrame(data, length, &header);
    auto format = static_cast<FrameFormat>(view->format.load());
    if (format == FrameFormat::Unknown) {
        format = framed ? FrameFormat::StandIn : FrameFormat::Raw;
        view->format.store(static_cast<int>(format));
    }
    if (format == FrameFormat::StandIn && !framed) {
        view->badFrames.fetch_add(1);
        return;
    }

    const int64_t now = msSinceStart();
    // Swaps in the new time and yields the old one, which is negative as long as the view has had
    // no frame.
    const int64_t previous = view->lastFrameMs.exchange(now);
    if (previous >= 0 && now - previous >= kSilenceMs) {
        std::lock_guard<std::mutex> lock(view->silenceMutex);
        view->silences.push_back(View::Silence{previous, now});
    }
    const int64_t back = view->camera->backAtMs.load();
    // True for one frame per return: with back 5000 and previous 3000, a frame at 5200 resumes the
    // view, and the following one has previous 5200 and does not.
    if (back >= 0 && previous < back) {
        // The first frame since the camera's connection came back.
        view->resumedAtMs.store(now);
        // Stored after resumedAtMs, so a reader that finds this return time also finds a resume
        // time for it.
        view->resumedAfterBackMs.store(back);
        // Without the stand-in's header a new stream cannot be told apart:
        // frames again after an outage count as one.
        if (format == FrameFormat::Raw && previous >= 0)
            view->reconnects.fetch_add(1);
    }
    if (format == FrameFormat::StandIn)
        readHeader(*view, header);
    view->frames.fetch_add(1);
    view->bytes.fetch_add(length);
}

// The casts only make the three signatures fit one parameter type; each handler must stay
// registered under the message type whose arguments it takes.
void registerMessageCallbacks(const KvexLibrary &library, Demo *demo) {
    const auto user = reinterpret_cast<uintptr_t>(demo);
    library.SetMessageCallback(KVEX_MSG_ALARM, reinterpret_cast<KvexMessageCallback>(&onAlarm),
                               user);
    library.SetMessageCallback(KVEX_MSG_DISCONNECT,
                               reinterpret_cast<KvexMessageCallback>(&onConnection), user);
    library.SetMessageCallback(KVEX_MSG_STREAM_EXCEPTION,
                               reinterpret_cast<KvexMessageCallback>(&onStreamException), user);
}

}  // namespace demo
