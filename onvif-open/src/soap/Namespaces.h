// The XML namespaces the library reads and writes, under the prefixes its
// lookups use ("tt:Uri" is the local name Uri in the ONVIF schema
// namespace, whatever prefix the device chose). One row a namespace.
#ifndef ONVIF_OPEN_NAMESPACES_H
#define ONVIF_OPEN_NAMESPACES_H

#include <QString>

namespace onvifopen {

struct NamespaceRow {
    const char *prefix;
    const char *uri;
};

constexpr NamespaceRow kNamespaces[] = {
    {"s", "http://www.w3.org/2003/05/soap-envelope"},       // SOAP 1.2
    {"s11", "http://schemas.xmlsoap.org/soap/envelope/"},   // SOAP 1.1 (replies only)
    {"tds", "http://www.onvif.org/ver10/device/wsdl"},
    {"trt", "http://www.onvif.org/ver10/media/wsdl"},
    {"tptz", "http://www.onvif.org/ver20/ptz/wsdl"},
    {"tev", "http://www.onvif.org/ver10/events/wsdl"},
    {"tt", "http://www.onvif.org/ver10/schema"},
    {"tns1", "http://www.onvif.org/ver10/topics"},
    {"wsnt", "http://docs.oasis-open.org/wsn/b-2"},
    {"wsa", "http://www.w3.org/2005/08/addressing"},
    {"wsa04", "http://schemas.xmlsoap.org/ws/2004/08/addressing"},  // WS-Discovery's addressing
    {"d", "http://schemas.xmlsoap.org/ws/2005/04/discovery"},
    {"dn", "http://www.onvif.org/ver10/network/wsdl"},
    {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"},
};

// The namespace URI of one of the prefixes above; empty for an unknown
// prefix (and for none: an unqualified name).
QString namespaceOf(const QString &prefix);

}  // namespace onvifopen

#endif
