#pragma once
// Windows' text for the *_win.cpp files of the program and the card host,
// taken in a form that cannot be garbled: every call is the wide (UTF-16)
// one, and UTF-8 is what the rest of the code and the host's protocol carry.
// The ANSI code page (GBK on Chinese Windows) is never in between.

#include <string>

/// UTF-8 to UTF-16, for Windows' wide calls.
std::wstring wide(const std::string& utf8);
/// UTF-16 (`length` units, or -1 up to and including the terminating zero) to UTF-8.
std::string utf8(const wchar_t* text, int length);
/// The system's words for error number `error`, in the system's language,
/// and the number: "找不到指定的模块。 (126)".
std::string windowsReason(unsigned long error);
