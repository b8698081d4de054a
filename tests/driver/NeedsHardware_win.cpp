// Built into a card library, makes it import from tovirahw.dll, as a maker's
// library imports from its hardware DLL: the loader refuses the library
// where that DLL is nowhere.

extern "C" __declspec(dllimport) int ToviraHwVersion();

namespace {
// Asked as the library loads, so the import cannot be left out.
const int kHardwareVersion = ToviraHwVersion();
} // namespace

extern "C" int toviraHardwareVersion() {
    return kHardwareVersion;
}
