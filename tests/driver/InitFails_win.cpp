// Built into a card library, makes its DllMain refuse the load: the loader's
// own reason must reach the user, and no DLL be blamed.

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}
