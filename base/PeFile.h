#pragma once
// What the program and the card host need to know of a Windows executable or
// DLL, read from its file without loading it: the machine it is built for
// and the DLLs it imports. Plain C++, so the host has it too, and it reads
// Windows files on any system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// PE machine numbers of the libraries the program can use.
inline constexpr std::uint16_t kPeMachineI386 = 0x014C;
inline constexpr std::uint16_t kPeMachineAmd64 = 0x8664;

struct PeFile {
    std::uint16_t machine = 0;
    /// The DLLs its import table names, in its order. Delay-loaded DLLs are
    /// not among them: a load never fails for want of one.
    std::vector<std::string> imports;
};

/// The PE file at `path` (UTF-8); nothing when it cannot be read or is no PE
/// file. `withImports` false reads only the headers up to the machine.
std::optional<PeFile> readPeFile(const std::string& path, bool withImports = true);

/// The same, from the file's bytes (the fuzzers' and tests' way in).
std::optional<PeFile> parsePeFile(std::string_view bytes, bool withImports = true);
