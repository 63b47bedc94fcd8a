/*
 * Drives the library through one fixed sequence of calls and judges it by return values, filled
 * records and a delivery counter. The search supplies the address and number for the login, whose
 * handle the live view, time sync and logout need, so the order matters. The first failed step
 * ends the run with its number. The static state is shared, so only one run may be active at a
 * time.
 */
#include "Scenario.h"

/* Written by the library's stream thread (one delivery at a time, under the
 * library's live-view lock), read by the scenario's thread. */
static volatile int32_t deliveries;

static void KVEX_STDCALL onStreamData(int32_t playHandle, int32_t reserved, uintptr_t data,
                                      uintptr_t length, uintptr_t userData) {
    (void)playHandle;
    (void)reserved;
    (void)data;
    (void)length;
    (void)userData;
    deliveries = deliveries + 1;
}

/* Large records live here, not on the stack: a host without a C runtime
 * has no stack probe. */
static DeviceSearchInfo devices[KVEX_SEARCH_MAX_DEVICES];
static LoginOutputRecord loginRecord;
/* Sixteen characters plus a terminator: the copy loop never writes address[16], which stays zero
   from static initialisation. */
static char address[17];

static void appendText(char *line, int *used, const char *text) {
    /* Stops at 120 characters, cutting longer text, so the terminator always fits in the 128-byte
       line of step(). */
    while (*text != '\0' && *used < 120)
        line[(*used)++] = *text++;
    line[*used] = '\0';
}

static void appendNumber(char *line, int *used, int32_t value) {
    char digits[12];
    int count = 0;
    /* Negating as unsigned avoids signed overflow: INT32_MIN gives 2147483648. */
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    if (value < 0)
        appendText(line, used, "-");
    /* Digits come out lowest first, 305 as 5, 0, 3, and the loop below reverses them; testing at
       the end lets 0 print as "0". */
    do {
        digits[count++] = (char)('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0u);
    while (count > 0) {
        char one[2] = {digits[--count], '\0'};
        appendText(line, used, one);
    }
}

/* Prints "scenario: <what> <value> ok|FAILED" and returns whether it held. */
static bool step(const ScenarioHost *host, const char *what, int32_t value, bool held) {
    char line[128];
    int used = 0;
    line[0] = '\0';
    appendText(line, &used, "scenario: ");
    appendText(line, &used, what);
    appendText(line, &used, " ");
    appendNumber(line, &used, value);
    appendText(line, &used, held ? " ok" : " FAILED");
    host->print(line);
    return held;
}

int kvexRunScenario(const KvexExports *api, const ScenarioHost *host) {
    int32_t count = -1;
    bool result;
    int32_t login;
    int32_t play;
    int32_t seen;
    int waited;
    int i;

    result = api->IoControl();
    if (!step(host, "Kvex_IoControl, false:", result, !result))
        return 1;
    result = api->InitSDK(77);
    if (!step(host, "Kvex_InitSDK(77)", result, result))
        return 2;
    result = api->SearchDevice(devices, &count, 0);
    if (!step(host, "Kvex_SearchDevice, devices found:", count,
              result && count >= 1 && devices[0].initValue == 77))
        return 3;
    for (i = 0; i < 16; ++i)
        address[i] = devices[0].firstText[i];
    login = api->LoginDevice((uintptr_t)address, (uintptr_t)devices[0].numericValue,
                             (uintptr_t)"admin", (uintptr_t)"admin", &loginRecord, 0);
    if (!step(host, "Kvex_LoginDevice, handle", login,
              login != 0 && loginRecord.first == 1 && loginRecord.second == 2))
        return 4;
    /* Reset before the start, because the stream thread may deliver before StartRealPlay returns. */
    deliveries = 0;
    play = api->StartRealPlay(login, 0, 1, 0, onStreamData, 0, 0);
    if (!step(host, "Kvex_StartRealPlay, play handle", play, play != 0))
        return 5;
    /* Ends early at ten deliveries, or gives up after 200 sleeps of 50 ms, about ten seconds. */
    for (waited = 0; deliveries < 10 && waited < 10000; waited += 50)
        host->sleepMs(50);
    if (!step(host, "stream data deliveries, at least 10:", deliveries, deliveries >= 10))
        return 6;
    count = api->StopRealPlay(play, 0, 0);
    if (!step(host, "Kvex_StopRealPlay", count, count == 1))
        return 7;
    /* Sampled only after the stop returned, so a delivery during the next 300 ms makes the
       difference nonzero and fails the step. */
    seen = deliveries;
    host->sleepMs(300);
    if (!step(host, "deliveries after the stop:", deliveries - seen, deliveries == seen))
        return 8;
    result = api->SynDeviceTime(login);
    if (!step(host, "Kvex_SynDeviceTime", result, result))
        return 9;
    count = api->Logout(login);
    if (!step(host, "Kvex_Logout", count, count == 1))
        return 10;
    api->UnInitSDK();
    host->print("scenario: passed");
    return 0;
}
