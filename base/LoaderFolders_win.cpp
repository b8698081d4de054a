/*
 * Lists, in loader order, the folders Windows searches for a DLL by name. It queries the system,
 * SysWOW64 and Windows folders, then splits PATH. Each folder is converted to UTF-8 and passes
 * through add, which drops empty entries and exact duplicates and keeps the first place a folder
 * appears.
 */
#include "LoaderFolders.h"
#include "WindowsText.h"

#include <windows.h>

#include <algorithm>

namespace {

using FolderQuery = UINT(WINAPI*)(LPWSTR, UINT);

std::string systemFolder(FolderQuery query) {
    wchar_t path[MAX_PATH + 1];
    // On success the query returns the length without the terminator; when the buffer is too small
    // it returns the size it needs.
    const UINT length = query(path, MAX_PATH + 1);
    // 0: none (no SysWOW64 on 32-bit Windows); more than the buffer: too long
    // to be a folder the loader would search.
    if (length == 0 || length > MAX_PATH)
        return {};
    return utf8(path, static_cast<int>(length));
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::vector<std::string> windowsLoaderFolders() {
    std::vector<std::string> folders;
    const auto add = [&folders](const std::string& folder) {
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    // GetSystemWow64DirectoryW returns 0 on 32-bit Windows, so that folder is skipped there.
    for (const FolderQuery query :
         {FolderQuery{GetSystemDirectoryW}, FolderQuery{GetSystemWow64DirectoryW},
          FolderQuery{GetWindowsDirectoryW}})
        add(systemFolder(query));
    // Called with no buffer, this returns the size PATH needs, including its terminator; 0 means
    // PATH is unset.
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0)
        return folders;
    std::wstring path(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"PATH", path.data(), size);
    // The smaller of the two lengths is used. If PATH grew between the calls, the second call
    // returns the larger size it needs, and the text is cut to the buffer.
    std::string list = utf8(path.data(), static_cast<int>(std::min(length, size)));
    // Entries part at semicolons; quotes around an entry are not part of it.
    std::size_t start = 0;
    // The condition uses "<=" so the text after the last semicolon is read too. For example,
    // "a;;b;" yields a, an empty entry, b and another empty entry, and add drops both empty ones.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(';', start), list.size());
        std::string entry = list.substr(start, end - start);
        entry.erase(std::remove(entry.begin(), entry.end(), '"'), entry.end());
        add(trimmed(entry));
        start = end + 1;
    }
    return folders;
}
