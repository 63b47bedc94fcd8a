#include "NetworkConfig.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace onvifstandin::network {

NetworkConfig defaultNetwork() {
    NetworkConfig config;
    auto camera = [](const char *address, const char *name, int32_t kind, int32_t port,
                     int64_t clockOffsetS, int32_t panCenti) {
        CameraSpec spec;
        spec.address = address;
        spec.name = name;
        spec.kind = kind;
        spec.port = port;
        spec.clockOffsetS = clockOffsetS;
        spec.panCenti = panCenti;
        return spec;
    };
    config.cameras.push_back(camera("192.168.50.11", "Lobby", 0, 80, -2, 0));
    config.cameras.push_back(camera("192.168.50.12", "Parking-North", 2, 80, -73, 4500));
    config.cameras.push_back(camera("192.168.50.13", "Loading-Dock", 1, 8080, 3612, -9000));
    config.cameras.push_back(camera("192.168.50.14", "Server-Room", 3, 80, 41, 0));
    config.cameras[2].rebootAtMs = 5000;
    config.cameras[2].rebootMs = 3000;
    return config;
}

namespace {

template <typename Record>
struct NumberKey {
    const char *key;
    int64_t min;
    int64_t max;
    void (*store)(Record &, int64_t);
};

template <typename Record>
struct TextKey {
    const char *key;
    size_t maxLength;
    std::string Record::*field;
};

#define KVX_NUMBER(Record, name, field, lo, hi) \
    NumberKey<Record> { name, lo, hi, [](Record &r, int64_t v) { r.field = static_cast<decltype(r.field)>(v); } }

const NumberKey<CameraSpec> kCameraNumbers[] = {
    KVX_NUMBER(CameraSpec, "kind", kind, -1000, 1000),
    KVX_NUMBER(CameraSpec, "port", port, 1, 65535),
    KVX_NUMBER(CameraSpec, "channels", channels, 1, 32),
    KVX_NUMBER(CameraSpec, "fps", fps, 1, 120),
    KVX_NUMBER(CameraSpec, "frame_bytes", frameBytes, 64, 1000000),
    KVX_NUMBER(CameraSpec, "loss_per_mille", lossPerMille, 0, 1000),
    KVX_NUMBER(CameraSpec, "setup_ms", setupMs, 0, 10000),
    KVX_NUMBER(CameraSpec, "clock_offset_s", clockOffsetS, -3155760000LL, 3155760000LL),
    KVX_NUMBER(CameraSpec, "reboot_at_ms", rebootAtMs, -1, 86400000),
    KVX_NUMBER(CameraSpec, "reboot_ms", rebootMs, 0, 3600000),
    KVX_NUMBER(CameraSpec, "pan_centi", panCenti, -18000, 18000),
    KVX_NUMBER(CameraSpec, "tilt_centi", tiltCenti, -9000, 9000),
    KVX_NUMBER(CameraSpec, "zoom_centi", zoomCenti, 100, 2000),
    KVX_NUMBER(CameraSpec, "frame_header", frameHeader, 0, 1),
};
const TextKey<CameraSpec> kCameraTexts[] = {
    {"address", 63, &CameraSpec::address},
    {"name", 15, &CameraSpec::name},
    {"user", 63, &CameraSpec::user},
    {"password", 63, &CameraSpec::password},
};
const NumberKey<NetworkConfig> kNetworkNumbers[] = {
    KVX_NUMBER(NetworkConfig, "search_ms", searchMs, 0, 60000),
    KVX_NUMBER(NetworkConfig, "alarm_period_ms", alarmPeriodMs, 0, 3600000),
    KVX_NUMBER(NetworkConfig, "alarm_hold_ms", alarmHoldMs, 1, 3600000),
    KVX_NUMBER(NetworkConfig, "seed", seed, 0, 0xFFFFFFFFLL),
    KVX_NUMBER(NetworkConfig, "connect_timeout_ms", connectTimeoutMs, 0, 60000),
};
const TextKey<NetworkConfig> kNetworkTexts[] = {{nullptr, 0, nullptr}};
#undef KVX_NUMBER

constexpr size_t kMaxCameras = 64;

bool parseNumber(const std::string &text, int64_t *value) {
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0')
        return false;
    *value = parsed;
    return true;
}

// Applies one key=value to a record from the two tables; false with *error set
// when the key is unknown or the value out of range.
template <typename Record, size_t N, size_t M>
bool applySetting(Record &record, const std::string &key, const std::string &value,
                  const NumberKey<Record> (&numbers)[N], const TextKey<Record> (&texts)[M],
                  std::string *error) {
    for (const auto &entry : numbers) {
        if (key != entry.key)
            continue;
        int64_t number = 0;
        if (!parseNumber(value, &number) || number < entry.min || number > entry.max) {
            *error = key + " wants a whole number from " + std::to_string(entry.min) + " to " +
                     std::to_string(entry.max) + ", not '" + value + "'";
            return false;
        }
        entry.store(record, number);
        return true;
    }
    for (const auto &entry : texts) {
        if (entry.key == nullptr || key != entry.key)
            continue;
        if (value.empty() || value.size() > entry.maxLength) {
            *error = key + " wants 1 to " + std::to_string(entry.maxLength) + " characters";
            return false;
        }
        record.*entry.field = value;
        return true;
    }
    *error = "unknown setting '" + key + "'";
    return false;
}

// Splits a line into words at blanks, up to a '#' that starts a comment. A
// double quote starts or ends a quoted stretch, in which blanks and '#' are
// kept; the quotes themselves are dropped (name="Front Door" gives the word
// name=Front Door). False for a quote that is not closed on its line.
bool splitWords(const std::string &line, std::vector<std::string> *words) {
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && c == '#') {
            break;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (inWord)
                words->push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return false;
    if (inWord)
        words->push_back(word);
    return true;
}

bool splitSetting(const std::string &token, std::string *key, std::string *value) {
    const size_t equals = token.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    *key = token.substr(0, equals);
    *value = token.substr(equals + 1);
    return true;
}

}  // namespace

std::optional<NetworkConfig> parseNetwork(const std::string &text, std::string *error) {
    NetworkConfig config;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string &what) {
        *error = "line " + std::to_string(lineNumber) + ": " + what;
        return std::optional<NetworkConfig>();
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        std::vector<std::string> words;
        if (!splitWords(line, &words))
            return fail("a double quote is not closed on its line");
        if (words.empty())
            continue;
        const std::string &kind = words.front();
        if (kind != "camera" && kind != "network")
            return fail("a line starts with 'camera' or 'network', not '" + kind + "'");
        CameraSpec camera;
        std::string key, value, problem;
        for (size_t i = 1; i < words.size(); ++i) {
            const std::string &token = words[i];
            if (!splitSetting(token, &key, &value))
                return fail("'" + token + "' is not key=value");
            const bool applied =
                kind == "camera"
                    ? applySetting(camera, key, value, kCameraNumbers, kCameraTexts, &problem)
                    : applySetting(config, key, value, kNetworkNumbers, kNetworkTexts,
                                   &problem);
            if (!applied)
                return fail(problem);
        }
        if (kind == "camera") {
            if (camera.address.empty() || camera.name.empty())
                return fail("a camera needs an address and a name");
            for (const CameraSpec &other : config.cameras) {
                if (other.address == camera.address && other.port == camera.port)
                    return fail("camera " + camera.address + " is configured twice");
            }
            if (config.cameras.size() == kMaxCameras)
                return fail("at most " + std::to_string(kMaxCameras) + " cameras");
            config.cameras.push_back(camera);
        }
    }
    return config;
}

std::optional<NetworkConfig> loadNetwork() {
    const char *path = std::getenv("ONVIF_STANDIN_CONFIG");
    if (path == nullptr || *path == '\0')
        return defaultNetwork();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "OnvifSDK stand-in: cannot read %s (ONVIF_STANDIN_CONFIG); "
                             "ONVIF_SDK_Init fails\n",
                     path);
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::string error;
    if (auto config = parseNetwork(text.str(), &error))
        return config;
    std::fprintf(stderr, "OnvifSDK stand-in: %s: %s; ONVIF_SDK_Init fails\n", path,
                 error.c_str());
    return std::nullopt;
}

}  // namespace onvifstandin::network
