// Keeps this library in the process once it has started threads of its own
// (the network's scheduler and feeder threads): FreeLibrary / dlclose then
// only drops a reference, so no thread runs code that has been unmapped and
// none is joined under the loader lock. On Windows the first call pins the DLL
// (GetModuleHandleExW with GET_MODULE_HANDLE_EX_FLAG_PIN); on Linux the
// library is linked with -z nodelete (onvif-standin/CMakeLists.txt) and the
// call does nothing.
#ifndef ONVIF_STANDIN_KEEP_LOADED_H
#define ONVIF_STANDIN_KEEP_LOADED_H

namespace onvifstandin::network {

// Any thread; cheap after the first call. Called by powerOn as it starts the
// network's threads.
void keepLibraryLoaded();

}  // namespace onvifstandin::network

#endif
