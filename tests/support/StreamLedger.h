// Checks on the stand-in's journal after a run of calls: every stream the
// adapter opened is closed at most once, none is left open when every view
// was stopped before Kvex_UnInitSDK, and nothing is reopened on a login after
// Kvex_Logout of it returned. Used by the fuzzer and the soak, so it reports
// rather than asserts.
//
// A stream reported broken with the reopen reason is closed by the library's
// retry of its device, which may come after Kvex_UnInitSDK (the ONVIF
// library drops it then): such streams are not counted as left open unless
// the caller asks for it (strict).
#ifndef KVEX_TESTS_STREAM_LEDGER_H
#define KVEX_TESTS_STREAM_LEDGER_H

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kvextest {

struct LedgerProblem {
    std::string what;
    long long first = 0, second = 0;  // the stream or login, and a detail
};

class StreamLedger {
public:
    // Kinds of problem check() reports.
    static constexpr const char *kClosedTwice = "a stream handle closed twice";
    static constexpr const char *kLeftOpen = "a stream left open after every view was stopped";
    static constexpr const char *kReopenedAfterLogout =
        "a stream reopened on a login after Kvex_Logout returned";
    static constexpr const char *kOpenHandedOut = "the stand-in handed out an open stream handle";

    void begin();
    // Right after Kvex_Logout(login) returned.
    void loggedOut(int32_t login);
    // After a Kvex_LoginDevice that returned login, or a Kvex_StartRealPlay
    // on it that succeeded: the library takes the handle again, reopens on it
    // are allowed again.
    void loggedIn(int32_t login);
    // Just before the application itself calls Kvex_StartRealPlay(login, ...),
    // and after that call returned: a logout that comes on another thread
    // while the start is under way (a stream-exception callback) does not
    // make the start's open a reopen.
    void applicationStart(int32_t login);
    void applicationStartReturned(int32_t login);
    // Just before the stand-in reports the stream broken with the reopen reason.
    void breaking(uint32_t stream);
    // Just before OnvifStandIn_BreakNextOpen(ONVIF_SDK_REASON_REOPEN): the next stream opened breaks.
    void nextOpenBreaks();
    // After Kvex_UnInitSDK returned; clean: every view had been stopped
    // before it, so no stream may be left open.
    void uninitialised(bool clean);
    // Walks the journal: every problem found, in journal order.
    std::vector<LedgerProblem> check(bool strict = false) const;
    // The streams open now by the journal (since its last shutdown), broken
    // ones left out unless strict.
    std::vector<uint32_t> openNow(bool strict = false) const;

private:
    struct LoggedOut {
        int32_t login;
        int32_t journalFrom;     // first journal index after the logout returned
        int32_t journalTo = -1;  // -1: still logged out
        int applicationStarts = 0;
    };
    // The journal walk: problems, and the streams open at its end.
    std::vector<LedgerProblem> walk(bool strict, std::vector<uint32_t> *openAtEnd) const;

    mutable std::mutex mutex_;  // guards every member below (callers on several threads)
    std::vector<LoggedOut> loggedOut_;
    std::map<int32_t, int> startsUnderWay_;  // application starts per login not yet returned
    std::vector<std::pair<int32_t, bool>> uninits_;  // journal count at return, clean
    std::vector<uint32_t> broken_;       // streams reported broken with the reopen reason
    std::vector<int32_t> breakNextOpen_;  // journal counts at OnvifStandIn_BreakNextOpen(ONVIF_SDK_REASON_REOPEN)
};

}  // namespace kvextest

#endif
