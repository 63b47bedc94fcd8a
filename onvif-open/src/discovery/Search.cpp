#include "discovery/Search.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSet>
#include <QUdpSocket>
#include <QUuid>
#include <memory>
#include <vector>

#include "discovery/Probe.h"
#include "support/Trace.h"
#include "support/Limits.h"

namespace onvifopen {
namespace {

constexpr quint16 kDiscoveryPort = 3702;           // WS-Discovery, SOAP over UDP
constexpr char kDiscoveryGroup[] = "239.255.255.250";
constexpr int kSliceMs = 20;                       // each socket's wait in turn

}  // namespace

int32_t searchDevices(ONVIF_SDK_DeviceInfo *records, int32_t maxRecords, int searchMs) {
    const QString messageId = QStringLiteral("uuid:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray probe = probeMessage(messageId);
    std::vector<std::unique_ptr<QUdpSocket>> sockets;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::CanMulticast) ||
            static_cast<int>(sockets.size()) >= limits::kSearchInterfaces)
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            auto socket = std::make_unique<QUdpSocket>();
            if (!socket->bind(entry.ip(), 0)) {
                trace("search: cannot bind %s", qPrintable(entry.ip().toString()));
                continue;
            }
            socket->setMulticastInterface(iface);
            if (socket->writeDatagram(probe, QHostAddress(QString::fromLatin1(kDiscoveryGroup)), kDiscoveryPort) !=
                probe.size()) {
                trace("search: no probe from %s (%s)", qPrintable(iface.name()), qPrintable(entry.ip().toString()));
                continue;
            }
            trace("search: probe from %s (%s)", qPrintable(iface.name()), qPrintable(entry.ip().toString()));
            sockets.push_back(std::move(socket));
            break;  // one probe an interface
        }
    }
    if (sockets.empty()) {
        trace("search: no interface that is up and can multicast");
        return -1;
    }
    QSet<QString> endpoints;
    int32_t found = 0;
    QElapsedTimer timer;
    timer.start();
    QByteArray datagram;
    while (timer.elapsed() < searchMs) {
        for (auto &socket : sockets) {
            if (!socket->hasPendingDatagrams() && !socket->waitForReadyRead(kSliceMs))
                continue;
            while (socket->hasPendingDatagrams()) {
                datagram.resize(limits::kSearchDatagramBytes);
                const qint64 n = socket->readDatagram(datagram.data(), datagram.size());
                if (n <= 0)
                    continue;
                datagram.resize(static_cast<int>(n));
                std::vector<ProbeMatch> matches;
                if (!parseProbeMatches(datagram, messageId, &matches))
                    continue;
                for (const ProbeMatch &m : matches) {
                    if (endpoints.contains(m.endpoint) || found >= maxRecords)
                        continue;
                    if (records != nullptr && deviceRecordOf(m, &records[found])) {
                        endpoints.insert(m.endpoint);
                        trace("search: %s at %s:%d", qPrintable(m.endpoint), records[found].firstText,
                              records[found].numericValue);
                        ++found;
                    }
                }
            }
        }
    }
    trace("search: %d device%s in %d ms", found, found == 1 ? "" : "s", searchMs);
    return found;
}

}  // namespace onvifopen
