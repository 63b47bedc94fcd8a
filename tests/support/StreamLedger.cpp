#include "StreamLedger.h"

#include <algorithm>
#include <map>

#include "OnvifStandIn.h"
#include "OnvifStandInStreams.h"

namespace kvextest {

namespace {
// Keeping only the low 32 bits lets a negative login match however its upper bits were filled.
int32_t asLogin(uint64_t arg) { return static_cast<int32_t>(static_cast<uint32_t>(arg)); }
}  // namespace

void StreamLedger::begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    loggedOut_.clear();
    uninits_.clear();
    broken_.clear();
    breakNextOpen_.clear();
    startsUnderWay_.clear();
}

void StreamLedger::breaking(uint32_t stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept by handle number, so a later stream given the same number is exempt from the left-open
    // check too.
    broken_.push_back(stream);
}

void StreamLedger::nextOpenBreaks() {
    const int32_t from = OnvifStandIn_CallCount();
    std::lock_guard<std::mutex> lock(mutex_);
    breakNextOpen_.push_back(from);
}

void StreamLedger::loggedOut(int32_t login) {
    const int32_t from = OnvifStandIn_CallCount();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const LoggedOut &entry : loggedOut_) {
        if (entry.login == login && entry.journalTo < 0)
            return;
    }
    LoggedOut entry{login, from};
    entry.applicationStarts = startsUnderWay_[login];
    loggedOut_.push_back(entry);
}

void StreamLedger::loggedIn(int32_t login) {
    const int32_t to = OnvifStandIn_CallCount();
    std::lock_guard<std::mutex> lock(mutex_);
    for (LoggedOut &entry : loggedOut_) {
        if (entry.login == login && entry.journalTo < 0)
            entry.journalTo = to;
    }
}

void StreamLedger::applicationStartReturned(int32_t login) {
    std::lock_guard<std::mutex> lock(mutex_);
    // begin() may have cleared the count while a start was running; it must not go negative.
    if (startsUnderWay_[login] > 0)
        --startsUnderWay_[login];
}

void StreamLedger::applicationStart(int32_t login) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++startsUnderWay_[login];
    for (LoggedOut &entry : loggedOut_) {
        if (entry.login == login && entry.journalTo < 0)
            ++entry.applicationStarts;
    }
}

void StreamLedger::uninitialised(bool clean) {
    const int32_t count = OnvifStandIn_CallCount();
    std::lock_guard<std::mutex> lock(mutex_);
    uninits_.emplace_back(count, clean);
}

std::vector<LedgerProblem> StreamLedger::check(bool strict) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return walk(strict, nullptr);
}

std::vector<uint32_t> StreamLedger::openNow(bool strict) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint32_t> open;
    walk(strict, &open);
    return open;
}

std::vector<LedgerProblem> StreamLedger::walk(bool strict,
                                              std::vector<uint32_t> *openAtEnd) const {
    std::vector<LedgerProblem> problems;
    const int32_t count = OnvifStandIn_CallCount();
    std::vector<OnvifStandInCall> calls(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        OnvifStandIn_GetCall(i, &calls[static_cast<size_t>(i)]);

    // The opens, closes and shutdowns in the order they took effect: a
    // stream counts as opened where its answer was known (a call entered
    // earlier may hand out a handle that a stop entered later freed).
    struct Event {
        int64_t position;  // twice the journal position; an open just before it
        int32_t index;
    };
    std::vector<Event> events;
    for (int32_t i = 0; i < count; ++i) {
        const OnvifStandInCall &call = calls[static_cast<size_t>(i)];
        if (call.op == ONVIF_STANDIN_OP_START_REAL_PLAY && call.result != 0) {
            const int32_t at = OnvifStandIn_OpenedAt(i);
            events.push_back({2 * static_cast<int64_t>(at < 0 ? i : at) - 1, i});
        } else if (call.op == ONVIF_STANDIN_OP_STOP_REAL_PLAY || call.op == ONVIF_STANDIN_OP_UNINIT) {
            events.push_back({2 * static_cast<int64_t>(i), i});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event &a, const Event &b) { return a.position < b.position; });

    // Streams reported broken: the ones named, and the first opened after
    // each OnvifStandIn_BreakNextOpen(ONVIF_SDK_REASON_REOPEN).
    std::set<uint32_t> broken(broken_.begin(), broken_.end());
    std::vector<int32_t> breakNext(breakNextOpen_);
    std::sort(breakNext.begin(), breakNext.end());
    size_t nextBreak = 0;

    // Stream handle -> open. Forgotten at each ONVIF_SDK_UnInit: the library
    // drops its streams there.
    std::map<uint32_t, bool> open;
    size_t nextUninit = 0;
    for (const Event &event : events) {
        const int32_t i = event.index;
        const OnvifStandInCall &call = calls[static_cast<size_t>(i)];
        if (call.op == ONVIF_STANDIN_OP_START_REAL_PLAY) {
            const auto stream = static_cast<uint32_t>(call.result);
            auto it = open.find(stream);
            if (it != open.end() && it->second)
                problems.push_back({kOpenHandedOut, stream, i});
            open[stream] = true;
            if (nextBreak < breakNext.size() && 2 * static_cast<int64_t>(breakNext[nextBreak]) <= event.position) {
                broken.insert(stream);
                ++nextBreak;
            }
        } else if (call.op == ONVIF_STANDIN_OP_STOP_REAL_PLAY) {
            const auto stream = static_cast<uint32_t>(call.args[0]);
            auto it = open.find(stream);
            if (stream == 0 || it == open.end())
                continue;  // nothing to close, or from before the library's shutdown
            if (!it->second)
                problems.push_back({kClosedTwice, stream, i});
            it->second = false;
        } else {
            // Which Kvex_UnInitSDK this was: the first one that returned after it.
            while (nextUninit < uninits_.size() && uninits_[nextUninit].first <= i)
                ++nextUninit;
            if (nextUninit < uninits_.size() && uninits_[nextUninit].second) {
                for (const auto &entry : open) {
                    if (entry.second && (strict || broken.count(entry.first) == 0))
                        problems.push_back({kLeftOpen, entry.first, i});
                }
            }
            open.clear();
        }
    }
    if (openAtEnd != nullptr) {
        for (const auto &entry : open) {
            if (entry.second && (strict || broken.count(entry.first) == 0))
                openAtEnd->push_back(entry.first);
        }
    }

    for (const LoggedOut &entry : loggedOut_) {
        const int32_t to = entry.journalTo < 0 ? count : entry.journalTo;
        int starts = 0;
        for (int32_t i = entry.journalFrom; i < to; ++i) {
            const OnvifStandInCall &call = calls[static_cast<size_t>(i)];
            if (call.op == ONVIF_STANDIN_OP_START_REAL_PLAY && asLogin(call.args[0]) == entry.login)
                ++starts;
        }
        if (starts > entry.applicationStarts)
            problems.push_back({kReopenedAfterLogout, entry.login, starts - entry.applicationStarts});
    }
    return problems;
}

}  // namespace kvextest
