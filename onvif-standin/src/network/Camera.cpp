#include "Camera.h"

#include <algorithm>
#include <iterator>

#include "CivilTime.h"

namespace onvifstandin::network {

namespace {

// What each command of the library's numbering does to the head: the pan,
// tilt and zoom directions moved by `speed` steps, where the speed is the
// command's first value (pan/tilt step 1 degree, zoom step 0.1x).
enum class PtzAction { Move, Accept, SetPreset, ClearPreset, GotoPreset };

struct PtzRow {
    int32_t code;
    PtzAction action;
    int dPan;
    int dTilt;
    int dZoom;
};

const PtzRow kPtzTable[] = {
    {0, PtzAction::Move, 0, +1, 0},    // tilt up
    {1, PtzAction::Move, 0, -1, 0},    // tilt down
    {2, PtzAction::Move, -1, 0, 0},    // pan left
    {3, PtzAction::Move, +1, 0, 0},    // pan right
    {4, PtzAction::Move, -1, +1, 0},   // up and left
    {5, PtzAction::Move, +1, +1, 0},   // up and right
    {6, PtzAction::Move, -1, -1, 0},   // down and left
    {7, PtzAction::Move, +1, -1, 0},   // down and right
    {8, PtzAction::Move, 0, 0, +1},    // zoom in
    {9, PtzAction::Move, 0, 0, -1},    // zoom out
    {10, PtzAction::Accept, 0, 0, 0},  // focus near
    {11, PtzAction::Accept, 0, 0, 0},  // focus far
    {12, PtzAction::Accept, 0, 0, 0},  // iris open
    {13, PtzAction::Accept, 0, 0, 0},  // iris close
    {16, PtzAction::Accept, 0, 0, 0},  // light
    {17, PtzAction::Accept, 0, 0, 0},  // wiper
    {18, PtzAction::Accept, 0, 0, 0},  // auto scan
    {25, PtzAction::SetPreset, 0, 0, 0},
    {26, PtzAction::ClearPreset, 0, 0, 0},
    {27, PtzAction::GotoPreset, 0, 0, 0},
    {28, PtzAction::Accept, 0, 0, 0},  // patrol
    {29, PtzAction::Accept, 0, 0, 0},  // patrol stop
    {34, PtzAction::Accept, 0, 0, 0},  // home
    {-1, PtzAction::Accept, 0, 0, 0},  // stop
};

constexpr int32_t kPanStepCenti = 100;
constexpr int32_t kTiltStepCenti = 100;
constexpr int32_t kZoomStepCenti = 10;
constexpr int32_t kMaxSpeed = 64;
constexpr int32_t kMaxPreset = 255;

int32_t moved(int32_t value, int direction, int32_t speed, int32_t step, int32_t lo, int32_t hi) {
    const int64_t next = int64_t{value} + int64_t{direction} * speed * step;
    return static_cast<int32_t>(std::clamp<int64_t>(next, lo, hi));
}

}  // namespace

Camera::Camera(const CameraSpec &spec, int number)
    : spec_(spec),
      number_(number),
      clockOffsetUs_(spec.clockOffsetS * 1000000),
      position_{spec.panCenti, spec.tiltCenti, spec.zoomCenti} {}

bool Camera::admits(const std::string &address, int64_t port, const std::string &user,
                    const std::string &password) const {
    return address == spec_.address && port == spec_.port && user == spec_.user &&
           password == spec_.password;
}

void Camera::readClock(ONVIF_SDK_TimeConfig *block, int64_t hostUs) const {
    const int64_t us = clockUs(hostUs);
    const int64_t seconds = us / 1000000 - (us % 1000000 < 0 ? 1 : 0);
    const CivilTime time = civilFromUnix(seconds);
    block->year = time.year;
    block->month = time.month;
    block->day = time.day;
    block->dayOfWeek = time.dayOfWeek;
    block->hour = time.hour;
    block->minute = time.minute;
    block->second = time.second;
}

bool Camera::setClock(const ONVIF_SDK_TimeConfig &block, int64_t hostUs) {
    if (block.dayOfWeek < 1 || block.dayOfWeek > 7)
        return false;
    const CivilTime time{block.year, block.month, block.day, block.dayOfWeek,
                         block.hour, block.minute, block.second};
    const auto seconds = unixFromCivil(time);
    if (!seconds)
        return false;
    // The block names whole seconds: the camera's clock starts that second now.
    clockOffsetUs_ = *seconds * 1000000 - hostUs;
    return true;
}

bool Camera::ptz(int32_t code, int32_t first, int32_t, int32_t) {
    const auto row = std::find_if(std::begin(kPtzTable), std::end(kPtzTable),
                                  [code](const PtzRow &r) { return r.code == code; });
    if (row == std::end(kPtzTable))
        return false;
    switch (row->action) {
    case PtzAction::Move: {
        const int32_t speed = std::clamp(first, 0, kMaxSpeed);
        position_.panCenti = moved(position_.panCenti, row->dPan, speed, kPanStepCenti, -18000, 18000);
        position_.tiltCenti = moved(position_.tiltCenti, row->dTilt, speed, kTiltStepCenti, -9000, 9000);
        position_.zoomCenti = moved(position_.zoomCenti, row->dZoom, speed, kZoomStepCenti, 100, 2000);
        return true;
    }
    case PtzAction::Accept:
        return true;
    case PtzAction::SetPreset:
        if (first < 1 || first > kMaxPreset)
            return false;
        presets_[first] = position_;
        return true;
    case PtzAction::ClearPreset:
        return presets_.erase(first) == 1;
    case PtzAction::GotoPreset: {
        const auto preset = presets_.find(first);
        if (preset == presets_.end())
            return false;
        position_ = preset->second;
        return true;
    }
    }
    return false;
}

}  // namespace onvifstandin::network
