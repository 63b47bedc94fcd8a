// The library's tables: logged-in devices by login handle and open streams
// by stream handle. The mutex guards both tables and nothing else; it is
// never held across network work or a handler call (sessions and streams
// are shared_ptr, taken out under the lock and used outside it).
#ifndef ONVIF_OPEN_REGISTRY_H
#define ONVIF_OPEN_REGISTRY_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "device/ConnectionWatch.h"
#include "device/DeviceSession.h"
#include "device/EventSubscription.h"
#include "device/Notifier.h"
#include "rtsp/RtspStream.h"

namespace onvifopen {

class Registry {
public:
    int32_t addLogin(std::shared_ptr<DeviceSession> session);
    std::shared_ptr<DeviceSession> login(int32_t handle);
    // Starts the login's connection watch and event subscription (once);
    // false for an unknown handle, or when the control loop's or the
    // notifier's thread cannot be had.
    bool activate(int32_t handle);
    // Forgets the login and stops its watch and subscription (which
    // unsubscribes on the loop); false for an unknown handle. When it
    // returns no handler call of the login runs or will start (from inside
    // one: none after it).
    bool removeLogin(int32_t handle);

    uint32_t reserveStream();
    void addStream(uint32_t handle, std::shared_ptr<RtspStream> stream);
    // Takes the stream out of the table and stops it.
    void stopStream(uint32_t handle);

    // Stops every stream, watch and subscription and forgets every login
    // (UnInit).
    void shutDown();

private:
    struct Login {
        std::shared_ptr<DeviceSession> session;
        std::shared_ptr<ConnectionWatch> watch;      // with events and gate: once activated
        std::shared_ptr<EventSubscription> events;
        std::shared_ptr<Notifier::Gate> gate;        // of its handler calls
    };
    // Stops the watch and the subscription and closes the gate; no lock held.
    static void stopLogin(const Login &login);

    std::mutex mutex_;  // guards every member below
    std::map<int32_t, Login> logins_;
    std::map<uint32_t, std::shared_ptr<RtspStream>> streams_;
    int32_t nextLogin_ = 0x6001;   // never reused within the process
    uint32_t nextStream_ = 0xA001; // never reused within the process
};

// The process's tables, never destroyed (see Registry.cpp).
Registry &registry();

}  // namespace onvifopen

#endif
