// OnvifOpen_Version: the one export of the open library that is its own.
#include "OnvifOpen.h"

extern "C" const char *ONVIF_OPEN_CDECL OnvifOpen_Version(void) { return ONVIF_OPEN_VERSION; }
