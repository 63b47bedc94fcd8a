// The streams of scripted mode by login: which are open, and breaking all
// of one login's at once, as a camera that reboots does.
#include "StreamsByLogin.h"

#include <map>
#include <mutex>
#include <vector>

#include "Barrier.h"
#include "Handlers.h"
#include "Journal.h"
#include "OnvifStandInStreams.h"

namespace onvifstandin {

namespace {

std::mutex streamLoginsMutex;               // guards both below
std::map<uint32_t, int32_t> streamLogins;  // stream handle -> login it was last opened on
std::map<size_t, int32_t> openedAt;        // journal entry -> journal length at its open

std::map<uint32_t, int32_t> copyOfStreamLogins() {
    std::lock_guard<std::mutex> lock(streamLoginsMutex);
    return streamLogins;
}

}  // namespace

void noteStreamOpened(uint32_t stream, int32_t loginHandle, size_t entry) {
    const int32_t length = journal().count();
    std::lock_guard<std::mutex> lock(streamLoginsMutex);
    streamLogins[stream] = loginHandle;
    openedAt[entry] = length;
}

void forgetStreamLogins() {
    std::lock_guard<std::mutex> lock(streamLoginsMutex);
    streamLogins.clear();
    openedAt.clear();
}

}  // namespace onvifstandin

using namespace onvifstandin;

extern "C" {

ONVIF_STANDIN_API int32_t OnvifStandIn_BreakStreamsOf(int32_t loginHandle, int32_t reason) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        std::vector<uint32_t> streams;
        for (const auto &entry : copyOfStreamLogins()) {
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
    });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_OpenStreams(uint32_t *out, int32_t max) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        int32_t open = 0;
        for (const auto &entry : copyOfStreamLogins()) {
            if (!handlers().streamOpen(entry.first))
                continue;
            if (out != nullptr && open < max)
                out[open] = entry.first;
            ++open;
        }
        return open;
    });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_LoginOfStream(uint32_t streamHandle) {
    std::lock_guard<std::mutex> lock(streamLoginsMutex);
    const auto it = streamLogins.find(streamHandle);
    return it == streamLogins.end() ? 0 : it->second;
}

ONVIF_STANDIN_API int32_t OnvifStandIn_OpenedAt(int32_t index) {
    std::lock_guard<std::mutex> lock(streamLoginsMutex);
    const auto it = openedAt.find(static_cast<size_t>(index));
    return index < 0 || it == openedAt.end() ? -1 : it->second;
}

}  // extern "C"
