#include "LibraryHarness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace peers {

Harness::Harness() {
    ONVIF_SDK_Init();
    ONVIF_SDK_SetDisconnectCB(reinterpret_cast<ONVIF_SDK_AnyHandler>(&Harness::onBroken), this);
}

Harness::~Harness() { ONVIF_SDK_UnInit(); }

int32_t Harness::login(const std::string &address, int port, const std::string &user,
                       const std::string &password) {
    uintptr_t parameter = 0;
    return ONVIF_SDK_Login(reinterpret_cast<uintptr_t>(address.c_str()), static_cast<uintptr_t>(port),
                           reinterpret_cast<uintptr_t>(user.c_str()),
                           reinterpret_cast<uintptr_t>(password.c_str()), 0, 0, &parameter);
}

uint32_t Harness::start(int32_t login, int channel, int streamIndex, Collector **frames) {
    collectors_.emplace_back(new Collector);
    *frames = collectors_.back().get();
    ONVIF_SDK_PlayRequest request{};
    request.channel = channel;
    request.streamIndex = streamIndex;
    request.value8 = 4000;
    request.value12 = 3000;
    request.value160 = 255;
    return ONVIF_SDK_StartRealPlay(login, &request, &Harness::onData, *frames);
}

void Harness::stop(uint32_t stream) { ONVIF_SDK_StopRealPlay(stream); }

std::vector<int32_t> Harness::breaks(uint32_t stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    return breaks_[stream];
}

int32_t KVEX_STDCALL Harness::onBroken(uint32_t stream, int32_t reason, void *user) {
    auto *self = static_cast<Harness *>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->breaks_[stream].push_back(reason);
    return 0;
}

int32_t KVEX_STDCALL Harness::onData(uint32_t, int32_t, uintptr_t data, uintptr_t length,
                                     void *user) {
    static_cast<Collector *>(user)->add(reinterpret_cast<const void *>(data), length);
    return 0;
}

double peakMemoryMiB() {
    FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    double kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::strtod(line + 6, nullptr);
    std::fclose(status);
    return kib / 1024.0;
}

}  // namespace peers
