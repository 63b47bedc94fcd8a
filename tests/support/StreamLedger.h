// Checks on the stand-in's journal after a run of calls: every stream the
// adapter opened is closed at most once, none is left open when every view
// was stopped before Kvex_UnInitSDK, and nothing is reopened on a login after
// Kvex_Logout of it returned. Used by the fuzzer and the soak, so it reports
// rather than asserts.
#ifndef KVEX_TESTS_STREAM_LEDGER_H
#define KVEX_TESTS_STREAM_LEDGER_H

#include <cstdint>
#include <mutex>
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
    // After a Kvex_LoginDevice that returned login: the stand-in handed the
    // handle out again, reopens on it are allowed again.
    void loggedIn(int32_t login);
    // Just before the application itself calls Kvex_StartRealPlay(login, ...).
    void applicationStart(int32_t login);
    // After Kvex_UnInitSDK returned; clean: every view had been stopped
    // before it, so no stream may be left open.
    void uninitialised(bool clean);
    // Walks the journal: every problem found, in journal order.
    std::vector<LedgerProblem> check() const;

private:
    struct LoggedOut {
        int32_t login;
        int32_t journalFrom;     // first journal index after the logout returned
        int32_t journalTo = -1;  // -1: still logged out
        int applicationStarts = 0;
    };
    mutable std::mutex mutex_;  // guards both below (callers on several threads)
    std::vector<LoggedOut> loggedOut_;
    std::vector<std::pair<int32_t, bool>> uninits_;  // journal count at return, clean
};

}  // namespace kvextest

#endif
