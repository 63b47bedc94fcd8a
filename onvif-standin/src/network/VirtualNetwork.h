// The virtual camera network: what the ONVIF_SDK_ operations do while the
// stand-in is in network mode.
//
// Threads. Operations run on the caller's thread. The network runs one
// scheduler thread (reboots, connection notices, motion events) and one
// feeder thread per live stream, from powerOn to powerOff. Every handler call
// goes through Handlers, always with mutex_ released.
//
// How the four login values carry a camera's address: first = address of a
// NUL-terminated address text ("192.168.50.11"), second = the port number,
// third = address of the NUL-terminated user name, fourth = address of the
// NUL-terminated password. Values below 4096 are taken as no text.
#ifndef ONVIF_STANDIN_VIRTUAL_NETWORK_H
#define ONVIF_STANDIN_VIRTUAL_NETWORK_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AlarmGenerator.h"
#include "Camera.h"
#include "OnvifSDK.h"
#include "RebootPlan.h"
#include "StreamFeeder.h"

namespace onvifstandin::network {

class VirtualNetwork final : public FeedSource {
public:
    // ONVIF_SDK_Init: reads the configuration and starts the scheduler; a
    // network that is on stays as it is. Returns 1, or 0 (and stays off)
    // when the configuration file cannot be read or parsed.
    int32_t powerOn();
    // ONVIF_SDK_UnInit and OnvifStandIn_Reset: stops and joins every network
    // thread, so no handler call of the network is running when it returns.
    void powerOff();

    // Blocks for the configured search time (or until powerOff), then
    // reports the reachable cameras. Returns 1, or 0 when the network is off.
    int32_t search(ONVIF_SDK_DeviceInfo *records, int32_t maxRecords, int32_t *count);
    int32_t login(uintptr_t address, uintptr_t port, uintptr_t user, uintptr_t password);
    int32_t logout(int32_t login);
    int32_t activateLogin(int32_t login);
    // Code 1 reads the camera's clock into an ONVIF_SDK_TimeConfig.
    int32_t getConfig(int32_t login, int32_t code, void *block, int32_t blockSize,
                      int32_t *returnedLength);
    // Code 3 sets the camera's clock from an ONVIF_SDK_TimeConfig.
    int32_t setConfig(int32_t login, int32_t code, const void *block, int32_t blockSize);
    int32_t ptzControl(int32_t login, int32_t code, int32_t first, int32_t second,
                       int32_t third);
    // Opens a stream of a channel (counted from 0) and starts its feeder. On
    // a camera that is away it blocks for the connect time-out, then fails.
    uint32_t startRealPlay(int32_t login, const ONVIF_SDK_PlayRequest *request,
                           ONVIF_SDK_StreamDataHandler handler, void *userData);
    // Closes a stream; when it returns (called from any thread but the
    // stream's own feeder) no delivery for the stream is running or due.
    int32_t stopRealPlay(uint32_t stream);

    bool frameState(uint32_t stream, FrameState *state) override;
    bool waitUntil(uint32_t stream, std::chrono::steady_clock::time_point deadline) override;

private:
    enum class StreamState { Live, Broken };
    struct Stream {
        int camera;
        int32_t channel;
        StreamState state;
        std::thread feeder;
    };
    struct Notice {
        int32_t login;
        int32_t code;
        int32_t port;
    };
    struct Event {
        int32_t login;
        ONVIF_SDK_EventInfo info;
    };
    // Work the scheduler found due, carried out with mutex_ released.
    struct Actions {
        std::vector<std::thread> feedersToJoin;
        std::vector<uint32_t> brokenStreams;
        std::vector<Notice> notices;
        std::vector<Event> events;
    };

    void schedulerLoop();
    // The four below expect mutex_ held.
    void collectDue(int64_t nowMs, Actions *actions);
    void goDown(int camera, Actions *actions);
    void comeBack(int camera, Actions *actions);
    Camera *reachableCamera(int32_t login);
    bool live(uint32_t stream) const;
    // The login is known but its camera does not answer (rebooting).
    bool awayCamera(int32_t login) const;
    void perform(Actions &actions);

    std::mutex mutex_;  // guards every member below
    std::condition_variable wake_;  // powerOff and stream changes: waiters re-check
    bool running_ = false;
    NetworkConfig config_;
    std::vector<Camera> cameras_;
    std::vector<RebootPlan> reboots_;
    std::unique_ptr<AlarmGenerator> alarms_;
    std::map<int32_t, int> logins_;      // login handle -> camera index
    std::map<uint32_t, Stream> streams_; // stream handle -> stream
    std::vector<std::thread> finished_;  // feeders that stopped their own stream
    std::thread scheduler_;
    std::chrono::steady_clock::time_point poweredOnAt_;
    int32_t nextLogin_ = 0x3001;    // never reused within the process
    uint32_t nextStream_ = 0x9001;  // never reused within the process
};

// The one network of the process, never destroyed (it may still run at exit).
VirtualNetwork &virtualNetwork();

}  // namespace onvifstandin::network

#endif
