/*
 * Takes arguments from argv as given and locates the library via /proc/self/exe.
 */
#include "HostArguments.h"
#include "include/tovira.h"

#include <string>

#include <unistd.h>

std::string hostArgument(char* argv[], int index) {
    return argv[index];
}

std::string libraryBesideHost() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // A failed readlink falls back to the current folder.
    std::string self = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "./";
    return self.substr(0, self.rfind('/') + 1) + TOVIRA_LIBRARY_FILE;
}
