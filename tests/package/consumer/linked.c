/* A host linked against the installed library through the imported target
 * KvexOnvif::KvexOnvif: it calls the exports by their declarations in the
 * header, so a wrong import library, a missing export or a wrong calling
 * convention fails to link or fails here. Exits 0 when all holds. */
#include <stdio.h>

#include "KvexOnvif.h"
#include "KvexOnvifVersion.h"

int main(void) {
    if (Kvex_IoControl() || KVEX_MouseClick()) {
        printf("FAILED: an inert export returned true\n");
        return 1;
    }
    if (!Kvex_InitSDK(5)) {
        printf("FAILED: Kvex_InitSDK\n");
        return 1;
    }
    if (Kvex_LoginDevice(0, 0, 0, 0, NULL, 0) != 0 || Kvex_StopRealPlay(12345, 0, 0) != 1) {
        printf("FAILED: a null login record or an unknown play handle\n");
        return 1;
    }
    Kvex_UnInitSDK();
    printf("linked host (KvexOnvif %s): ok\n", KVEX_VERSION);
    return 0;
}
