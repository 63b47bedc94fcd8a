// The demo's command line.
#ifndef KVEX_DEMO_OPTIONS_H
#define KVEX_DEMO_OPTIONS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace demo {

struct Credentials {
    std::string user;
    std::string password;
};

struct ExtraLogin {
    std::string address;
    int32_t port;
};

// A run shorter than this cannot show whether a view works: its stream
// needs a while to set up before the first frame (150 ms on the stand-in,
// longer on a real camera).
constexpr double kMinDurationS = 1.0;

struct Options {
    std::string library;
    double durationS = 20.0;
    std::vector<std::string> cameras;          // table numbers or addresses; empty: all
    Credentials defaults{"admin", "admin"};
    std::map<std::string, Credentials> perAddress;
    std::vector<ExtraLogin> extraLogins;       // addresses tried without being found
    bool plain = false;                        // periodic lines even on a terminal
    bool help = false;
    bool version = false;
};

// Parses argv (--opt value and --opt=value alike); false with *error set on
// a bad command line, for everything that can be judged before a search.
bool parseOptions(int argc, char **argv, Options *options, std::string *error);

const char *usageText();

// "kvex-demo 1.0.0": the project's version, from the build.
const char *versionText();

}  // namespace demo

#endif
