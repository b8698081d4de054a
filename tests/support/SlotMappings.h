#pragma once
// The block slots a program shares with its card host, seen from outside
// HostDriver (Linux: files in /dev/shm, mapped and removed at once).

#include <fstream>
#include <string>

/// How many mappings of block-slot files this process holds.
inline int heldSlotMappings() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/dev/shm/multibuf-blocks-") != std::string::npos)
            ++count;
    }
    return count;
}
