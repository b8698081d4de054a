#include "PeFile.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// Reads up to `size` bytes at `offset`; fewer at the end of the file.
using ReadAt = std::function<std::string(std::uint64_t offset, std::size_t size)>;

std::uint32_t le(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

struct Section {
    std::uint32_t address; // where it is mapped, relative to the image's base
    std::uint32_t size;
    std::uint32_t fileOffset;
};

// Where in the file the byte mapped at relative address `rva` lies.
std::optional<std::uint64_t> fileOffset(const std::vector<Section>& sections, std::uint32_t rva) {
    for (const Section& s : sections) {
        if (rva >= s.address && rva - s.address < s.size)
            return std::uint64_t{s.fileOffset} + (rva - s.address);
    }
    return std::nullopt;
}

// A bound on what a damaged file can make the reader do.
constexpr std::size_t kMaxImports = 1024;
constexpr std::size_t kMaxNameBytes = 256;

std::optional<PeFile> parse(const ReadAt& read, bool withImports) {
    // The DOS header starts "MZ" and holds the PE header's offset at 0x3C; the
    // PE header starts "PE\0\0", then the file header: machine, section
    // count, ..., the optional header's size.
    const std::string dos = read(0, 0x40);
    if (dos.size() < 0x40 || dos.compare(0, 2, "MZ") != 0)
        return std::nullopt;
    const std::uint64_t pe = le(dos, 0x3C, 4);
    const std::string header = read(pe, 24);
    if (header.size() < 6 || header.compare(0, 4, std::string("PE\0\0", 4)) != 0)
        return std::nullopt;
    PeFile file;
    file.machine = static_cast<std::uint16_t>(le(header, 4, 2));
    if (!withImports || header.size() < 24)
        return file;

    const std::uint32_t sectionCount = le(header, 6, 2);
    const std::uint32_t optionalSize = le(header, 20, 2);
    const std::string optional = read(pe + 24, optionalSize);
    if (optional.size() < 2 || optional.size() < optionalSize)
        return file;
    // The data directories follow the fields that PE32 and PE32+ (64-bit)
    // lay out differently; the import table is the second directory.
    const std::uint32_t magic = le(optional, 0, 2);
    const std::size_t directories = magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0;
    if (directories == 0 || optional.size() < directories + 16 ||
        le(optional, directories - 4, 4) < 2)
        return file;
    const std::uint32_t importTable = le(optional, directories + 8, 4);
    if (importTable == 0)
        return file;

    const std::string table = read(pe + 24 + optionalSize, std::size_t{sectionCount} * 40);
    std::vector<Section> sections;
    for (std::size_t at = 0; at + 40 <= table.size(); at += 40) {
        const std::uint32_t virtualSize = le(table, at + 8, 4);
        const std::uint32_t rawSize = le(table, at + 16, 4);
        sections.push_back(
            {le(table, at + 12, 4), std::max(virtualSize, rawSize), le(table, at + 20, 4)});
    }
    const std::optional<std::uint64_t> descriptors = fileOffset(sections, importTable);
    if (!descriptors)
        return file;
    // One 20-byte descriptor per DLL, the name's address at byte 12; a
    // descriptor of zeros ends the table.
    for (std::size_t i = 0; i < kMaxImports; ++i) {
        const std::string descriptor = read(*descriptors + i * 20, 20);
        if (descriptor.size() < 20 || descriptor == std::string(20, '\0'))
            break;
        const std::optional<std::uint64_t> name = fileOffset(sections, le(descriptor, 12, 4));
        if (!name)
            continue;
        std::string text = read(*name, kMaxNameBytes);
        text.resize(std::min(text.size(), text.find('\0')));
        if (!text.empty())
            file.imports.push_back(std::move(text));
    }
    return file;
}

} // namespace

std::optional<PeFile> parsePeFile(std::string_view bytes, bool withImports) {
    return parse(
        [bytes](std::uint64_t offset, std::size_t size) {
            if (offset >= bytes.size())
                return std::string();
            return std::string(bytes.substr(static_cast<std::size_t>(offset), size));
        },
        withImports);
}

std::optional<PeFile> readPeFile(const std::string& path, bool withImports) {
    // A path from UTF-8, so that Windows opens it by its wide name.
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary);
    if (!in)
        return std::nullopt;
    return parse(
        [&in](std::uint64_t offset, std::size_t size) {
            std::string bytes(size, '\0');
            in.clear();
            in.seekg(static_cast<std::streamoff>(offset));
            in.read(bytes.data(), static_cast<std::streamsize>(size));
            bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
            return bytes;
        },
        withImports);
}
