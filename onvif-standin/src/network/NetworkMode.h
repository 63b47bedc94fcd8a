// Which of its two characters the stand-in plays. It starts as the virtual
// camera network and turns into the scripted library at the first
// OnvifStandIn_Reset, for good.
#ifndef ONVIF_STANDIN_NETWORK_MODE_H
#define ONVIF_STANDIN_NETWORK_MODE_H

namespace onvifstandin::network {

// True until the first OnvifStandIn_Reset. Any thread.
bool inCharge();

// OnvifStandIn_Reset: powers the network off (joining its threads) and hands
// every later operation to the script.
void leaveForGood();

}  // namespace onvifstandin::network

#endif
