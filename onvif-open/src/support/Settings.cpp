#include "support/Settings.h"

#include <cstdlib>
#include <cstring>

namespace onvifopen {

// Never destroyed: the library's threads read it until the process ends,
// also in a process that ends without UnInit.
Settings &settings() {
    static Settings *instance = new Settings;
    return *instance;
}

Settings::Settings() {
    const char *transportName = std::getenv("ONVIF_RTP_TRANSPORT");
    if (transportName == nullptr)
        return;
    if (std::strcmp(transportName, "udp-then-tcp") == 0)
        transport = RtpTransport::UdpThenTcp;
    else if (std::strcmp(transportName, "tcp-only") == 0)
        transport = RtpTransport::TcpOnly;
}

}  // namespace onvifopen
