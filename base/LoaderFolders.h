#pragma once
// Where Windows' loader looks for a DLL by name, after the folder it looks in
// first (the program's own, or the folder of a library loaded with an altered
// search path): the program and the card host both look where it would. For
// the *_win.cpp files.

#include <string>
#include <vector>

/// The system folder, SysWOW64 (only on 64-bit Windows; a 32-bit process's
/// system folder is it), the Windows folder, then each folder on PATH, in
/// UTF-8 and as Windows writes them; each once.
std::vector<std::string> windowsLoaderFolders();
