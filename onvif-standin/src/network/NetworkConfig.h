// The make-up of the virtual camera network: its cameras and its timing.
// Read once per power-on (ONVIF_SDK_Init) from the file that the environment
// variable ONVIF_STANDIN_CONFIG names, or taken from the embedded default.
#ifndef ONVIF_STANDIN_NETWORK_CONFIG_H
#define ONVIF_STANDIN_NETWORK_CONFIG_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace onvifstandin::network {

struct CameraSpec {
    std::string address;         // matched exactly against the login's address text
    std::string name;            // 1 to 15 characters
    int32_t kind = 0;            // device kind reported by the search
    int32_t port = 80;
    std::string user = "admin";
    std::string password = "admin";
    int32_t channels = 2;        // 1 to 32
    int32_t fps = 25;            // 1 to 120
    int32_t frameBytes = 6000;   // payload of channel 0's frames; channel n gets 1/(n+1)
    int32_t lossPerMille = 0;    // frames dropped on the way, 0 to 1000
    int32_t setupMs = 150;       // from opening a stream to its first frame
    int64_t clockOffsetS = 0;    // the camera's clock minus UTC, at power-on
    int32_t rebootAtMs = -1;     // reboot this long after power-on; -1 never
    int32_t rebootMs = 3000;     // unreachable for this long
    int32_t panCenti = 0;        // PTZ position at power-on
    int32_t tiltCenti = 0;
    int32_t zoomCenti = 100;
    bool frameHeader = true;     // frames start with an OnvifStandInFrame; false: payload only
};

struct NetworkConfig {
    std::vector<CameraSpec> cameras;
    int32_t searchMs = 1000;     // how long a search takes
    int32_t alarmPeriodMs = 1500;// a new motion alarm about this often; 0 none
    int32_t alarmHoldMs = 3000;  // how long a motion lasts
    uint32_t seed = 1;           // for alarms and frame loss
    int32_t connectTimeoutMs = 300; // a stream open on a camera that is away blocks this long, then fails
};

// 4 cameras of 2 channels at 25 fps; the third reboots 5 s after power-on.
NetworkConfig defaultNetwork();

// Parses the configuration text: lines "network key=value ..." and
// "camera key=value ...", '#' starts a comment. A value in double quotes
// (name="Front Door") may hold spaces and '#'; it has no escapes, so it
// cannot hold a double quote. On an error returns nothing and describes it
// (with its line number) in *error.
std::optional<NetworkConfig> parseNetwork(const std::string &text, std::string *error);

// The configuration for a power-on. A file that cannot be read or parsed is
// reported on stderr (with the file's name and the line) and gives nothing:
// the power-on fails.
std::optional<NetworkConfig> loadNetwork();

}  // namespace onvifstandin::network

#endif
