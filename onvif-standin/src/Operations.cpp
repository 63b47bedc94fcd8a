// The ONVIF_SDK_ operations as the adapter calls them. Each call is entered
// in the journal with copies of the blocks it was handed, then answered by
// the virtual camera network (network mode) or from the script. None lets an
// exception out (Barrier.h): a call that throws answers 0.
#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "Barrier.h"
#include "Handlers.h"
#include "StreamsByLogin.h"
#include "Journal.h"
#include "OnvifSDK.h"
#include "Script.h"
#include "network/NetworkMode.h"
#include "network/VirtualNetwork.h"

using namespace onvifstandin;
using network::virtualNetwork;

namespace {
// Largest block the journal copies for an operation that names its size.
constexpr int32_t kMaxCopiedBlock = 1 << 20;

size_t boundedSize(int32_t size, size_t unit = 1) {
    if (size <= 0)
        return 0;
    return std::min<size_t>(static_cast<size_t>(size) * unit, kMaxCopiedBlock);
}

int32_t answer(size_t entry, int32_t op) {
    const int32_t result = script().nextResult(op);
    journal().setResult(entry, result);
    return result;
}

// Enters the call in the journal. A call that OnvifStandIn_ThrowNextCall marked
// then throws std::bad_alloc, as an allocation failing here would; its
// answer, the failure result 0, is entered first.
size_t enter(int32_t op, std::initializer_list<uint64_t> args,
             std::vector<std::vector<uint8_t>> blocks = {}) {
    const size_t entry = journal().record(op, args, std::move(blocks));
    if (script().takeThrow(op)) {
        journal().setResult(entry, 0);
        throw std::bad_alloc();
    }
    return entry;
}

// Network mode: the network's answer, entered in the journal.
template <typename R>
R networkAnswer(size_t entry, R result) {
    journal().setResult(entry, static_cast<int64_t>(result));
    return result;
}
}  // namespace

extern "C" {

int32_t KVEX_STDCALL ONVIF_SDK_Init(void) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        const size_t entry = enter(ONVIF_STANDIN_OP_INIT, {});
        handlers().beginInit();
        if (network::inCharge())
            return networkAnswer(entry, virtualNetwork().powerOn());
        return answer(entry, ONVIF_STANDIN_OP_INIT);
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_UnInit(void) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        const size_t entry = enter(ONVIF_STANDIN_OP_UNINIT, {});
        virtualNetwork().powerOff();
        handlers().shutDown();
        return answer(entry, ONVIF_STANDIN_OP_UNINIT);
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_Login(uintptr_t first, uintptr_t second, uintptr_t third,
                                     uintptr_t fourth, int32_t fifth, int32_t sixth,
                                     void *loginParameter) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        const size_t entry = enter(
            ONVIF_STANDIN_OP_LOGIN,
            {asArg(first), asArg(second), asArg(third), asArg(fourth), asArg(fifth), asArg(sixth),
             asArg(loginParameter)},
            {copyBlock(loginParameter, sizeof(uintptr_t))});
        if (network::inCharge())
            return networkAnswer(entry, virtualNetwork().login(first, second, third, fourth));
        return answer(entry, ONVIF_STANDIN_OP_LOGIN);
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_Logout(int32_t loginHandle) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        const size_t entry = enter(ONVIF_STANDIN_OP_LOGOUT, {asArg(loginHandle)});
        if (network::inCharge())
            return networkAnswer(entry, virtualNetwork().logout(loginHandle));
        return answer(entry, ONVIF_STANDIN_OP_LOGOUT);
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_ActivateLogin(int32_t loginHandle) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        const size_t entry = enter(ONVIF_STANDIN_OP_ACTIVATE_LOGIN, {asArg(loginHandle)});
        if (network::inCharge())
            return networkAnswer(entry, virtualNetwork().activateLogin(loginHandle));
        return answer(entry, ONVIF_STANDIN_OP_ACTIVATE_LOGIN);
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_SetEventCB(ONVIF_SDK_EventHandler handler, void *userData) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        const size_t entry = enter(
            ONVIF_STANDIN_OP_SET_EVENT_CB,
            {asArg(reinterpret_cast<const void *>(handler)), asArg(userData)});
        handlers().setEventHandler(handler, userData);
        return answer(entry, ONVIF_STANDIN_OP_SET_EVENT_CB);
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_SetDisconnectCB(ONVIF_SDK_AnyHandler handler, void *userData) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        const size_t entry = enter(
            ONVIF_STANDIN_OP_SET_DISCONNECT_CB,
            {asArg(reinterpret_cast<const void *>(handler)), asArg(userData)});
        handlers().addDisconnectHandler(handler, userData);
        return answer(entry, ONVIF_STANDIN_OP_SET_DISCONNECT_CB);
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_GetConfig(int32_t loginHandle, int32_t configCode, int32_t zero,
                                         void *block, int32_t blockSize,
                                         int32_t *returnedLength) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        const size_t entry = enter(
            ONVIF_STANDIN_OP_GET_CONFIG,
            {asArg(loginHandle), asArg(configCode), asArg(zero), asArg(block), asArg(blockSize),
             asArg(returnedLength)},
            {copyBlock(block, boundedSize(blockSize)), copyBlock(returnedLength, sizeof(int32_t))});
        if (network::inCharge())
            return networkAnswer(entry, virtualNetwork().getConfig(loginHandle, configCode, block,
                                                                   blockSize, returnedLength));
        if (auto length = script().applyConfig(block, blockSize); length && returnedLength)
            *returnedLength = *length;
        return answer(entry, ONVIF_STANDIN_OP_GET_CONFIG);
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_SetConfig(int32_t loginHandle, int32_t configCode, void *block,
                                         int32_t blockSize, int32_t waitMs) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        const size_t entry = enter(
            ONVIF_STANDIN_OP_SET_CONFIG,
            {asArg(loginHandle), asArg(configCode), asArg(block), asArg(blockSize), asArg(waitMs)},
            {copyBlock(block, boundedSize(blockSize))});
        if (network::inCharge())
            return networkAnswer(
                entry, virtualNetwork().setConfig(loginHandle, configCode, block, blockSize));
        return answer(entry, ONVIF_STANDIN_OP_SET_CONFIG);
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_PTZControl(int32_t loginHandle, int32_t passThrough,
                                          int32_t command, int32_t first, int32_t second,
                                          int32_t third, int32_t flag) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        const size_t entry = enter(
            ONVIF_STANDIN_OP_PTZ_CONTROL,
            {asArg(loginHandle), asArg(passThrough), asArg(command), asArg(first), asArg(second),
             asArg(third), asArg(flag)});
        if (network::inCharge())
            return networkAnswer(
                entry, virtualNetwork().ptzControl(loginHandle, command, first, second, third));
        return answer(entry, ONVIF_STANDIN_OP_PTZ_CONTROL);
    });
}

uint32_t KVEX_STDCALL ONVIF_SDK_StartRealPlay(int32_t loginHandle,
                                              const ONVIF_SDK_PlayRequest *request,
                                              ONVIF_SDK_StreamDataHandler handler,
                                              void *userData) {
    return barrier(uint32_t{0}, [&]() -> uint32_t {
        const size_t entry = enter(
            ONVIF_STANDIN_OP_START_REAL_PLAY,
            {asArg(loginHandle), asArg(request), asArg(reinterpret_cast<const void *>(handler)),
             asArg(userData)},
            {copyBlock(request, sizeof(ONVIF_SDK_PlayRequest))});
        if (network::inCharge())
            return networkAnswer(
                entry, virtualNetwork().startRealPlay(loginHandle, request, handler, userData));
        if (const auto blockMs = script().awayBlockMs(loginHandle)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(*blockMs));
            journal().setResult(entry, 0);
            return 0;
        }
        const auto stream = static_cast<uint32_t>(answer(entry, ONVIF_STANDIN_OP_START_REAL_PLAY));
        if (stream == 0)
            return 0;
        handlers().openStream(stream, handler, userData);
        noteStreamOpened(stream, loginHandle, entry);
        if (const auto delivery = script().takeDeliverNextOpen())
            onOwnThread([&] {
                handlers().callStreamData(stream, 0, delivery->first, delivery->second, 0);
            });
        if (const auto reason = script().takeBreakNextOpen()) {
            handlers().closeStream(stream);
            onOwnThread([&] { handlers().callStreamDisconnect(stream, *reason, 0); });
        }
        return stream;
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_StopRealPlay(uint32_t streamHandle) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        const size_t entry = enter(ONVIF_STANDIN_OP_STOP_REAL_PLAY, {asArg(streamHandle)});
        if (network::inCharge())
            return networkAnswer(entry, virtualNetwork().stopRealPlay(streamHandle));
        handlers().closeStream(streamHandle);
        script().streamStopped(streamHandle);
        return answer(entry, ONVIF_STANDIN_OP_STOP_REAL_PLAY);
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_SearchDevice(ONVIF_SDK_DeviceInfo *records, int32_t maxRecords,
                                            int32_t *count, int32_t searchArgument) {
    return barrier(int32_t{0}, [&]() -> int32_t {
        const size_t entry = enter(
            ONVIF_STANDIN_OP_SEARCH_DEVICE,
            {asArg(records), asArg(maxRecords), asArg(count), asArg(searchArgument)},
            {copyBlock(records, boundedSize(maxRecords, sizeof(ONVIF_SDK_DeviceInfo))),
             copyBlock(count, sizeof(int32_t))});
        if (network::inCharge())
            return networkAnswer(entry, virtualNetwork().search(records, maxRecords, count));
        if (auto reported = script().applySearch(records, maxRecords); reported && count)
            *count = *reported;
        return answer(entry, ONVIF_STANDIN_OP_SEARCH_DEVICE);
    });
}

}  // extern "C"
