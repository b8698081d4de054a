/*
 * Converts between UTF-8 and UTF-16 with the system's two-call pattern: the first call measures,
 * the second fills a buffer of that size. windowsReason asks the system for an error's text,
 * converts it, trims the trailing line break and appends the number.
 */
#include "WindowsText.h"

#include <windows.h>

std::wstring wide(const std::string& utf8) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                        length);
    return text;
}

std::string utf8(const wchar_t* text, int length) {
    // With `length` -1 the count includes the terminating zero, so the returned string then ends
    // in a '\0' character.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), bytes, nullptr, nullptr);
    return result;
}

std::string windowsReason(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // The length FormatMessageW returns leaves out the terminating zero, so none is converted.
    std::string words = length > 0 ? utf8(text, static_cast<int>(length)) : std::string();
    LocalFree(text);
    // System messages end in "\r\n"; trimming keeps the number on the same line, as in "...
    // (126)".
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
        words.pop_back();
    // The number says what it was all the same.
    if (words.empty())
        words = "系统未说明原因";
    return words + " (" + std::to_string(error) + ")";
}
