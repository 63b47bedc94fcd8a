// Kvex_SendPtzCtrl: one PTZ command, translated and sent with exactly one
// ONVIF_SDK_PTZControl call. Runs on the caller's thread, takes no lock and
// reads no adapter member; the login handle and the pass-through value go
// to the library unchanged.
#include "DeviceCalls.h"
#include "OnvifSDK.h"
#include "PtzCommands.h"

bool kvex::SendPtzCtrl(int32_t loginHandle, int32_t passThrough, int32_t command,
                          const PtzCtrlParam *param) {
    int32_t libraryCode = 0;
    if (!kvex::TranslatePtzCommand(command, libraryCode))
        return false;
    if (param == nullptr)
        return false;  // a known command without its record: nothing to send

    const uint8_t flag = param->flag;  // byte 20
    const kvex::PtzValues values = kvex::ArrangePtzValues(libraryCode, *param);
    return ONVIF_SDK_PTZControl(loginHandle, passThrough, kvex::CodeToSend(libraryCode, flag),
                                values.first, values.second, values.third,
                                static_cast<int32_t>(flag)) != 0;
}
