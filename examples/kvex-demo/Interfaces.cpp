#include "Interfaces.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>
#else
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#endif

namespace demo {

#if defined(_WIN32)

MulticastInterfaces multicastInterfaces() {
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_DNS_SERVER, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()), &size);
    }
    if (result == ERROR_NO_DATA)
        return MulticastInterfaces::None;
    if (result != NO_ERROR)
        return MulticastInterfaces::Unknown;
    for (auto *adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        if (adapter->OperStatus == IfOperStatusUp && (adapter->Flags & IP_ADAPTER_NO_MULTICAST) == 0 &&
            adapter->FirstUnicastAddress != nullptr)
            return MulticastInterfaces::Some;
    }
    return MulticastInterfaces::None;
}

#else

MulticastInterfaces multicastInterfaces() {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return MulticastInterfaces::Unknown;
    MulticastInterfaces found = MulticastInterfaces::None;
    for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_MULTICAST) != 0) {
            found = MulticastInterfaces::Some;
            break;
        }
    }
    freeifaddrs(list);
    return found;
}

#endif

}  // namespace demo
