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
    std::string onvifSdk;                      // --onvifsdk: loaded first, "" none
    double durationS = 20.0;
    std::vector<std::string> cameras;          // table numbers or addresses; empty: all
                                               // (a camera so chosen is named by the operator)
    Credentials defaults{"admin", "admin"};
    std::map<std::string, Credentials> perAddress;
    std::vector<ExtraLogin> extraLogins;       // addresses tried without being found (named)
    bool plain = false;                        // periodic lines even on a terminal
    bool noSearch = false;                     // no Kvex_SearchDevice: --login cameras only
    std::string jsonFile;                      // --json: "" none, "-" standard output
    bool help = false;
    bool version = false;
};

// The environment variable that gives the password for every camera, so
// that it need not stand on the command line (where `ps` shows it).
constexpr char kPasswordVariable[] = "KVEX_DEMO_PASSWORD";

// Parses argv (--opt value and --opt=value alike); false with *error set on
// a bad command line, for everything that can be judged before a search.
// A value given as the next argument may not be one of the options (a
// forgotten value), nor, for a file, start with "--"; --opt=VALUE takes any.
// `environmentPassword` is the value of kPasswordVariable, or null: it
// replaces the default password, and --password or --password-file replace
// it in turn.
bool parseOptions(int argc, char **argv, const char *environmentPassword, Options *options,
                  std::string *error);

const char *usageText();

// "kvex-demo 1.0.0": the project's version, from the build.
const char *versionText();

}  // namespace demo

#endif
