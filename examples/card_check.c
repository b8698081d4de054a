/*
 * card_check: drives the card's library exactly as MultiBuf does, and says
 * what the card answers. Run it beside the library before anything else.
 *
 *     card_check [scans per second] [seconds]      (default 20000 and 3)
 *
 * It loads the library (libtovira.so, or tovira.dll on Windows), prints the
 * card's name, zero level and span, starts acquisition at the rate, takes
 * every filled block every 50 ms, keeps every scan from 10000 scans a second
 * on and one in SampDiv below, stops, and prints the blocks and scans it got.
 * Where the card counts scans on channel 4, as the simulated card does (its
 * first block steps by one from scan to scan), it also checks that every scan
 * arrived, in order. It exits with 0 only when every scan due arrived; a
 * failed Initial or StartIntr prints "Error=" and the card's number, and
 * exits with 1.
 */
#define _POSIX_C_SOURCE 200809L /* clock_gettime, nanosleep */
#include "tovira.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#define OPEN() LoadLibraryA(LIBRARY)
#define FIND(library, name) GetProcAddress(library, name)
#define SAY_WHY_NOT() fprintf(stderr, " (Windows error %lu)\n", (unsigned long)GetLastError())
typedef FARPROC Address;
#define SLEEP_MS(ms) Sleep(ms)
#define SECONDS() (GetTickCount() / 1000.0)
typedef HMODULE Library;
#else
#include <dlfcn.h>
#include <time.h>
#define OPEN() dlopen(LIBRARY, RTLD_NOW)
#define FIND(library, name) dlsym(library, name)
#define SAY_WHY_NOT() fprintf(stderr, ": %s\n", dlerror())
typedef void* Address;
#define SLEEP_MS(ms) nanosleep(&(struct timespec){0, (ms)*1000000L}, NULL)
static double SECONDS(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}
typedef void* Library;
#endif

#define LIBRARY TOVIRA_LIBRARY_FILE
enum { CHANNELS = 17, COUNTER_CHANNEL = 4, TICK_MS = 50 };

/* Stores the address of the library's function `name` in the function
   pointer `*slot`. ISO C converts no object pointer (dlsym's) to a function
   pointer, so the address goes in as bytes, as POSIX has it. */
static void bindFunction(void* slot, Library library, const char* name) {
    const Address function = FIND(library, name);
    if (function == NULL) {
        fprintf(stderr, "card_check: %s has no function %s\n", LIBRARY, name);
        exit(2);
    }
    memcpy(slot, &function, sizeof function);
}

int main(int argc, char** argv) {
    const long rate = argc > 1 ? strtol(argv[1], NULL, 10) : 20000;
    const double seconds = argc > 2 ? strtod(argv[2], NULL) : 3.0;
    if (rate < 1) {
        fprintf(stderr, "usage: card_check [scans per second, 1 or more] [seconds]\n");
        return 2;
    }
    /* Windows looks beside the program first; elsewhere the library search does
       (LD_LIBRARY_PATH, or a path in the name). */
    Library library = OPEN();
    if (library == NULL) {
        fprintf(stderr, "card_check: cannot load %s", LIBRARY);
        SAY_WHY_NOT();
        return 2;
    }
    ToviraConfigInfoFn* configInfo;
    ToviraStopIntrFn* stopIntr;
    ToviraInitialFn* initial;
    ToviraStartIntrFn* startIntr;
    ToviraGetLastADErrorFn* lastError;
    ToviraQueryBufFn* queryBuf;
    ToviraADResultFn* adResult;
    bindFunction(&configInfo, library, TOVIRA_CONFIG_INFO_EXPORT);
    bindFunction(&stopIntr, library, TOVIRA_STOP_INTR_EXPORT);
    bindFunction(&initial, library, TOVIRA_INITIAL_EXPORT);
    bindFunction(&startIntr, library, TOVIRA_START_INTR_EXPORT);
    bindFunction(&lastError, library, TOVIRA_GET_LAST_AD_ERROR_EXPORT);
    bindFunction(&queryBuf, library, TOVIRA_QUERY_BUF_EXPORT);
    bindFunction(&adResult, library, TOVIRA_AD_RESULT_EXPORT);

    uint8_t name[TOVIRA_NAME_BYTES + 1] = {0}; /* one more, for a name without a zero */
    int32_t info[5] = {0};
    float zeroLevel = 0, span = 0;
    configInfo(name, &info[0], &info[1], &info[2], &info[3], &zeroLevel, &span, &info[4]);
    printf("card: %s\nzero level: %g\nspan: %g\n", (const char*)name, zeroLevel, span);

    /* From 10000 scans a second on, the card runs at the rate in blocks of
       500 scans. Below, it runs at 10000 in blocks of 100, and one scan in
       SampDiv is kept: 10000 / rate, to the nearest whole number, ties to the
       even one (as nearbyint rounds by default). */
    const int32_t sampFreq = rate >= 10000 ? (int32_t)rate : 10000;
    const int32_t pointsPerBuf = rate >= 10000 ? 500 : 100;
    const long sampDiv = rate >= 10000 ? 1 : (long)nearbyint(10000.0 / rate);

    stopIntr();
    if (initial(TOVIRA_INITIAL_SETTING, TOVIRA_INITIAL_SETTING, TOVIRA_INITIAL_SETTING,
                TOVIRA_INITIAL_SETTING) == 0) {
        printf("Initial failed: Error=%ld\n", (long)lastError());
        return 1;
    }
    /* The block, with the element before and the one after its samples. */
    const size_t elements = (size_t)CHANNELS * (size_t)pointsPerBuf + 2;
    int16_t* buffer = calloc(elements, sizeof *buffer);
    if (buffer == NULL)
        return 2;
    if (startIntr(TOVIRA_START_SETTING1, pointsPerBuf, TOVIRA_START_SETTING2, CHANNELS, sampFreq,
                  TOVIRA_START_SETTING3, TOVIRA_START_SETTING4) == 0) {
        printf("StartIntr failed: Error=%ld\n", (long)lastError());
        return 1;
    }
    const double started = SECONDS();
    long blocks = 0, scans = 0, kept = 0, gaps = 0, divCount = 0, counter = -1;
    int counting = 1; /* channel 4 counts scans, until the first block says otherwise */
    for (int draining = 1; draining;) {
        SLEEP_MS(TICK_MS);
        draining = SECONDS() - started < seconds;
        /* Only the low 16 bits count, read as signed; 0 or fewer: nothing. */
        const int16_t ready = (int16_t)(queryBuf() & 0xFFFF);
        for (int b = 0; b < ready; ++b, ++blocks) {
            adResult(buffer);
            for (int j = 0; j < pointsPerBuf; ++j, ++scans) {
                const uint16_t* scan = (const uint16_t*)buffer + 1 + (size_t)j * CHANNELS;
                if (counter >= 0 && scan[COUNTER_CHANNEL] != ((counter + 1) & 0xFFFF)) {
                    if (blocks == 0)
                        counting = 0;
                    gaps += counting;
                }
                counter = scan[COUNTER_CHANNEL];
                /* The SampDiv-th scan is kept, counted across blocks from the start. */
                if (++divCount == sampDiv) {
                    divCount = 0;
                    ++kept;
                }
            }
        }
    }
    const double elapsed = SECONDS() - started;
    stopIntr();
    free(buffer);

    /* Every scan due is in the blocks taken, but for the block the card was
       filling and one that fell due during the last tick. */
    const long due = (long)(elapsed * sampFreq) - 2 * pointsPerBuf;
    printf("blocks: %ld\nscans: %ld (kept %ld, one in %ld)\n", blocks, scans, kept, sampDiv);
    if (counting)
        printf("gaps: %ld\n", gaps);
    else
        printf("gaps: not checked, channel 4 counts no scans\n");
    if (scans < due) {
        printf("missing: at least %ld of the %ld scans due\n", due - scans, due);
        return 1;
    }
    return gaps == 0 ? 0 : 1;
}
