#include "StreamLedger.h"

#include <mutex>

#include "FuzzApplication.h"
#include "OnvifStandIn.h"

namespace kvexfuzz {

namespace {
std::mutex ledgerMutex;  // guards the application-start counts (race threads)

int32_t asLogin(uint64_t arg) { return static_cast<int32_t>(static_cast<uint32_t>(arg)); }
}  // namespace

void StreamLedger::begin() {
    loggedOut_.clear();
    uninits_.clear();
}

void StreamLedger::loggedOut(int32_t login) {
    std::lock_guard<std::mutex> lock(ledgerMutex);
    for (const LoggedOut &entry : loggedOut_) {
        if (entry.login == login && entry.journalTo < 0)
            return;
    }
    loggedOut_.push_back(LoggedOut{login, OnvifStub_CallCount()});
}

void StreamLedger::loggedIn(int32_t login) {
    std::lock_guard<std::mutex> lock(ledgerMutex);
    for (LoggedOut &entry : loggedOut_) {
        if (entry.login == login && entry.journalTo < 0)
            entry.journalTo = OnvifStub_CallCount();
    }
}

void StreamLedger::applicationStart(int32_t login) {
    std::lock_guard<std::mutex> lock(ledgerMutex);
    for (LoggedOut &entry : loggedOut_) {
        if (entry.login == login && entry.journalTo < 0)
            ++entry.applicationStarts;
    }
}

void StreamLedger::uninitialised(bool clean) {
    uninits_.emplace_back(OnvifStub_CallCount(), clean);
}

void StreamLedger::check(bool closedTwice, bool reopenedAfterLogout) {
    const int32_t count = OnvifStub_CallCount();
    // Stream handle -> open. Forgotten at each ONVIF_SDK_UnInit: the library
    // drops its streams there.
    std::map<uint32_t, bool> open;
    size_t nextUninit = 0;
    for (int32_t i = 0; i < count; ++i) {
        OnvifStubCall call{};
        OnvifStub_GetCall(i, &call);
        if (call.op == ONVIF_STUB_OP_START_REAL_PLAY) {
            const auto stream = static_cast<uint32_t>(call.result);
            if (stream == 0)
                continue;
            auto it = open.find(stream);
            if (it != open.end() && it->second)
                finding("the stand-in handed out an open stream handle", stream);
            open[stream] = true;
        } else if (call.op == ONVIF_STUB_OP_STOP_REAL_PLAY) {
            const auto stream = static_cast<uint32_t>(call.args[0]);
            auto it = open.find(stream);
            if (stream == 0 || it == open.end())
                continue;  // nothing to close, or from before the library's shutdown
            if (!it->second && closedTwice)
                finding("a stream handle closed twice", stream, i);
            it->second = false;
        } else if (call.op == ONVIF_STUB_OP_UNINIT) {
            // Which Kvex_UnInitSDK this was: the first one that returned after it.
            while (nextUninit < uninits_.size() && uninits_[nextUninit].first <= i)
                ++nextUninit;
            const bool clean = nextUninit < uninits_.size() && uninits_[nextUninit].second;
            if (clean) {
                for (const auto &entry : open) {
                    if (entry.second)
                        finding("a stream left open after every view was stopped", entry.first);
                }
            }
            open.clear();
        }
    }
    for (const LoggedOut &entry : loggedOut_) {
        const int32_t to = entry.journalTo < 0 ? count : entry.journalTo;
        int starts = 0;
        for (int32_t i = entry.journalFrom; i < to; ++i) {
            OnvifStubCall call{};
            OnvifStub_GetCall(i, &call);
            if (call.op == ONVIF_STUB_OP_START_REAL_PLAY && asLogin(call.args[0]) == entry.login)
                ++starts;
        }
        if (starts > entry.applicationStarts && reopenedAfterLogout)
            finding("a stream reopened on a login after Kvex_Logout returned", entry.login,
                    starts - entry.applicationStarts);
    }
}

}  // namespace kvexfuzz
