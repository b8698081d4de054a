#pragma once
// Which DLL keeps Windows' loader from loading a library: the card's library
// often needs DLLs of its own (the maker's hardware DLL, a C runtime), and
// when one of those is nowhere the loader says no more than "module not
// found", while the user sees the library itself sitting in its folder.

#include <optional>
#include <string>
#include <vector>

struct MissingDll {
    std::string name;                  ///< the DLL that is nowhere, as its importer names it
    std::string neededBy;              ///< the file that imports it: the library, or a DLL it needs
    std::vector<std::string> searched; ///< the folders looked in, in order
};

/// The first DLL that `library` imports, or that a DLL it imports imports,
/// which is in none of `folders` as a file of the library's machine: the
/// folders, in order, where Windows' loader looks for the DLLs of a library
/// it loads. Those nearest the library are named first. API sets
/// (api-ms-win-*, ext-ms-*) and the side-by-side C runtimes of Visual C++
/// 2005 and 2008 are never files there, and count as found. Nothing when
/// every DLL is found, or `library` is no PE file. Paths are UTF-8.
std::optional<MissingDll> findMissingDll(const std::string& library,
                                         const std::vector<std::string>& folders);

/// The program's words for `missing`, after the library's path in its fatal
/// message; `reason` is the system's, with its number:
/// "缺少它所需的 tovirahw.dll（已查找：C:\MultiBuf；…）：找不到指定的模块。 (126)".
std::string missingDllText(const MissingDll& missing, const std::string& library,
                           const std::string& reason);
