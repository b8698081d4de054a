#include "CardLibrary.h"
#include "base/LoaderFolders.h"
#include "base/MissingDll.h"
#include "base/WindowsText.h"

#include <windows.h>

#include <string>

namespace {

// Why the loader refused the library at `path` with `error`: for a DLL the
// library needs that is nowhere, that DLL and where it was looked for, as
// the loader looks with an altered search path (the library's folder first).
std::string refusal(const std::string& path, DWORD error) {
    if (error == ERROR_MOD_NOT_FOUND) {
        std::vector<std::string> folders{path.substr(0, path.find_last_of("\\/"))};
        for (std::string& folder : windowsLoaderFolders())
            folders.push_back(std::move(folder));
        if (const std::optional<MissingDll> missing = findMissingDll(path, folders))
            return missingDllText(*missing, path, windowsReason(error));
    }
    return windowsReason(error);
}

} // namespace

void* CardLibrary::function(const char* name) {
    if (m_handle == nullptr) {
        // The library's own dependencies are looked for in its folder first, as
        // they would be beside the program that normally loads it.
        m_handle = LoadLibraryExW(wide(m_path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (m_handle == nullptr) {
            const DWORD error = GetLastError();
            throw LibraryFault{"", refusal(m_path, error)};
        }
    }
    FARPROC fn = GetProcAddress(static_cast<HMODULE>(m_handle), name);
    if (fn == nullptr)
        throw LibraryFault{name, windowsReason(GetLastError())};
    return reinterpret_cast<void*>(fn);
}
