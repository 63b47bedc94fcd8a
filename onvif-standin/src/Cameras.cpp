// Cameras per login in scripted mode: away cameras refuse streams, a
// camera's open streams are known by login, and closed stream
// handles are handed out again.
#include "Cameras.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Handlers.h"
#include "OnvifStandInCameras.h"
#include "Script.h"

namespace onvifstub {

namespace {

struct CameraState {
    std::mutex mutex;  // guards every member below
    std::set<int32_t> away;
    int32_t awayDelayMs = 0;
    std::set<uint32_t> reused;  // handed to QueueResults once each
    std::map<uint32_t, int32_t> logins;  // stream handle -> login it was last opened on
};

CameraState &cameras() {
    static CameraState instance;
    return instance;
}

// A copy of the stream -> login map.
std::map<uint32_t, int32_t> streamLogins() {
    std::lock_guard<std::mutex> lock(cameras().mutex);
    return cameras().logins;
}

}  // namespace

bool refusedAsAway(int32_t loginHandle) {
    int32_t delayMs = 0;
    {
        std::lock_guard<std::mutex> lock(cameras().mutex);
        if (cameras().away.count(loginHandle) == 0)
            return false;
        delayMs = cameras().awayDelayMs;
    }
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    return true;
}

void noteStreamOpened(uint32_t stream, int32_t loginHandle) {
    std::lock_guard<std::mutex> lock(cameras().mutex);
    cameras().logins[stream] = loginHandle;
}

void resetCameras() {
    std::lock_guard<std::mutex> lock(cameras().mutex);
    cameras().away.clear();
    cameras().awayDelayMs = 0;
    cameras().reused.clear();
    cameras().logins.clear();
}

}  // namespace onvifstub

using namespace onvifstub;

extern "C" {

ONVIF_STUB_API void OnvifStub_SetCameraAway(int32_t loginHandle, int32_t away) {
    std::lock_guard<std::mutex> lock(cameras().mutex);
    if (away != 0)
        cameras().away.insert(loginHandle);
    else
        cameras().away.erase(loginHandle);
}

ONVIF_STUB_API void OnvifStub_SetAwayDelayMs(int32_t milliseconds) {
    std::lock_guard<std::mutex> lock(cameras().mutex);
    cameras().awayDelayMs = std::max(milliseconds, 0);
}

ONVIF_STUB_API int32_t OnvifStub_BreakStreamsOf(int32_t loginHandle, int32_t reason) {
    std::vector<uint32_t> streams;
    for (const auto &entry : streamLogins()) {
        if (entry.second == loginHandle && handlers().streamOpen(entry.first))
            streams.push_back(entry.first);
    }
    int32_t fired = 0;
    for (uint32_t stream : streams) {
        onOwnThread([&] {
            if (handlers().callStreamDisconnect(stream, reason, 0))
                ++fired;
        });
    }
    return fired;
}

ONVIF_STUB_API int32_t OnvifStub_OpenStreams(uint32_t *out, int32_t max) {
    int32_t open = 0;
    for (const auto &entry : streamLogins()) {
        if (!handlers().streamOpen(entry.first))
            continue;
        if (out != nullptr && open < max)
            out[open] = entry.first;
        ++open;
    }
    return open;
}

ONVIF_STUB_API int32_t OnvifStub_LoginOfStream(uint32_t streamHandle) {
    const auto logins = streamLogins();
    const auto it = logins.find(streamHandle);
    return it == logins.end() ? 0 : it->second;
}

ONVIF_STUB_API uint32_t OnvifStub_QueueReusedStream(void) {
    // A closed handle is opened again only by this answer: fresh handles
    // count upward past every handle handed out.
    std::lock_guard<std::mutex> lock(cameras().mutex);
    for (const auto &entry : cameras().logins) {
        const uint32_t stream = entry.first;
        if (cameras().reused.count(stream) != 0 || handlers().streamOpen(stream))
            continue;
        cameras().reused.insert(stream);
        const auto value = static_cast<int32_t>(stream);
        script().queueResults(ONVIF_STUB_OP_START_REAL_PLAY, &value, 1);
        return stream;
    }
    return 0;
}

}  // extern "C"
