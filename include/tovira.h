/*
 * tovira.h: the seven calls of the card's library (tovira.dll on Windows,
 * libtovira.so elsewhere) that MultiBuf makes, in plain C99, for any program
 * that drives the card. examples/card_check.c is one such program;
 * docs/card-calls.md says what MultiBuf relies on from each call.
 *
 * The calling convention:
 * - 32-bit Windows (the maker's DLL): every function is __stdcall, exported
 *   under its decorated name, a leading underscore and, after an at-sign,
 *   the bytes of its arguments on the stack, 4 for each (a 16-bit argument
 *   takes a 32-bit slot too): "_StartIntr@28".
 * - Everywhere else (a 64-bit DLL, libtovira.so): the C convention and the
 *   plain names: "StartIntr".
 * TOVIRA_CALL is that convention and TOVIRA_*_EXPORT each function's export
 * name on the system being compiled for.
 *
 * Each function has a type of its own, ToviraXxxFn, which declares it here
 * and, as a pointer, binds it at run time:
 *     ToviraStopIntrFn *stopIntr =
 *         (ToviraStopIntrFn *)GetProcAddress(library, TOVIRA_STOP_INTR_EXPORT);
 */
#ifndef TOVIRA_H
#define TOVIRA_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define TOVIRA_CALL __stdcall
#define TOVIRA_EXPORT_NAME(name, bytes) "_" #name "@" #bytes
#else
#define TOVIRA_CALL
#define TOVIRA_EXPORT_NAME(name, bytes) #name
#endif

/* For a library that defines these functions (the simulated card): what
   exports each. A 32-bit DLL exports the decorated names from a .def file
   alone. */
#if defined(_WIN32) && !defined(_WIN64)
#define TOVIRA_EXPORT
#elif defined(_WIN32)
#define TOVIRA_EXPORT __declspec(dllexport)
#else
#define TOVIRA_EXPORT __attribute__((visibility("default")))
#endif

#define TOVIRA_CONFIG_INFO_EXPORT TOVIRA_EXPORT_NAME(ConfigInfo, 32)
#define TOVIRA_STOP_INTR_EXPORT TOVIRA_EXPORT_NAME(StopIntr, 0)
#define TOVIRA_INITIAL_EXPORT TOVIRA_EXPORT_NAME(Initial, 16)
#define TOVIRA_START_INTR_EXPORT TOVIRA_EXPORT_NAME(StartIntr, 28)
#define TOVIRA_GET_LAST_AD_ERROR_EXPORT TOVIRA_EXPORT_NAME(GetLastADError, 0)
#define TOVIRA_QUERY_BUF_EXPORT TOVIRA_EXPORT_NAME(QueryBuf, 0)
#define TOVIRA_AD_RESULT_EXPORT TOVIRA_EXPORT_NAME(ADResult, 4)

/* The library's file: what a program loads by name. The maker's library is
   the 32-bit Windows DLL TOVIRA_WINDOWS_FILE, on any system. */
#define TOVIRA_WINDOWS_FILE "tovira.dll"
#if defined(_WIN32)
#define TOVIRA_LIBRARY_FILE TOVIRA_WINDOWS_FILE
#else
#define TOVIRA_LIBRARY_FILE "libtovira.so"
#endif

/* The bytes of ConfigInfo's name buffer. */
#define TOVIRA_NAME_BYTES 201

/*
 * The fixed arguments. MultiBuf passes these at every start, as the card's
 * makers' own example program does; what each selects belongs to the
 * library, which owns their meaning (the simulated card takes any values).
 */
#define TOVIRA_INITIAL_SETTING 0 /* each of Initial's four arguments */
#define TOVIRA_START_SETTING1 50 /* StartIntr's first argument (16-bit) */
#define TOVIRA_START_SETTING2 0  /* StartIntr's third argument (16-bit) */
#define TOVIRA_START_SETTING3 0  /* StartIntr's sixth argument (32-bit) */
#define TOVIRA_START_SETTING4 1  /* StartIntr's seventh argument (16-bit) */

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Describes the card. Writes the card's name into `name` as single-byte text
 * ending at its first zero byte (or all 201 bytes), the code of 0 V into
 * `zeroLevel` and the number of codes the 10 V range spans into `span`. The
 * library writes the other five as well; MultiBuf never reads them. The
 * result is not examined.
 */
typedef int32_t TOVIRA_CALL ToviraConfigInfoFn(uint8_t* name, int32_t* info1, int32_t* info2,
                                               int32_t* info3, int32_t* info4, float* zeroLevel,
                                               float* span, int32_t* info5);

/* Stops acquisition; harmless when none runs. The result is not examined. */
typedef int32_t TOVIRA_CALL ToviraStopIntrFn(void);

/* Makes the card ready for a start. 0 is a failure: GetLastADError says why. */
typedef int32_t TOVIRA_CALL ToviraInitialFn(int32_t setting1, int32_t setting2, int32_t setting3,
                                            int32_t setting4);

/*
 * Starts acquisition at `sampFreq` scans a second. From then on the library
 * fills blocks of `pointsPerBuf` scans of `chnCount` channels on its own.
 * 0 is a failure: GetLastADError says why.
 */
typedef int32_t TOVIRA_CALL ToviraStartIntrFn(int16_t setting1, int32_t pointsPerBuf,
                                              int16_t setting2, int16_t chnCount, int32_t sampFreq,
                                              int32_t setting3, int16_t setting4);

/*
 * The number of the last failure. A success does not clear it, as Windows'
 * GetLastError, so it is asked right after the call that returned 0.
 */
typedef int32_t TOVIRA_CALL ToviraGetLastADErrorFn(void);

/*
 * The number of filled blocks waiting. MultiBuf keeps its low 16 bits, read
 * as signed: (int16_t)(QueryBuf() & 0xFFFF).
 */
typedef int32_t TOVIRA_CALL ToviraQueryBufFn(void);

/*
 * Copies the oldest waiting block into `buffer`, which holds
 * chnCount * pointsPerBuf + 2 elements: scan j, channel c is element
 * 1 + j * chnCount + c, an unsigned 16-bit code read as such; the first and
 * the last element are no samples. The result is not examined.
 */
typedef int32_t TOVIRA_CALL ToviraADResultFn(int16_t* buffer);

ToviraConfigInfoFn ConfigInfo;
ToviraStopIntrFn StopIntr;
ToviraInitialFn Initial;
ToviraStartIntrFn StartIntr;
ToviraGetLastADErrorFn GetLastADError;
ToviraQueryBufFn QueryBuf;
ToviraADResultFn ADResult;

#ifdef __cplusplus
}
#endif

#endif /* TOVIRA_H */
