// The XML namespaces the library reads and writes, and the other URIs its
// requests carry, each written once, here. Requests declare the namespaces
// with xmlns() (soap/Envelope.cpp, discovery/Probe.cpp) and name their SOAP
// actions after them (soap/Actions.cpp); replies are read through
// the table below, under the prefixes its lookups use ("tt:Uri" is the
// local name Uri in the ONVIF schema namespace, whatever prefix the device
// chose). One row a namespace a lookup names.
#ifndef ONVIF_OPEN_NAMESPACES_H
#define ONVIF_OPEN_NAMESPACES_H

#include <QByteArray>
#include <QString>

namespace onvifopen {

constexpr char kNsSoap[] = "http://www.w3.org/2003/05/soap-envelope";      // SOAP 1.2
constexpr char kNsSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";  // SOAP 1.1 (replies only)
constexpr char kNsDevice[] = "http://www.onvif.org/ver10/device/wsdl";
constexpr char kNsMedia[] = "http://www.onvif.org/ver10/media/wsdl";
constexpr char kNsPtz[] = "http://www.onvif.org/ver20/ptz/wsdl";
constexpr char kNsEvents[] = "http://www.onvif.org/ver10/events/wsdl";
constexpr char kNsSchema[] = "http://www.onvif.org/ver10/schema";
constexpr char kNsTopics[] = "http://www.onvif.org/ver10/topics";
constexpr char kNsNotification[] = "http://docs.oasis-open.org/wsn/b-2";
// The notification service's WSDL: the SOAP actions of Renew and Unsubscribe.
constexpr char kNsNotificationWsdl[] = "http://docs.oasis-open.org/wsn/bw-2";
constexpr char kNsAddressing[] = "http://www.w3.org/2005/08/addressing";
// WS-Discovery's addressing.
constexpr char kNsAddressing04[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
constexpr char kNsDiscovery[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
constexpr char kNsNetwork[] = "http://www.onvif.org/ver10/network/wsdl";
constexpr char kNsSecurity[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr char kNsSecurityUtility[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

// URIs a request carries as values: the UsernameToken's password and nonce
// types (soap/Envelope.cpp), the Probe's addressee (discovery/Probe.cpp).
constexpr char kPasswordDigestType[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
constexpr char kBase64BinaryType[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
constexpr char kDiscoveryAddressee[] = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";

struct NamespaceRow {
    const char *prefix;
    const char *uri;
};

constexpr NamespaceRow kNamespaces[] = {
    {"s", kNsSoap},
    {"s11", kNsSoap11},
    {"tds", kNsDevice},
    {"trt", kNsMedia},
    {"tptz", kNsPtz},
    {"tev", kNsEvents},
    {"tt", kNsSchema},
    {"tns1", kNsTopics},
    {"wsnt", kNsNotification},
    {"wsa", kNsAddressing},
    {"wsa04", kNsAddressing04},
    {"d", kNsDiscovery},
    {"dn", kNsNetwork},
    {"wsse", kNsSecurity},
};

// The namespace URI of one of the prefixes above; empty for an unknown
// prefix (and for none: an unqualified name).
QString namespaceOf(const QString &prefix);

// The attribute that declares a namespace under a prefix, with the space
// before it: ` xmlns:prefix="uri"`.
inline QByteArray xmlns(const char *prefix, const char *uri) {
    return QByteArray(" xmlns:") + prefix + "=\"" + uri + "\"";
}

}  // namespace onvifopen

#endif
