// Whether this host could send a search's multicast probe at all: an
// interface that is up, can multicast and has an IPv4 address (what the
// open OnvifSDK's WS-Discovery search sends from). Asked only after a search
// failed, to tell that case from a library that cannot search. Main thread.
#ifndef KVEX_DEMO_INTERFACES_H
#define KVEX_DEMO_INTERFACES_H

namespace demo {

enum class MulticastInterfaces { Some, None, Unknown };

MulticastInterfaces multicastInterfaces();

}  // namespace demo

#endif
