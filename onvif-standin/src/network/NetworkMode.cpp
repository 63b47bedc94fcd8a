#include "NetworkMode.h"

#include <atomic>

#include "VirtualNetwork.h"

namespace onvifstandin::network {

namespace {
std::atomic<bool> &networkMode() {
    static std::atomic<bool> mode{true};
    return mode;
}
}  // namespace

bool inCharge() { return networkMode().load(); }

void leaveForGood() {
    networkMode().store(false);
    virtualNetwork().powerOff();
}

}  // namespace onvifstandin::network
