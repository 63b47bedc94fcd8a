/* Loads the installed library by the path find_package(KvexOnvif) gave and
 * calls it; checks the installed version header against the package's
 * version. Exits 0 when all holds. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "KvexOnvif.h"
#include "KvexOnvifVersion.h"

/* The # operator takes its argument unexpanded, so STRINGIFY goes through this second macro: with
   KVEX_VERSION_MAJOR defined as 3 it gives "3", not "KVEX_VERSION_MAJOR". */
#define STRINGIFY2(x) #x
#define STRINGIFY(x) STRINGIFY2(x)

int main(void) {
    /* Adjacent literals merge at compile time, so parts 1, 2 and 3 become "1.2.3". */
    const char *assembled = STRINGIFY(KVEX_VERSION_MAJOR) "." STRINGIFY(KVEX_VERSION_MINOR) "." STRINGIFY(
        KVEX_VERSION_PATCH);
    void *library;
    bool (*ioControl)(void);
    bool (*initSdk)(int32_t);
    void (*unInitSdk)(void);

    printf("KvexOnvifVersion.h: %s, package: %s, library: %s\n", KVEX_VERSION, PACKAGE_VERSION,
           KVEX_LIBRARY_PATH);
    if (strcmp(KVEX_VERSION, PACKAGE_VERSION) != 0 || strcmp(KVEX_VERSION, assembled) != 0) {
        printf("FAILED: the version header and the package disagree\n");
        return 1;
    }
    /* RTLD_NOW resolves function references during the load, so an unresolved one fails here with
       a dlerror text instead of at a later call. */
    library = dlopen(KVEX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        printf("FAILED: %s\n", dlerror());
        return 1;
    }
    *(void **)&ioControl = dlsym(library, "Kvex_IoControl");
    *(void **)&initSdk = dlsym(library, "Kvex_InitSDK");
    *(void **)&unInitSdk = dlsym(library, "Kvex_UnInitSDK");
    if (ioControl == NULL || initSdk == NULL || unInitSdk == NULL) {
        printf("FAILED: exports missing\n");
        return 1;
    }
    if (ioControl() || !initSdk(5)) {
        printf("FAILED: Kvex_IoControl should fail and Kvex_InitSDK succeed\n");
        return 1;
    }
    /* Must come before dlclose, which may unmap the code these pointers refer to. */
    unInitSdk();
    dlclose(library);
    printf("consumer: ok\n");
    return 0;
}
