// Values that both sides of the ONVIF client library's interface use: the
// adapter reads them, the stand-in and the open library produce them. Each
// is written here once; what a value stands for on the device side is the
// library's affair, the adapter deals in the numbers only.
#ifndef KVEX_ONVIF_VALUES_H
#define KVEX_ONVIF_VALUES_H

#include <stdint.h>

// Reason code of the stream-disconnect handler for a stream that broke and
// is to be opened again (the adapter reopens it and tells the application
// nothing). Any other reason goes to the application as it is.
#define ONVIF_SDK_REASON_REOPEN 7

// Second value of a connection notice (login handle, this value, the
// device's port): the device of that login went away, or answers again. The
// adapter passes every notice on to the application as it is, and on the
// connection-back value reopens at once the views waiting for that device.
#define ONVIF_SDK_CONNECTION_LOST 0
#define ONVIF_SDK_CONNECTION_BACK 1

// Configuration codes of ONVIF_SDK_GetConfig and ONVIF_SDK_SetConfig for the
// device's time block (ONVIF_SDK_TimeConfig).
#define ONVIF_SDK_CONFIG_TIME_READ 1
#define ONVIF_SDK_CONFIG_TIME_WRITE 3

// Event kinds of ONVIF_SDK_EventInfo::kind that the adapter's alarm table
// reads, and the device events the open library and the stand-in report
// under them. Other kinds are passed on and change no alarm.
#define ONVIF_SDK_EVENT_FIELD 1          // a field detector (line, region)
#define ONVIF_SDK_EVENT_AUDIO 3          // audio detection
#define ONVIF_SDK_EVENT_MOTION 4         // motion detection
#define ONVIF_SDK_EVENT_DIGITAL_INPUT 5  // a digital input changed
#define ONVIF_SDK_EVENT_VIDEO_LOSS 6     // video source lost
#define ONVIF_SDK_EVENT_TAMPER 12        // tampering
// ONVIF_SDK_EventInfo::state: 0 raises the channel's alarm, anything else
// clears it; the libraries send 1 to clear.
#define ONVIF_SDK_EVENT_RAISED 0
#define ONVIF_SDK_EVENT_CLEARED 1

// Device kinds of ONVIF_SDK_DeviceInfo::kind. The libraries of this
// project report the first three; the adapter maps all six.
#define ONVIF_SDK_DEVICE_CAMERA 0   // a video transmitter
#define ONVIF_SDK_DEVICE_PTZ 1      // a transmitter whose scopes say type/ptz
#define ONVIF_SDK_DEVICE_ENCODER 2  // scopes say type/video_encoder
#define ONVIF_SDK_DEVICE_KIND_3 3
#define ONVIF_SDK_DEVICE_KIND_4 4
#define ONVIF_SDK_DEVICE_KIND_5 5

// Login arguments that take a text (the host) may carry a number instead; a
// value below this is taken for a number, never for the address of a text.
#define ONVIF_SDK_LOWEST_TEXT_ADDRESS 4096u

#endif
