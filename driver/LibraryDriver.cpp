/*
 * Calls into the card library through function pointers looked up by export name, loading the
 * library only when the first call needs it. Each public method passes its slot in m_fn and its
 * export name to bound, which gives bind a lookup that goes through resolve. Any failure to load
 * or find an export ends in a FatalError whose text is built by the DriverMessages helpers, using
 * the most specific reason that can be found.
 */
#include "LibraryDriver.h"

#include "DriverMessages.h"
#include "base/FatalError.h"

#include <QDir>
#include <QFileInfo>

LibraryDriver::LibraryDriver(const QString& libraryPath, QStringList searched)
    : m_library(libraryPath), m_searched(std::move(searched)) {
}

QFunctionPointer LibraryDriver::resolve(const char* name) {
    // The load happens inside the first lookup. Once isLoaded is true, later lookups skip it; a
    // load that failed is tried again, and throws again, on the next call.
    if (!m_library.isLoaded() && !m_library.load()) {
        const QString library = QDir::toNativeSeparators(m_library.fileName());
        // A non-empty search list means the library was looked for in those folders and not found,
        // so the report names them and the file checks below are skipped.
        if (!m_searched.isEmpty())
            throw FatalError(
                libraryNotFoundText(library, m_searched, m_library.errorString()).toStdString());
        // A file that is no library at all (a text, an empty download) gets
        // the program's words: Windows' own ("not a valid Win32 application",
        // under Wine only an error number) do not say that the file is wrong.
        const QFileInfo file(m_library.fileName());
        // Only an absolute path to an existing file gets the file checks. A bare name left to the
        // system's search goes straight to the loader's own message.
        if (file.isAbsolute() && file.isFile()) {
            if (!isLibraryFile(file.filePath()))
                throw FatalError(notALibraryText(library).toStdString());
            // Empty when the system-specific check can say no more than the loader, which then
            // falls through to the loader's errorString.
            const QString reason = refusalReason(file.filePath());
            if (!reason.isEmpty())
                throw FatalError(libraryNotLoadedText(library, reason).toStdString());
        }
        throw FatalError(libraryNotLoadedText(library, m_library.errorString()).toStdString());
    }
    QFunctionPointer fn = m_library.resolve(name);
    // The library loaded but has no such export; the reason comes from asking the loader once
    // more.
    if (fn == nullptr) {
        throw FatalError(functionMissingText(QDir::toNativeSeparators(m_library.fileName()),
                                             QString::fromLatin1(name),
                                             missingFunctionReason(m_library, name))
                             .toStdString());
    }
    return fn;
}

// Any wrapper below can throw FatalError through resolve.
template <typename Fn> Fn LibraryDriver::bound(Fn& slot, const ToviraExportName& function) {
    return bind(slot, function, [this](const char* name) { return resolve(name); });
}

std::int32_t LibraryDriver::ConfigInfo(std::uint8_t* name201, std::int32_t* v1, std::int32_t* v2,
                                       std::int32_t* v3, std::int32_t* v4, float* zeroLevel,
                                       float* span, std::int32_t* extra) {
    return bound(m_fn.configInfo, kConfigInfoExport)(name201, v1, v2, v3, v4, zeroLevel, span,
                                                     extra);
}

std::int32_t LibraryDriver::StopIntr() {
    return bound(m_fn.stopIntr, kStopIntrExport)();
}

std::int32_t LibraryDriver::Initial(std::int32_t a, std::int32_t b, std::int32_t c,
                                    std::int32_t d) {
    return bound(m_fn.initial, kInitialExport)(a, b, c, d);
}

std::int32_t LibraryDriver::StartIntr(std::int16_t a, std::int32_t pointsPerBuf, std::int16_t b,
                                      std::int16_t chnCount, std::int32_t sampFreq, std::int32_t c,
                                      std::int16_t d) {
    return bound(m_fn.startIntr, kStartIntrExport)(a, pointsPerBuf, b, chnCount, sampFreq, c, d);
}

std::int32_t LibraryDriver::GetLastADError() {
    return bound(m_fn.getLastADError, kGetLastADErrorExport)();
}

std::int32_t LibraryDriver::QueryBuf() {
    return bound(m_fn.queryBuf, kQueryBufExport)();
}

std::int32_t LibraryDriver::ADResult(std::int16_t* buffer) {
    return bound(m_fn.adResult, kADResultExport)(buffer);
}
