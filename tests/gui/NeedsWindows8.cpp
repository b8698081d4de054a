// A program that needs Windows 8: it imports GetSystemTimePreciseAsFileTime,
// which Windows 7 lacks. CheckWindows7.sh must refuse it.

// Built for Windows 8, whatever the build is for.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0602
#include <windows.h>

int main() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return static_cast<int>(now.dwLowDateTime & 1);
}
