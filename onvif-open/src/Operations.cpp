// The thirteen ONVIF_SDK_ operations of the open library. Each runs on the
// caller's thread; a call's SOAP exchanges (login, PTZ, time, the stream
// URI) run on the control loop (net/ControlLoop.h) while the caller waits,
// streams on the stream loops, and the watches and subscriptions that
// ActivateLogin starts on the control loop, their handler calls on the
// notifier's thread (device/Notifier.h). None lets an exception out
// (support/Barrier.h): a call that throws gives 0.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstring>

#include "OnvifSDK.h"
#include "device/DeviceSession.h"
#include "discovery/Search.h"
#include "device/ProfileChoice.h"
#include "device/Ptz.h"
#include "device/Registry.h"
#include "device/TimeConfig.h"
#include "net/StreamLoops.h"
#include "rtsp/RtspStream.h"
#include "soap/Envelope.h"
#include "support/Barrier.h"
#include "support/Handlers.h"
#include "support/Settings.h"
#include "support/Trace.h"
#include "support/Limits.h"

using namespace onvifopen;

namespace {

// A login value that carries the address of a NUL-terminated text.
bool textAt(uintptr_t value, QByteArray *text) {
    if (value < ONVIF_SDK_LOWEST_TEXT_ADDRESS)
        return false;
    const char *p = reinterpret_cast<const char *>(value);
    const size_t length = strnlen(p, limits::kArgumentTextBytes + 1);
    if (length > limits::kArgumentTextBytes)
        return false;
    *text = QByteArray(p, static_cast<int>(length));
    return true;
}

}  // namespace

extern "C" {

int32_t KVEX_STDCALL ONVIF_SDK_Init(void) {
    return barrier("Init", int32_t{0}, [&]() -> int32_t {
        handlers().clear();
        settings().allowBasic = qgetenv("ONVIF_ALLOW_BASIC") != "0";
        trace("init");
        return 1;
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_UnInit(void) {
    return barrier("UnInit", int32_t{0}, [&]() -> int32_t {
        registry().shutDown();
        // Every stream was asked to close; the loops end once their TEARDOWNs
        // are answered or waited out.
        streamLoops().shutDown(settings().teardownMs.load() + limits::kCallerMarginMs);
        handlers().clear();
        trace("uninit");
        return 1;
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_Login(uintptr_t first, uintptr_t second, uintptr_t third,
                                     uintptr_t fourth, int32_t, int32_t, void *) {
    return barrier("Login", int32_t{0}, [&]() -> int32_t {
        LoginTarget target;
        QByteArray host;
        if (!textAt(first, &host) || host.isEmpty() || second == 0 || second > 65535 ||
            !textAt(third, &target.user) || !textAt(fourth, &target.password))
            return 0;
        target.host = QString::fromUtf8(host);
        target.port = static_cast<quint16>(second);
        auto session = DeviceSession::login(target);
        if (!session)
            return 0;
        return registry().addLogin(std::move(session));
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_Logout(int32_t loginHandle) {
    return barrier("Logout", int32_t{0}, [&]() -> int32_t {
        return registry().removeLogin(loginHandle) ? 1 : 0;
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_ActivateLogin(int32_t loginHandle) {
    return barrier("ActivateLogin", int32_t{0}, [&]() -> int32_t {
        return registry().activate(loginHandle) ? 1 : 0;
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_SetEventCB(ONVIF_SDK_EventHandler handler, void *userData) {
    return barrier("SetEventCB", int32_t{0}, [&]() -> int32_t {
        handlers().setEvent(handler, userData);
        return 1;
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_SetDisconnectCB(ONVIF_SDK_AnyHandler handler, void *userData) {
    return barrier("SetDisconnectCB", int32_t{0}, [&]() -> int32_t {
        handlers().setDisconnect(handler, userData);
        return 1;
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_GetConfig(int32_t loginHandle, int32_t configCode, int32_t,
                                         void *block, int32_t blockSize, int32_t *returnedLength) {
    return barrier("GetConfig", int32_t{0}, [&]() -> int32_t {
        const auto device = registry().login(loginHandle);
        if (!device || configCode != ONVIF_SDK_CONFIG_TIME_READ || block == nullptr ||
            blockSize < static_cast<int32_t>(sizeof(TimeBlock)))
            return 0;
        TimeBlock config;
        if (!readTimeConfig(*device, &config))
            return 0;
        std::memcpy(block, &config, sizeof config);
        if (returnedLength != nullptr)
            *returnedLength = static_cast<int32_t>(sizeof config);
        return 1;
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_SetConfig(int32_t loginHandle, int32_t configCode, void *block,
                                         int32_t blockSize, int32_t waitMs) {
    return barrier("SetConfig", int32_t{0}, [&]() -> int32_t {
        const auto device = registry().login(loginHandle);
        if (!device || configCode != ONVIF_SDK_CONFIG_TIME_WRITE || block == nullptr ||
            blockSize < static_cast<int32_t>(sizeof(TimeBlock)))
            return 0;
        TimeBlock config;
        std::memcpy(&config, block, sizeof config);
        const bool given = waitMs >= limits::kMinSetConfigWaitMs && waitMs <= limits::kMaxSetConfigWaitMs;
        const int timeoutMs = given ? waitMs : settings().replyMs.load();
        return writeTimeConfig(*device, config, timeoutMs);
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_PTZControl(int32_t loginHandle, int32_t passThrough, int32_t command,
                                          int32_t first, int32_t, int32_t, int32_t flag) {
    return barrier("PTZControl", int32_t{0}, [&]() -> int32_t {
        const auto device = registry().login(loginHandle);
        if (!device)
            return 0;
        return ptzCommand(*device, passThrough, command, first, flag);
    });
}

uint32_t KVEX_STDCALL ONVIF_SDK_StartRealPlay(int32_t loginHandle, const ONVIF_SDK_PlayRequest *request,
                                              ONVIF_SDK_StreamDataHandler handler, void *userData) {
    return barrier("StartRealPlay", uint32_t{0}, [&]() -> uint32_t {
        if (StreamLoops::onLoopThread()) {
            // From inside a stream handler: the set-up would wait for the loop
            // this call holds, and its SOAP exchange would stall every stream.
            trace("start from inside a stream handler refused");
            return 0;
        }
        const auto device = registry().login(loginHandle);
        if (!device || request == nullptr)
            return 0;
        const MediaProfile *profile = profileFor(device->profiles(), request->channel, request->streamIndex);
        if (profile == nullptr) {
            trace("start channel %d stream %d: no such profile", request->channel, request->streamIndex);
            return 0;
        }
        const QString body =
            QStringLiteral("<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream>"
                           "<tt:Transport><tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>"
                           "<trt:ProfileToken>%1</trt:ProfileToken></trt:GetStreamUri>")
                .arg(xmlEscaped(profile->token));
        QByteArray reply;
        QString uri;
        if (!device->call(QUrl(device->services().media), "GetStreamUri", body, &reply) ||
            !parseStreamUri(reply, &uri))
            return 0;
        StreamTarget target;
        target.uri = uri.toUtf8();
        // The login's credentials go only to the login's own host; a URI on
        // another host keeps only the user and password written inside it.
        if (device->auth()->isOwnHost(QUrl(uri))) {
            target.user = device->target().user;
            target.password = device->target().password;
        } else {
            trace("start channel %d stream %d: stream on %s, no login credentials (not the login's host)",
                  request->channel, request->streamIndex, qPrintable(QUrl(uri).host()));
        }
        target.handle = registry().reserveStream();
        target.handler = handler;
        target.userData = userData;
        auto stream = std::make_shared<RtspStream>(target);
        if (!stream->start())
            return 0;
        registry().addStream(target.handle, stream);
        trace("start channel %d stream %d: profile %s, stream %u", request->channel, request->streamIndex,
              qPrintable(profile->token), target.handle);
        // The last step: from here on the stream's frames reach the handler.
        stream->release();
        return target.handle;
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_StopRealPlay(uint32_t streamHandle) {
    return barrier("StopRealPlay", int32_t{0}, [&]() -> int32_t {
        registry().stopStream(streamHandle);
        trace("stop stream %u", streamHandle);
        return 1;
    });
}

int32_t KVEX_STDCALL ONVIF_SDK_SearchDevice(ONVIF_SDK_DeviceInfo *records, int32_t maxRecords, int32_t *count,
                                            int32_t searchArgument) {
    return barrier("SearchDevice", int32_t{0}, [&]() -> int32_t {
        // The search argument, when within the search bounds, is the search
        // time in ms; otherwise the default.
        const bool given = searchArgument >= limits::kMinSearchMs && searchArgument <= limits::kMaxSearchMs;
        const int searchMs = given ? searchArgument : settings().searchMs.load();
        if (records == nullptr || maxRecords <= 0) {
            if (count != nullptr)
                *count = -1;
            return 0;
        }
        const int32_t found =
            searchDevices(records, std::min<int32_t>(maxRecords, limits::kSearchRecords), searchMs);
        if (count != nullptr)
            *count = found;
        return found >= 0 ? 1 : 0;
    });
}

}  // extern "C"
