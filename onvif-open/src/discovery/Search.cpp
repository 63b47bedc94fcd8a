#include "discovery/Search.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <vector>

#include "discovery/SearchSession.h"
#include "support/Limits.h"
#include "support/Trace.h"

namespace onvifopen {
namespace {

constexpr quint16 kDiscoveryPort = 3702;  // WS-Discovery, SOAP over UDP
constexpr char kDiscoveryGroup[] = "239.255.255.250";

// A route to the discovery group for each IPv4 address of every interface
// that is up and can multicast (at most kSearchInterfaces interfaces), in
// the order the system lists them: the search uses the first address of
// each interface that can send.
std::vector<ProbeRoute> multicastRoutes() {
    const uint32_t group = QHostAddress(QString::fromLatin1(kDiscoveryGroup)).toIPv4Address();
    std::vector<ProbeRoute> routes;
    int interfaces = 0;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::CanMulticast) ||
            interfaces >= limits::kSearchInterfaces)
            continue;
        bool any = false;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            routes.push_back({iface.name().toStdString(), entry.ip().toIPv4Address(), group, kDiscoveryPort, true});
            any = true;
        }
        interfaces += any ? 1 : 0;
    }
    return routes;
}

}  // namespace

int32_t searchDevices(ONVIF_SDK_DeviceInfo *records, int32_t maxRecords, int searchMs) {
    // The search time counts from here: finding the interfaces is part of it.
    const auto deadline = SearchClock::now() + std::chrono::milliseconds(searchMs);
    const std::vector<ProbeRoute> routes = multicastRoutes();
    SearchTally tally;
    const int32_t found = runSearch(routes, records, maxRecords, deadline, &tally);
    if (found < 0) {
        trace("search: no interface that is up and can multicast");
        return -1;
    }
    trace("search: %d device%s in %d ms; %lld datagrams (%lld bytes) read, %lld not answers to this probe, "
          "%lld past the parse caps, %lld receive errors",
          found, found == 1 ? "" : "s", searchMs, static_cast<long long>(tally.datagrams),
          static_cast<long long>(tally.bytes), static_cast<long long>(tally.notAnswers),
          static_cast<long long>(tally.overCap), static_cast<long long>(tally.receiveErrors));
    return found;
}

}  // namespace onvifopen
