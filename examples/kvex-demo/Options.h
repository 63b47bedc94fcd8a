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

struct Options {
    std::string library;
    double durationS = 20.0;
    std::vector<std::string> cameras;          // table numbers or addresses; empty: all
    Credentials defaults{"admin", "admin"};
    std::map<std::string, Credentials> perAddress;
    std::vector<ExtraLogin> extraLogins;       // addresses tried without being found
    bool plain = false;                        // periodic lines even on a terminal
    bool help = false;
};

// Parses argv; false with *error set on a bad command line.
bool parseOptions(int argc, char **argv, Options *options, std::string *error);

const char *usageText();

}  // namespace demo

#endif
