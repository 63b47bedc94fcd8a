// The SOAP action of each operation the library sends, one row an
// operation, as the services' WSDLs name them. Pure: no I/O.
#ifndef ONVIF_OPEN_ACTIONS_H
#define ONVIF_OPEN_ACTIONS_H

#include <QByteArray>

namespace onvifopen {

// An operation's action: namespace "/" operation where portType is null
// (the device, media and PTZ services' soapAction), else namespace "/"
// portType "/" operation "Request" (the events and notification services'
// wsam:Action).
struct ActionRow {
    const char *operation;
    const char *ns;
    const char *portType;
};

// The action of the operation of that name (DeviceSession's names, the
// element name in s:Body); an operation not in the table gets the device
// service's namespace "/" name.
QByteArray soapAction(const char *operation);

}  // namespace onvifopen

#endif
