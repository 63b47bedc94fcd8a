// Which of its two characters the stand-in plays. It starts as the virtual
// camera network and turns into the scripted library at the first
// OnvifStub_Reset, for good.
#ifndef ONVIF_STUB_NETWORK_MODE_H
#define ONVIF_STUB_NETWORK_MODE_H

namespace onvifstub::network {

// True until the first OnvifStub_Reset. Any thread.
bool inCharge();

// OnvifStub_Reset: powers the network off (joining its threads) and hands
// every later operation to the script.
void leaveForGood();

}  // namespace onvifstub::network

#endif
