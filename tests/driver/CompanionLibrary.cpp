// Three small Windows libraries from one source, for what the loader says
// when a card library cannot be loaded (TestLibraries.cmake):
// - tovirahw.dll (TOVIRA_COMPANION): a maker's hardware DLL;
// - tovira_needs_hw.dll: a card library that imports from it;
// - tovira_init_fails.dll (TOVIRA_INIT_FAILS): a card library whose
//   DllMain refuses to load.

#include "driver/ToviraApi.h"

#include <windows.h>

#include <cstring>

#if defined(TOVIRA_COMPANION)

extern "C" __declspec(dllexport) int ToviraHwVersion() {
    return 1;
}

#else

#if defined(TOVIRA_INIT_FAILS)
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}
static int hardwareVersion() {
    return 1;
}
#else
extern "C" __declspec(dllimport) int ToviraHwVersion();
static int hardwareVersion() {
    return ToviraHwVersion();
}
#endif

extern "C" TOVIRA_EXPORT std::int32_t TOVIRA_CALL ConfigInfo(std::uint8_t* name201, std::int32_t*,
                                                             std::int32_t*, std::int32_t*,
                                                             std::int32_t*, float* zeroLevel,
                                                             float* span, std::int32_t*) {
    constexpr char kName[] = "Card with a hardware DLL";
    std::memcpy(name201, kName, sizeof(kName));
    *zeroLevel = 2048.0F;
    *span = static_cast<float>(4096 * hardwareVersion());
    return 1;
}

#endif
