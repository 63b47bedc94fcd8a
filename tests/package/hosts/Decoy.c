/*
 * A DLL that takes the name of a library a host application may have loaded
 * for itself (Qt5Core.dll of the host's own Qt, the runtime DLLs of another
 * MinGW) and exports nothing that library would: any import of ours bound
 * to it fails.
 */
__declspec(dllexport) const char *kvexDecoyName(void) { return "a host's own DLL"; }
