// Where one stream's RTSP goes, read from its URI (RFC 2326 3.2): the host
// and port to connect to, the URL its requests name (the URI without its
// user information) and the credentials (those written in the URI, else
// the login's). Pure: no I/O, hostile input.
#ifndef ONVIF_OPEN_RTSP_ADDRESS_H
#define ONVIF_OPEN_RTSP_ADDRESS_H

#include <QByteArray>
#include <cstdint>

namespace onvifopen {

// The port of a URI that names none (RFC 2326 3.2).
constexpr uint16_t kRtspDefaultPort = 554;

struct RtspAddress {
    QByteArray requestUrl;  // fully encoded, without user information
    QByteArray host;
    uint16_t port = kRtspDefaultPort;
    QByteArray user, password;
};

// False for anything but an rtsp URI with a host and a port in 1..65535.
// A URI with a user name keeps its own credentials (its password, or none);
// one without takes loginUser and loginPassword.
bool parseRtspAddress(const QByteArray &uri, const QByteArray &loginUser, const QByteArray &loginPassword,
                      RtspAddress *address);

}  // namespace onvifopen

#endif
