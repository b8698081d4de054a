#pragma once
// The card library's seven calls for the program's C++: their pointer types
// and export names, built on the plain-C declarations every program that
// drives the card shares (include/tovira.h), which say the argument widths
// and the calling convention.

#include "include/tovira.h"

#include <cstdint>

using ConfigInfoFn = ToviraConfigInfoFn*;
using StopIntrFn = ToviraStopIntrFn*;
using InitialFn = ToviraInitialFn*;
using StartIntrFn = ToviraStartIntrFn*;
using GetLastADErrorFn = ToviraGetLastADErrorFn*;
using QueryBufFn = ToviraQueryBufFn*;
using ADResultFn = ToviraADResultFn*;

/// The names of one of the seven functions. The decorated one is what the
/// maker's 32-bit library exports; it is kept on every platform so that the
/// simulated card's .def files can be checked against it wherever the tests
/// run.
struct ToviraExportName {
    const char* plain;     ///< the C name, e.g. for the report of a crash in the call
    const char* decorated; ///< `_StartIntr@28`: the bytes its arguments take on the stack
    const char* name;      ///< what this build looks the function up by
};

// clang-format off
#define TOVIRA_EXPORT_NAMES(plain, bytes, name) ToviraExportName{#plain, "_" #plain "@" #bytes, name}
// clang-format on

inline constexpr ToviraExportName kConfigInfoExport =
    TOVIRA_EXPORT_NAMES(ConfigInfo, 32, TOVIRA_CONFIG_INFO_EXPORT);
inline constexpr ToviraExportName kStopIntrExport =
    TOVIRA_EXPORT_NAMES(StopIntr, 0, TOVIRA_STOP_INTR_EXPORT);
inline constexpr ToviraExportName kInitialExport =
    TOVIRA_EXPORT_NAMES(Initial, 16, TOVIRA_INITIAL_EXPORT);
inline constexpr ToviraExportName kStartIntrExport =
    TOVIRA_EXPORT_NAMES(StartIntr, 28, TOVIRA_START_INTR_EXPORT);
inline constexpr ToviraExportName kGetLastADErrorExport =
    TOVIRA_EXPORT_NAMES(GetLastADError, 0, TOVIRA_GET_LAST_AD_ERROR_EXPORT);
inline constexpr ToviraExportName kQueryBufExport =
    TOVIRA_EXPORT_NAMES(QueryBuf, 0, TOVIRA_QUERY_BUF_EXPORT);
inline constexpr ToviraExportName kADResultExport =
    TOVIRA_EXPORT_NAMES(ADResult, 4, TOVIRA_AD_RESULT_EXPORT);

/// All seven, in the order of ToviraFunctions.
inline constexpr ToviraExportName kToviraExports[] = {
    kConfigInfoExport,     kStopIntrExport, kInitialExport, kStartIntrExport,
    kGetLastADErrorExport, kQueryBufExport, kADResultExport};

/// The seven functions of a bound library, each looked up at its first call.
struct ToviraFunctions {
    ConfigInfoFn configInfo = nullptr;
    StopIntrFn stopIntr = nullptr;
    InitialFn initial = nullptr;
    StartIntrFn startIntr = nullptr;
    GetLastADErrorFn getLastADError = nullptr;
    QueryBufFn queryBuf = nullptr;
    ADResultFn adResult = nullptr;
};

/// The function in `slot`, looked up by its export name through `resolve` at
/// its first call and kept for the calls after. `resolve(name)` gives the
/// function's address (a void pointer or a function pointer) or throws.
template <typename Fn, typename Resolve>
Fn bind(Fn& slot, const ToviraExportName& function, Resolve&& resolve) {
    if (slot == nullptr)
        slot = reinterpret_cast<Fn>(resolve(function.name));
    return slot;
}

/// Length of the name buffer handed to ConfigInfo.
inline constexpr int kCardNameBytes = TOVIRA_NAME_BYTES;
