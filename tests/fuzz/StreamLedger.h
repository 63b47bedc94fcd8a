// Checks on the stand-in's journal after a run of calls: every stream the
// adapter opened is closed exactly once, none is left open when every view
// was stopped before Kvex_UnInitSDK, and nothing is reopened on a login after
// Kvex_Logout of it returned.
#ifndef KVEX_FUZZ_STREAM_LEDGER_H
#define KVEX_FUZZ_STREAM_LEDGER_H

#include <cstdint>
#include <map>
#include <vector>

namespace kvexfuzz {

class StreamLedger {
public:
    void begin();
    // Main thread, right after Kvex_Logout(login) returned.
    void loggedOut(int32_t login);
    // Main thread, after a Kvex_LoginDevice that returned login: the stand-in
    // handed the handle out again, reopens on it are allowed again.
    void loggedIn(int32_t login);
    // Any thread, just before the application itself calls
    // Kvex_StartRealPlay(login, ...).
    void applicationStart(int32_t login);
    // Main thread, after Kvex_UnInitSDK returned; clean: every view had been
    // stopped before it, so no stream may be left open.
    void uninitialised(bool clean);
    // Walks the journal; ends the process on a broken rule (a stream closed
    // twice only if closedTwice, a reopen after logout only if
    // reopenedAfterLogout).
    void check(bool closedTwice, bool reopenedAfterLogout);

private:
    struct LoggedOut {
        int32_t login;
        int32_t journalFrom;     // first journal index after the logout returned
        int32_t journalTo = -1;  // -1: still logged out
        int applicationStarts = 0;
    };
    std::vector<LoggedOut> loggedOut_;
    std::vector<std::pair<int32_t, bool>> uninits_;  // journal count at return, clean
};

}  // namespace kvexfuzz

#endif
