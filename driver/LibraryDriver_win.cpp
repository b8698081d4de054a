#include "LibraryDriver.h"

#include "CardRoute.h"
#include "DriverMessages.h"
#include "base/MissingDll.h"
#include "base/WindowsText.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <string>

namespace {

constexpr std::uint16_t kOwnMachine = sizeof(void*) == 8 ? kPeMachineAmd64 : kPeMachineI386;

// The folder the loader searches first for the DLLs of a library the program
// loads: the program's own, whatever the current folder.
QString applicationFolder() {
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    return QFileInfo(QString::fromWCharArray(path, static_cast<int>(length))).absolutePath();
}

} // namespace

bool LibraryDriver::isLibraryFile(const QString& path) {
    // The loader takes only PE files; one of a machine it cannot run it
    // refuses with its own reason.
    return peMachine(path).has_value();
}

QString LibraryDriver::refusalReason(const QString& path) {
    if (kOwnMachine == kPeMachineI386 && peMachine(path) == kPeMachineAmd64)
        return sixtyFourBitLibraryReason();
    // QLibrary loads the library by its full path, so the loader looks for
    // the DLLs it needs where it looks for a DLL loaded by name.
    std::vector<std::string> folders;
    for (const QString& folder : librarySearchFolders(applicationFolder()))
        folders.push_back(QDir::toNativeSeparators(folder).toStdString());
    const std::string library = path.toStdString();
    if (const std::optional<MissingDll> missing = findMissingDll(library, folders))
        return QString::fromStdString(
            missingDllText(*missing, library, windowsReason(ERROR_MOD_NOT_FOUND)));
    return {};
}

QString LibraryDriver::missingFunctionReason(const QLibrary& library, const char* name) {
    // QLibrary keeps no reason for a missing export on Windows. The library
    // is loaded, so the same question to the loader gets the same answer,
    // and this time its error number.
    DWORD error = ERROR_PROC_NOT_FOUND;
    const std::wstring path = QDir::toNativeSeparators(library.fileName()).toStdWString();
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), &module) &&
        GetProcAddress(module, name) == nullptr)
        error = GetLastError();
    return QString::fromStdString(windowsReason(error));
}
