// The stand-in's control interface: scripting, journal read-back, and the
// threads that fire handlers. None lets an exception out (Barrier.h): a
// control that throws does nothing more and gives its failure result.
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Barrier.h"
#include "CallOrder.h"
#include "StreamsByLogin.h"
#include "Handlers.h"
#include "Journal.h"
#include "OnvifStandIn.h"
#include "Script.h"
#include "StdcallProbe.h"
#include "network/NetworkMode.h"

using namespace onvifstandin;

namespace {

// Stream-data jobs started by OnvifStandIn_BeginStreamData.
class Jobs {
public:
    int32_t begin(uint32_t stream, uintptr_t firstData, uintptr_t length, int32_t count,
                  uint32_t flags) {
        auto job = std::make_shared<Job>();
        job->thread = std::thread([job, stream, firstData, length, count, flags] {
            for (int32_t i = 0; i < count; ++i) {
                if (!handlers().callStreamData(stream, 0, firstData + static_cast<uintptr_t>(i),
                                               length, flags))
                    break;
                ++job->delivered;
            }
        });
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            const int32_t id = nextId_++;
            jobs_[id] = job;
            return id;
        } catch (...) {
            // Not entered (no memory for it): no thread is left running.
            job->thread.join();
            throw;
        }
    }

    // Joins the job and returns how many deliveries were made. An id can be waited for once: the
    // job leaves the map here, so a second wait gives -1, while 0 means a known job that delivered
    // nothing.
    int32_t wait(int32_t id) {
        std::shared_ptr<Job> job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = jobs_.find(id);
            if (it == jobs_.end())
                return -1;
            job = it->second;
            jobs_.erase(it);
        }
        // Joined with mutex_ released, so other threads can begin or wait for jobs meanwhile; the
        // join also makes the plain counter safe to read.
        job->thread.join();
        return job->delivered;
    }

    void waitAll() {
        std::map<int32_t, std::shared_ptr<Job>> jobs;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Taking the whole map under the lock leaves the joins outside it. nextId_ keeps
            // counting, so an old id cannot name a later job.
            jobs.swap(jobs_);
        }
        for (auto &entry : jobs)
            entry.second->thread.join();
    }

private:
    struct Job {
        std::thread thread;
        int32_t delivered = 0;  // written by the job's thread only, read after join
    };
    std::mutex mutex_;  // guards jobs_ and nextId_
    std::map<int32_t, std::shared_ptr<Job>> jobs_;
    int32_t nextId_ = 1;
};

Jobs &jobs() {
    static Jobs instance;
    return instance;
}

}  // namespace

extern "C" {

ONVIF_STANDIN_API void OnvifStandIn_Reset(void) {
    barrier([&] {
        network::leaveForGood();
        jobs().waitAll();
        handlers().shutDown();
        script().reset();
        forgetStreamLogins();
        journal().clear();
        clearCallHooks();
        stackFaults().store(0);
    });
}

ONVIF_STANDIN_API void OnvifStandIn_SetResult(int32_t op, int32_t value) {
    barrier([&] { script().setResult(op, value); });
}

ONVIF_STANDIN_API void OnvifStandIn_QueueResults(int32_t op, const int32_t *values, int32_t count) {
    barrier([&] { script().queueResults(op, values, count); });
}

ONVIF_STANDIN_API void OnvifStandIn_HoldNextCall(int32_t op) {
    barrier([&] { script().holdNext(op); });
}

ONVIF_STANDIN_API void OnvifStandIn_ReleaseHeld(int32_t op) {
    barrier([&] { script().release(op); });
}

ONVIF_STANDIN_API void OnvifStandIn_ThrowNextCall(int32_t op) {
    barrier([&] { script().throwNext(op); });
}

ONVIF_STANDIN_API void OnvifStandIn_BreakNextOpen(int32_t reason) {
    barrier([&] { script().breakNextOpen(reason); });
}

ONVIF_STANDIN_API void OnvifStandIn_DeliverNextOpen(uintptr_t data, uintptr_t length) {
    barrier([&] { script().deliverNextOpen(data, length); });
}

ONVIF_STANDIN_API void OnvifStandIn_ReuseStreamHandles(int32_t on) {
    barrier([&] { script().reuseStreamHandles(on != 0); });
}

ONVIF_STANDIN_API void OnvifStandIn_SetLoginAway(int32_t loginHandle, int32_t blockMs) {
    barrier([&] { script().setLoginAway(loginHandle, blockMs); });
}

ONVIF_STANDIN_API void OnvifStandIn_SetSearchResult(const ONVIF_SDK_DeviceInfo *records,
                                              int32_t recordCount, int32_t reportedCount) {
    barrier([&] { script().setSearchResult(records, recordCount, reportedCount); });
}

ONVIF_STANDIN_API void OnvifStandIn_SetConfigBytes(const void *bytes, int32_t size) {
    barrier([&] { script().setConfigBytes(bytes, size); });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_CallCount(void) {
    return barrier(int32_t{0}, [&] { return journal().count(); });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_GetCall(int32_t index, OnvifStandInCall *out) {
    return barrier(int32_t{0}, [&] { return journal().get(index, out) ? 1 : 0; });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_FindCall(int32_t op, int32_t nth) {
    return barrier(int32_t{-1}, [&] { return journal().find(op, nth); });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_CountCalls(int32_t op) {
    return barrier(int32_t{0}, [&] { return journal().countOf(op); });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_DroppedCalls(void) {
    return barrier(int32_t{0}, [&] { return journal().dropped(); });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_GetCallBlock(int32_t index, int32_t block, void *buffer,
                                              int32_t bufferSize) {
    return barrier(int32_t{-1}, [&] { return journal().block(index, block, buffer, bufferSize); });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_FireEvent(int32_t loginHandle, const ONVIF_SDK_EventInfo *event,
                                           uint32_t flags) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        bool called = false;
        onOwnThread([&] { called = handlers().callEvent(loginHandle, event, flags); });
        return called ? 1 : 0;
    });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_FireStreamDisconnect(uint32_t streamHandle, int32_t reason,
                                                      uint32_t flags) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        bool called = false;
        onOwnThread([&] { called = handlers().callStreamDisconnect(streamHandle, reason, flags); });
        return called ? 1 : 0;
    });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_FireConnection(uintptr_t first, uintptr_t second,
                                                uintptr_t third, uint32_t flags) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        bool called = false;
        onOwnThread([&] { called = handlers().callConnection(first, second, third, flags); });
        return called ? 1 : 0;
    });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_FireStreamData(uint32_t streamHandle, int32_t ignored,
                                                uintptr_t data, uintptr_t length,
                                                uint32_t flags) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        bool called = false;
        onOwnThread(
            [&] { called = handlers().callStreamData(streamHandle, ignored, data, length, flags); });
        return called ? 1 : 0;
    });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_BeginStreamData(uint32_t streamHandle, uintptr_t firstData,
                                                 uintptr_t length, int32_t count,
                                                 uint32_t flags) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        return jobs().begin(streamHandle, firstData, length, count, flags);
    });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_WaitJob(int32_t job) {
    return barrier(int32_t{-1}, [&] { return jobs().wait(job); });
}

ONVIF_STANDIN_API int32_t OnvifStandIn_StreamOpen(uint32_t streamHandle) {
    return barrier(int32_t{0}, [&] { return handlers().streamOpen(streamHandle) ? 1 : 0; });
}

}  // extern "C"
