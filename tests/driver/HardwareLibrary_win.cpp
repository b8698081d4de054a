// tovirahw.dll: a maker's hardware DLL, which the card's library imports
// from (TestLibraries.cmake).

extern "C" __declspec(dllexport) int ToviraHwVersion() {
    return 1;
}
