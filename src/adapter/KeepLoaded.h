// Keeps this library in the process once it has state that other code may
// call into: the handlers it registered with the ONVIF client library, the
// reconnect threads, the application's callbacks that those threads call.
// After that, FreeLibrary / dlclose only drops the application's reference:
// no code of this library is unmapped under a thread that runs it, and no
// thread is joined under the loader lock.
//
// On Windows the module is pinned (GetModuleHandleExW with
// GET_MODULE_HANDLE_EX_FLAG_PIN) by the first call; on Linux the library is
// linked with -z nodelete (src/CMakeLists.txt), so dlclose never unloads it
// and the call does nothing.
#ifndef KVEX_ADAPTER_KEEP_LOADED_H
#define KVEX_ADAPTER_KEEP_LOADED_H

namespace kvex {

// Any thread; cheap after the first call. Called as the adapter is created.
void KeepLibraryLoaded();

}  // namespace kvex

#endif
