// WS-Discovery (2005/04) for ONVIF devices, on bytes alone: the Probe for
// type dn:NetworkVideoTransmitter, and the ProbeMatches answers read back
// (hostile datagrams, namespace-matched, counts bounded). No I/O.
#ifndef ONVIF_OPEN_PROBE_H
#define ONVIF_OPEN_PROBE_H

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <vector>

#include "OnvifSDK.h"

namespace onvifopen {

struct ProbeMatch {
    QString endpoint;  // EndpointReference/Address: the device's identity
    QString types;
    QString scopes;    // space-separated URIs
    QString xaddrs;    // space-separated service addresses
};

// The Probe datagram with this MessageID ("uuid:...").
QByteArray probeMessage(const QString &messageId);
// The matches of a ProbeMatches answer that relates to messageId; false
// for anything else (another search's answer, not SOAP, a fault).
bool parseProbeMatches(const QByteArray &datagram, const QString &messageId, std::vector<ProbeMatch> *matches);
// The cheap test a search makes before it parses a datagram (a byte search,
// linear in size): false when the bytes hold no "ProbeMatches" or not the
// text of messageId (UTF-8), so that parseProbeMatches would be false too.
// A device writes its RelatesTo, a uuid URI, as plain text: one that wrote
// it with character references would not be found.
bool mayAnswerProbe(const char *data, size_t size, const QByteArray &messageId);

// One device record as the library reports it: address and port of the
// first usable http XAddr (a plain host name, IPv4 or bracketed IPv6
// address with no '%' in it, and a port from 1 to 65535 or none: 80), name
// and hardware from the scopes (onvif://www.onvif.org/name/...,
// .../hardware/..., percent-decoded), the kind from every type scope
// (.../type/..., see onvif-open/README.md). False when no XAddr is usable.
bool deviceRecordOf(const ProbeMatch &match, ONVIF_SDK_DeviceInfo *record);


}  // namespace onvifopen

#endif
