// Keeps this library in the process once it has started threads of its own
// (the stream loops, the control loop and the notifier):
// FreeLibrary / dlclose then only drops a reference, so no thread runs code
// that has been unmapped and none is joined under the loader lock. On Windows
// the first call pins the DLL (GetModuleHandleExW with
// GET_MODULE_HANDLE_EX_FLAG_PIN); on Linux the library is linked with -z
// nodelete (onvif-open/CMakeLists.txt) and the call does nothing.
#ifndef ONVIF_OPEN_KEEP_LOADED_H
#define ONVIF_OPEN_KEEP_LOADED_H

namespace onvifopen {

// Any thread; cheap after the first call. Called as the first stream loop,
// the control loop and the notifier start.
void keepLibraryLoaded();

}  // namespace onvifopen

#endif
