// Drives the open OnvifSDK's operations directly (no adapter): logs in,
// opens streams with a collecting stream-data handler, and records stream
// breaks. One Harness a test; it calls ONVIF_SDK_Init and ONVIF_SDK_UnInit.
#ifndef KVEX_PEERS_LIBRARY_HARNESS_H
#define KVEX_PEERS_LIBRARY_HARNESS_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Collector.h"
#include "OnvifSDK.h"

namespace peers {

class Harness {
public:
    Harness();
    ~Harness();

    int32_t login(const std::string &address, int port, const std::string &user = "admin",
                  const std::string &password = "admin");
    // Opens a stream whose deliveries go to the returned collector (owned by
    // the harness); handle 0 when the library refused.
    uint32_t start(int32_t login, int channel, int streamIndex, Collector **frames);
    void stop(uint32_t stream);

    // Reasons the stream-disconnect handler got for a stream, in order.
    std::vector<int32_t> breaks(uint32_t stream);

    static int32_t KVEX_STDCALL onBroken(uint32_t stream, int32_t reason, void *user);
    static int32_t KVEX_STDCALL onData(uint32_t stream, int32_t, uintptr_t data, uintptr_t length,
                                       void *user);

private:
    std::mutex mutex_;  // guards breaks_
    std::map<uint32_t, std::vector<int32_t>> breaks_;
    std::vector<std::unique_ptr<Collector>> collectors_;  // test thread only
};

// Peak resident memory of this process so far (VmHWM), in MiB.
double peakMemoryMiB();

}  // namespace peers

#endif
