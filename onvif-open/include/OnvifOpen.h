/* What the open OnvifSDK exports besides the ONVIF_SDK_ operations: how a
 * host tells it from the stand-in and from the vendor's library (it looks
 * the name up in the loaded OnvifSDK module; neither of those has it). */
#ifndef ONVIF_OPEN_H
#define ONVIF_OPEN_H

#if defined(_WIN32)
#  if defined(ONVIF_OPEN_BUILDING)
#    define ONVIF_OPEN_API __declspec(dllexport)
#  else
#    define ONVIF_OPEN_API __declspec(dllimport)
#  endif
#  define ONVIF_OPEN_CDECL __cdecl
#elif defined(__GNUC__)
#  define ONVIF_OPEN_API __attribute__((visibility("default")))
#  define ONVIF_OPEN_CDECL
#else
#  define ONVIF_OPEN_API
#  define ONVIF_OPEN_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version, e.g. "1.0.0": static text, any thread, any time
 * (before ONVIF_SDK_Init too). Caller-cleans. */
ONVIF_OPEN_API const char *ONVIF_OPEN_CDECL OnvifOpen_Version(void);

#ifdef __cplusplus
}
#endif

#endif
