#include "MissingDll.h"

#include "PeFile.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <set>

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// DLLs the loader finds without a file of that name in any folder: API sets
// stand for parts of Windows' own DLLs, and the Visual C++ 2005 and 2008
// runtimes live in the side-by-side store (WinSxS), found through the
// importer's manifest.
bool foundWithoutAFile(const std::string& name) {
    const std::string n = lower(name);
    if (n.starts_with("api-ms-win-") || n.starts_with("ext-ms-"))
        return true;
    for (const char* runtime : {"msvcr80.dll", "msvcp80.dll", "msvcm80.dll", "msvcr90.dll",
                                "msvcp90.dll", "msvcm90.dll"}) {
        if (n == runtime)
            return true;
    }
    return false;
}

std::filesystem::path fsPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + '/' + name;
}

std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A bound on the files read, whatever the DLLs import.
constexpr std::size_t kMaxFiles = 256;

} // namespace

std::optional<MissingDll> findMissingDll(const std::string& library,
                                         const std::vector<std::string>& folders) {
    const std::optional<PeFile> root = readPeFile(library);
    if (!root)
        return std::nullopt;
    // Breadth first: the library's own imports before theirs, so the DLL
    // named is the one nearest the library.
    std::deque<std::pair<std::string, PeFile>> files{{library, *root}};
    std::set<std::string> seen;
    std::size_t read = 1;
    while (!files.empty()) {
        const auto [importer, file] = std::move(files.front());
        files.pop_front();
        for (const std::string& name : file.imports) {
            if (foundWithoutAFile(name) || !seen.insert(lower(name)).second)
                continue;
            std::optional<std::pair<std::string, PeFile>> found;
            for (const std::string& folder : folders) {
                const std::string candidate = joined(folder, name);
                std::error_code error;
                if (!std::filesystem::is_regular_file(fsPath(candidate), error))
                    continue;
                // The loader passes over a DLL of another machine.
                std::optional<PeFile> dll = readPeFile(candidate, read < kMaxFiles);
                ++read;
                if (dll && dll->machine == root->machine) {
                    found.emplace(candidate, std::move(*dll));
                    break;
                }
            }
            if (!found)
                return MissingDll{name, importer, folders};
            files.push_back(std::move(*found));
        }
    }
    return std::nullopt;
}

std::string missingDllText(const MissingDll& missing, const std::string& library,
                           const std::string& reason) {
    std::string places;
    for (const std::string& folder : missing.searched) {
        if (!places.empty())
            places += "；";
        std::string shown = folder;
        std::replace(shown.begin(), shown.end(), '/', '\\');
        places += shown;
    }
    std::string text = "缺少";
    if (missing.neededBy == library)
        text.append("它");
    else
        text.append(" ").append(fileName(missing.neededBy)).append(" ");
    text.append("所需的 ").append(missing.name).append("（已查找：").append(places);
    return text.append("）：").append(reason);
}
