// One virtual camera: who it lets in, its clock and its PTZ head.
//
// Not thread-safe: VirtualNetwork's mutex guards every Camera, and every
// member function expects it held.
#ifndef ONVIF_STANDIN_CAMERA_H
#define ONVIF_STANDIN_CAMERA_H

#include <cstdint>
#include <map>
#include <string>

#include "NetworkConfig.h"
#include "OnvifRecords.h"

namespace onvifstandin::network {

struct PtzPosition {
    int32_t panCenti;   // -18000 to 18000
    int32_t tiltCenti;  // -9000 to 9000
    int32_t zoomCenti;  // 100 to 2000
};

class Camera {
public:
    Camera(const CameraSpec &spec, int number);

    const CameraSpec &spec() const { return spec_; }
    // 1 for the first configured camera.
    int number() const { return number_; }

    bool reachable() const { return reachable_; }
    void setReachable(bool reachable) { reachable_ = reachable; }

    bool admits(const std::string &address, int64_t port, const std::string &user,
                const std::string &password) const;

    // The camera's clock, in microseconds since 1970 UTC, for a host UTC time.
    int64_t clockUs(int64_t hostUs) const { return hostUs + clockOffsetUs_; }
    // Fills the date and time fields of a time block from the camera's clock.
    void readClock(ONVIF_SDK_TimeConfig *block, int64_t hostUs) const;
    // Sets the camera's clock from a time block; false for an impossible date.
    bool setClock(const ONVIF_SDK_TimeConfig &block, int64_t hostUs);

    // Carries out a PTZ command of the library's numbering; false for a code
    // the camera does not know or a preset it does not have.
    bool ptz(int32_t code, int32_t first, int32_t second, int32_t third);
    PtzPosition position() const { return position_; }

private:
    CameraSpec spec_;
    int number_;
    bool reachable_ = true;
    int64_t clockOffsetUs_;
    PtzPosition position_;
    std::map<int32_t, PtzPosition> presets_;
};

}  // namespace onvifstandin::network

#endif
