#include "Options.h"

#include <cerrno>
#include <cstdlib>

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

}  // namespace

const char *usageText() {
    return "Usage: kvex-demo [options]\n"
           "\n"
           "Drives ONVIF cameras through the KvexOnvif library, loaded at run time:\n"
           "searches the network, logs in to each camera found, opens a live view on\n"
           "every channel, shows live status, sends PTZ commands and synchronises each\n"
           "camera's time, then shuts down and prints a summary.\n"
           "\n"
           "Options:\n"
           "  --duration SECONDS        how long the views run (default 20); Ctrl-C ends early\n"
           "  --cameras LIST            which cameras, by table number or address, comma\n"
           "                            separated (default: every camera found)\n"
           "  --library FILE            the library to load (default libKvexOnvif.so, or\n"
           "                            KvexOnvif.dll on Windows); a bare file name is\n"
           "                            looked for beside kvex-demo first\n"
           "  --user NAME               user name for every camera (default admin)\n"
           "  --password TEXT           password for every camera (default admin)\n"
           "  --credentials ADDR=USER:PASSWORD\n"
           "                            credentials for one address (repeatable)\n"
           "  --login ADDR[:PORT]       also log in to this address, found or not (repeatable)\n"
           "  --plain                   periodic status lines even on a terminal\n"
           "  --help                    this text\n"
           "\n"
           "Exit status: 0 all views healthy; 1 a view received nothing after its camera\n"
           "came back, or a callback arrived after its view was stopped; 2 bad command\n"
           "line; 3 the library could not be loaded; 4 no camera could be logged in to.\n";
}

bool parseOptions(int argc, char **argv, Options *options, std::string *error) {
    options->library = defaultLibraryName();
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            options->help = true;
            continue;
        }
        if (option == "--plain") {
            options->plain = true;
            continue;
        }
        static const char *const kWithValue[] = {"--duration", "--cameras",     "--library",
                                                  "--user",     "--password",    "--credentials",
                                                  "--login"};
        bool known = false;
        for (const char *name : kWithValue)
            known = known || option == name;
        if (!known) {
            *error = "unknown option '" + option + "'";
            return false;
        }
        if (i + 1 >= argc) {
            *error = option + " wants a value";
            return false;
        }
        const std::string value = argv[++i];
        if (option == "--duration") {
            char *end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(seconds > 0.0) || seconds > 86400.0) {
                *error = "--duration wants seconds above 0, up to 86400";
                return false;
            }
            options->durationS = seconds;
        } else if (option == "--cameras") {
            options->cameras = splitList(value);
            if (options->cameras.empty()) {
                *error = "--cameras wants a list such as 1,3 or 192.168.50.11";
                return false;
            }
        } else if (option == "--library") {
            options->library = value;
        } else if (option == "--user") {
            options->defaults.user = value;
        } else if (option == "--password") {
            options->defaults.password = value;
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
