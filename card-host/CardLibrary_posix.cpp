/*
 * Loads the library at the first lookup with dlopen; failures become LibraryFaults.
 */
#include "CardLibrary.h"

#include <dlfcn.h>

void* CardLibrary::function(const char* name) {
    if (m_handle == nullptr) {
        m_handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle == nullptr)
            throw LibraryFault{"", dlerror()};
    }
    // Clears a stale error, so the dlerror after dlsym describes this lookup.
    dlerror();
    void* fn = dlsym(m_handle, name);
    if (fn == nullptr) {
        const char* reason = dlerror();
        throw LibraryFault{name, reason != nullptr ? reason : "the symbol is null"};
    }
    return fn;
}
