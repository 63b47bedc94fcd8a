// The library's tables: logged-in devices by login handle and open streams
// by stream handle. The lock guards both tables and nothing else; it is
// never held across network work or a handler call (sessions and streams
// are shared_ptr, taken out under the lock and used outside it).
#ifndef ONVIF_OPEN_REGISTRY_H
#define ONVIF_OPEN_REGISTRY_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "device/ConnectionWatch.h"
#include "device/DeviceSession.h"
#include "device/EventSubscription.h"
#include "device/Notifier.h"
#include "rtsp/RtspStream.h"
#include "support/Lock.h"

namespace onvifopen {

class Registry {
public:
    int32_t addLogin(std::shared_ptr<DeviceSession> session) KVEX_EXCLUDES(lock_);
    std::shared_ptr<DeviceSession> login(int32_t handle) KVEX_EXCLUDES(lock_);
    // Starts the login's connection watch and event subscription (once);
    // false for an unknown handle, or when the control loop's or the
    // notifier's thread cannot be had.
    bool activate(int32_t handle) KVEX_EXCLUDES(lock_);
    // Forgets the login and stops its watch and subscription (which
    // unsubscribes on the loop); false for an unknown handle. When it
    // returns no handler call of the login runs or will start (from inside
    // one: none after it).
    bool removeLogin(int32_t handle) KVEX_EXCLUDES(lock_);

    uint32_t reserveStream() KVEX_EXCLUDES(lock_);
    void addStream(uint32_t handle, std::shared_ptr<RtspStream> stream) KVEX_EXCLUDES(lock_);
    // Takes the stream out of the table and stops it.
    void stopStream(uint32_t handle) KVEX_EXCLUDES(lock_);

    // Stops every stream, watch and subscription and forgets every login
    // (UnInit).
    void shutDown() KVEX_EXCLUDES(lock_);

private:
    struct Login {
        std::shared_ptr<DeviceSession> session;
        std::shared_ptr<ConnectionWatch> watch;      // with events and gate: once activated
        std::shared_ptr<EventSubscription> events;
        std::shared_ptr<Notifier::Gate> gate;        // of its handler calls
    };
    // Stops the watch and the subscription and closes the gate; no lock held.
    static void stopLogin(const Login &login);

    Lock lock_;
    std::map<int32_t, Login> logins_ KVEX_GUARDED_BY(lock_);
    std::map<uint32_t, std::shared_ptr<RtspStream>> streams_ KVEX_GUARDED_BY(lock_);
    int32_t nextLogin_ KVEX_GUARDED_BY(lock_) = 0x6001;   // never reused within the process
    uint32_t nextStream_ KVEX_GUARDED_BY(lock_) = 0xA001; // never reused within the process
};

// The process's tables, never destroyed (see Registry.cpp).
Registry &registry();

}  // namespace onvifopen

#endif
