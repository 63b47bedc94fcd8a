#include "soap/Actions.h"

#include "soap/Namespaces.h"

namespace onvifopen {
namespace {

constexpr ActionRow kActions[] = {
    {"GetSystemDateAndTime", kNsDevice, nullptr},
    {"SetSystemDateAndTime", kNsDevice, nullptr},
    {"GetCapabilities", kNsDevice, nullptr},
    {"GetServices", kNsDevice, nullptr},
    {"GetProfiles", kNsMedia, nullptr},
    {"GetStreamUri", kNsMedia, nullptr},
    {"ContinuousMove", kNsPtz, nullptr},
    {"Stop", kNsPtz, nullptr},
    {"SetPreset", kNsPtz, nullptr},
    {"GetPresets", kNsPtz, nullptr},
    {"GotoPreset", kNsPtz, nullptr},
    {"RemovePreset", kNsPtz, nullptr},
    {"GotoHomePosition", kNsPtz, nullptr},
    {"CreatePullPointSubscription", kNsEvents, "EventPortType"},
    {"PullMessages", kNsEvents, "PullPointSubscription"},
    {"Renew", kNsNotificationWsdl, "SubscriptionManager"},
    {"Unsubscribe", kNsNotificationWsdl, "SubscriptionManager"},
};

}  // namespace

QByteArray soapAction(const char *operation) {
    for (const ActionRow &row : kActions)
        if (qstrcmp(row.operation, operation) == 0)
            return row.portType == nullptr
                       ? QByteArray(row.ns) + "/" + operation
                       : QByteArray(row.ns) + "/" + row.portType + "/" + operation + "Request";
    return QByteArray(kNsDevice) + "/" + operation;
}

}  // namespace onvifopen
