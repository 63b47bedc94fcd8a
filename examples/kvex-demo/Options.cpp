#include "Options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "KvexLibrary.h"

namespace demo {

namespace {

bool parsePort(const std::string &text, int32_t *port) {
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || *end != '\0' || value < 1 || value > 65535)
        return false;
    *port = static_cast<int32_t>(value);
    return true;
}

std::vector<std::string> splitList(const std::string &text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                                : comma - start);
        if (!item.empty())
            items.push_back(item);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return items;
}

bool isTableNumber(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// One --cameras item: a table number (1 to the most a search reports) or an
// address; which of them a search finds is known only afterwards.
bool checkCamera(const std::string &item, std::string *error) {
    if (isTableNumber(item)) {
        const long number = item.size() > 4 ? 0 : std::strtol(item.c_str(), nullptr, 10);
        if (number < 1 || number > KVEX_SEARCH_MAX_DEVICES) {
            *error = "--cameras: " + item + " is no table number (1 to " +
                     std::to_string(KVEX_SEARCH_MAX_DEVICES) + ")";
            return false;
        }
    } else if (item.find_first_of(" \t") != std::string::npos) {
        *error = "--cameras: '" + item + "' is neither a table number nor an address";
        return false;
    }
    return true;
}

// The password in a file: its first line, without the line end. A file that
// cannot be read, or holds nothing, is a bad command line.
bool readPasswordFile(const std::string &file, std::string *password, std::string *error) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        *error = "--password-file: cannot read a line from '" + file + "'";
        return false;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty()) {
        *error = "--password-file: the first line of '" + file + "' is empty";
        return false;
    }
    *password = line;
    return true;
}

// The options without a value, and those with one.
const char *const kFlags[] = {"--help", "-h", "--plain", "--no-search", "--version"};
const char *const kWithValue[] = {"--duration",      "--cameras",       "--library",
                                  "--onvifsdk",      "--user",          "--password",
                                  "--password-file", "--credentials",   "--login",
                                  "--json"};

// The next argument as the value of `option`, or false with *error set:
// a value that is one of the options means the value was forgotten (so
// `--json --plain` writes no file named --plain), and a file name does not
// start with "--".
bool separateValue(const std::string &option, const std::string &value, bool file,
                   std::string *error) {
    const auto named = [&value](const char *name) {
        return value == name || value.rfind(std::string(name) + "=", 0) == 0;
    };
    const bool isOption = (file && value.rfind("--", 0) == 0) ||
                          std::any_of(std::begin(kFlags), std::end(kFlags), named) ||
                          std::any_of(std::begin(kWithValue), std::end(kWithValue), named);
    if (!isOption)
        return true;
    *error = option + (option == "--json" ? " wants a file name or -" : " wants a value") +
             ", not the option " + value + " (to give such a value: " + option + "=VALUE)";
    return false;
}

}  // namespace

const char *versionText() { return "kvex-demo " KVEX_DEMO_VERSION; }

const char *usageText() {
    return "Usage: kvex-demo [options]\n"
           "\n"
           "Drives ONVIF cameras through the KvexOnvif library, loaded at run time:\n"
           "searches the network, logs in to each camera found, opens a live view on\n"
           "every channel, shows live status, sends PTZ commands and synchronises each\n"
           "camera's time, then shuts down and prints a summary. Times are seconds\n"
           "since Kvex_InitSDK.\n"
           "\n"
           "Options (--opt VALUE and --opt=VALUE alike):\n"
           "  --duration SECONDS        how long the views run, 1 to 86400 (default 20);\n"
           "                            PTZ and time sync run 2 s into it\n"
           "  --cameras LIST            which cameras, by table number or address, comma\n"
           "                            separated (default: every camera found)\n"
           "  --library FILE            the library to load (default libKvexOnvif.so, or\n"
           "                            KvexOnvif.dll on Windows); a bare file name is\n"
           "                            looked for beside kvex-demo first; on Windows a\n"
           "                            path makes its folder the first one searched for\n"
           "                            the DLLs it needs (OnvifSDK.dll)\n"
           "  --onvifsdk FILE           load this OnvifSDK before the library, which then\n"
           "                            uses it (e.g. the open OnvifSDK in place of the\n"
           "                            stand-in beside kvex-demo)\n"
           "  --user NAME               user name for every camera (default admin)\n"
           "  --password TEXT           password for every camera (default admin; the\n"
           "                            environment variable KVEX_DEMO_PASSWORD, or\n"
           "                            --password-file, keep it off the command line)\n"
           "  --password-file FILE      the password for every camera: the file's first line\n"
           "  --credentials ADDR=USER:PASSWORD\n"
           "                            credentials for one address (repeatable)\n"
           "  --login ADDR[:PORT]       also log in to this address, found or not (repeatable)\n"
           "                            (a camera named by --login or --cameras that does\n"
           "                            not log in is a fault)\n"
           "  --no-search               no device search (no WS-Discovery probe leaves\n"
           "                            the machine): only the --login cameras\n"
           "  --plain                   periodic status lines even on a terminal\n"
           "  --json FILE               also write the summary as one JSON object to FILE\n"
           "                            ('-': as the last line of standard output)\n"
           "  --version                 the version\n"
           "  --help                    this text\n"
           "\n"
           "Ctrl-C ends any phase early and shuts down cleanly; a second Ctrl-C quits\n"
           "at once. The live status fits the terminal's width; on TERM=dumb, or when\n"
           "the width cannot be read, it is printed as plain blocks every 5 s.\n"
           "\n"
           "Environment: with the stand-in OnvifSDK, ONVIF_STANDIN_CONFIG names the\n"
           "virtual network's configuration file (default: its embedded network).\n"
           "\n"
           "Exit status:\n"
           "  0    every view healthy\n"
           "  1    a fault: a view received nothing (or nothing after its camera came\n"
           "       back), sent malformed stand-in frames, or a callback arrived after\n"
           "       its view was stopped or after Kvex_UnInitSDK; a camera logged in to\n"
           "       got no view; a camera named by --login or --cameras did not log in\n"
           "  2    bad command line\n"
           "  3    the library could not be loaded\n"
           "  4    no camera could be logged in to\n"
           "  6    no live view could be opened on any camera logged in to\n"
           "  5    Kvex_InitSDK failed (with the stand-in: the ONVIF_STANDIN_CONFIG file\n"
           "       cannot be read or parsed; its message says why)\n"
           "  130  interrupted by Ctrl-C\n"
           "Every run past the command line ends in a 'Result:' line.\n";
}

bool parseOptions(int argc, char **argv, const char *environmentPassword, Options *options,
                  std::string *error) {
    options->library = defaultLibraryName();
    if (environmentPassword != nullptr && *environmentPassword != '\0')
        options->defaults.password = environmentPassword;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        std::string value;
        bool inlineValue = false;
        if (const size_t equals = option.find('=');
            option.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.erase(equals);
            inlineValue = true;
        }
        bool flag = false;
        for (const char *name : kFlags)
            flag = flag || option == name;
        if (flag) {
            if (inlineValue) {
                *error = option + " takes no value";
                return false;
            }
            options->help = options->help || option == "--help" || option == "-h";
            options->plain = options->plain || option == "--plain";
            options->noSearch = options->noSearch || option == "--no-search";
            options->version = options->version || option == "--version";
            continue;
        }
        bool known = false;
        for (const char *name : kWithValue)
            known = known || option == name;
        if (!known) {
            *error = "unknown option '" + option + "'";
            return false;
        }
        if (!inlineValue) {
            if (i + 1 >= argc) {
                *error = option + " wants a value";
                return false;
            }
            value = argv[++i];
            const bool file = option == "--json" || option == "--library" ||
                              option == "--onvifsdk" || option == "--password-file";
            if (!separateValue(option, value, file, error))
                return false;
        }
        if (option == "--duration") {
            char *end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(seconds > 0.0) || seconds > 86400.0) {
                *error = "--duration wants seconds from 1 to 86400, not '" + value + "'";
                return false;
            }
            if (seconds < kMinDurationS) {
                *error = "--duration " + value +
                         ": too short to judge; a view's stream needs a while to set up "
                         "before its first frame, so a run lasts at least 1 s";
                return false;
            }
            options->durationS = seconds;
        } else if (option == "--cameras") {
            options->cameras = splitList(value);
            if (options->cameras.empty()) {
                *error = "--cameras wants a list such as 1,3 or 192.168.50.11";
                return false;
            }
            for (const std::string &item : options->cameras) {
                if (!checkCamera(item, error))
                    return false;
            }
        } else if (option == "--library") {
            options->library = value;
        } else if (option == "--onvifsdk") {
            options->onvifSdk = value;
        } else if (option == "--user") {
            options->defaults.user = value;
        } else if (option == "--password") {
            options->defaults.password = value;
        } else if (option == "--password-file") {
            if (!readPasswordFile(value, &options->defaults.password, error))
                return false;
        } else if (option == "--json") {
            if (value.empty()) {
                *error = "--json wants a file name, or - for standard output";
                return false;
            }
            options->jsonFile = value;
        } else if (option == "--credentials") {
            const size_t equals = value.find('=');
            const size_t colon = value.find(':', equals == std::string::npos ? 0 : equals);
            if (equals == std::string::npos || equals == 0 || colon == std::string::npos) {
                *error = "--credentials wants ADDR=USER:PASSWORD";
                return false;
            }
            options->perAddress[value.substr(0, equals)] =
                Credentials{value.substr(equals + 1, colon - equals - 1), value.substr(colon + 1)};
        } else {  // --login
            ExtraLogin login{value, 80};
            const size_t colon = value.rfind(':');
            if (colon != std::string::npos) {
                login.address = value.substr(0, colon);
                if (!parsePort(value.substr(colon + 1), &login.port)) {
                    *error = "--login wants ADDR or ADDR:PORT with a port from 1 to 65535";
                    return false;
                }
            }
            if (login.address.empty()) {
                *error = "--login wants an address";
                return false;
            }
            options->extraLogins.push_back(login);
        }
    }
    return true;
}

}  // namespace demo
