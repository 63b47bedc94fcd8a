// One camera's reboot: it goes away at a set time after power-on and is back
// a set time later. Pure logic, driven by the network's scheduler thread.
#ifndef ONVIF_STANDIN_REBOOT_PLAN_H
#define ONVIF_STANDIN_REBOOT_PLAN_H

#include <cstdint>

namespace onvifstandin::network {

class RebootPlan {
public:
    enum class Step { None, GoDown, ComeBack };

    // atMs < 0: the camera never reboots.
    RebootPlan(int32_t atMs, int32_t durationMs) : atMs_(atMs), durationMs_(durationMs) {}

    // What is due at nowMs (milliseconds since power-on); each step once.
    Step due(int64_t nowMs) {
        if (atMs_ < 0)
            return Step::None;
        if (phase_ == Phase::Up && nowMs >= atMs_) {
            phase_ = Phase::Down;
            return Step::GoDown;
        }
        if (phase_ == Phase::Down && nowMs >= int64_t{atMs_} + durationMs_) {
            phase_ = Phase::Done;
            return Step::ComeBack;
        }
        return Step::None;
    }

private:
    enum class Phase { Up, Down, Done };
    int32_t atMs_;
    int32_t durationMs_;
    Phase phase_ = Phase::Up;
};

}  // namespace onvifstandin::network

#endif
