/*
 * Checks the PE reader and the missing-DLL search against images built byte by byte, either in
 * memory or as files in a temporary folder tree. peImage lays out a minimal header set with one
 * import section, and the parsePeFile tests feed it whole, cut short or damaged. MissingDllTest
 * writes such images as DLLs under card and system32 so findMissingDll can follow imports from a
 * library through those folders. The last test checks the message missingDllText builds from a
 * search result.
 */
#include "base/PeFile.h"
#include "base/MissingDll.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Writes `value` little-endian in `width` bytes starting at `at`, so put(bytes, 0x3C, 0x40, 4)
// stores 40 00 00 00. operator[] does no bounds check, so the caller must make sure at + width
// fits in `bytes`.
void put(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// The smallest PE file the reader accepts: headers, one section at relative
// address 0x1000 (file offset 0x200) holding the import table and the DLL
// names, as linkers lay them out.
std::string peImage(std::uint16_t machine, const std::vector<std::string>& imports) {
    // AMD64 images get the PE32+ optional header: 240 bytes, magic 0x20B, data directories 112
    // bytes in. Every other machine gets PE32: 224 bytes, magic 0x10B, data directories 96 bytes
    // in.
    const bool wide = machine == kPeMachineAmd64;
    const std::size_t optionalSize = wide ? 240 : 224;
    std::string bytes(0x200, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The offset stored at 0x3C points to the signature at 0x40, so the COFF header starts at
    // 0x44. The machine is at 0x44, the section count at 0x46, the optional header size at 0x54
    // and the optional header itself at 0x58.
    put(bytes, 0x3C, 0x40, 4);
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    put(bytes, 0x44, machine, 2);
    put(bytes, 0x46, 1, 2); // one section
    put(bytes, 0x54, static_cast<std::uint32_t>(optionalSize), 2);
    const std::size_t optional = 0x58;
    put(bytes, optional, wide ? 0x20B : 0x10B, 2);
    const std::size_t directories = optional + (wide ? 112 : 96);
    // The directory count sits just before the directories. A count of 16 lets the reader reach
    // entry 1, the import table, 8 bytes in, whose relative address 0x1000 is the start of the
    // section.
    put(bytes, directories - 4, 16, 4);
    put(bytes, directories + 8, 0x1000, 4); // the import table
    // One 20-byte import descriptor per DLL, plus an all-zero one that ends the list. Each
    // descriptor's name field at offset 12 gets the relative address where its name is about to be
    // appended; with three imports the first name lands at 0x1000 + 80 = 0x1050.
    std::string section((imports.size() + 1) * 20, '\0');
    for (std::size_t i = 0; i < imports.size(); ++i) {
        put(section, i * 20 + 12, static_cast<std::uint32_t>(0x1000 + section.size()), 4);
        section += imports[i] + '\0';
    }
    // The section header follows the optional header, at 0x138 for I386 and 0x148 for AMD64. It
    // holds the name, virtual size, address 0x1000, raw size and file offset 0x200, which is where
    // the returned string appends the section.
    const std::size_t header = optional + optionalSize;
    bytes.replace(header, 8, ".idata\0\0", 8);
    put(bytes, header + 8, static_cast<std::uint32_t>(section.size()), 4);
    put(bytes, header + 12, 0x1000, 4);
    put(bytes, header + 16, static_cast<std::uint32_t>(section.size()), 4);
    put(bytes, header + 20, 0x200, 4);
    return bytes + section;
}

class MissingDllTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per seed and test name, cleared first so that files left by an earlier run
        // cannot satisfy a lookup; TearDown removes it again.
        m_root =
            std::filesystem::temp_directory_path() /
            ("missing-dll-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "card");
        std::filesystem::create_directories(m_root / "system32");
        // Windows' own DLLs, which import nothing here.
        dll("system32/KERNEL32.dll", {});
        dll("system32/msvcrt.dll", {});
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    std::string dll(const std::string& name, const std::vector<std::string>& imports,
                    std::uint16_t machine = kPeMachineI386) {
        const std::string path = (m_root / name).string();
        std::ofstream(path, std::ios::binary) << peImage(machine, imports);
        return path;
    }
    // The search order handed to findMissingDll: the card folder before system32.
    std::vector<std::string> folders() const {
        return {(m_root / "card").string(), (m_root / "system32").string()};
    }
    std::filesystem::path m_root;
};

} // namespace

TEST(PeFile, ReadsTheMachineAndTheImportsOfBothWidths) {
    for (const std::uint16_t machine : {kPeMachineI386, kPeMachineAmd64}) {
        const std::optional<PeFile> file =
            parsePeFile(peImage(machine, {"tovirahw.dll", "KERNEL32.dll", "msvcrt.dll"}));
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->machine, machine);
        EXPECT_EQ(file->imports,
                  (std::vector<std::string>{"tovirahw.dll", "KERNEL32.dll", "msvcrt.dll"}));
        // With false as the second argument, the import list comes back empty even though the
        // image names a DLL.
        EXPECT_TRUE(parsePeFile(peImage(machine, {"a.dll"}), false)->imports.empty());
    }
}

TEST(PeFile, AnythingElseIsNoPeFileAndDamageNeverReadsOutside) {
    EXPECT_FALSE(parsePeFile("").has_value());
    EXPECT_FALSE(parsePeFile("not a library\r\n").has_value());
    EXPECT_FALSE(parsePeFile("\177ELF" + std::string(60, '\0')).has_value());
    std::string noSignature = peImage(kPeMachineI386, {});
    // Overwrites the E of the PE signature, the byte after the P at 0x40.
    noSignature[0x41] = 'X';
    EXPECT_FALSE(parsePeFile(noSignature).has_value());

    // Every shorter copy of a valid image: still its machine once the header
    // is there, and never a name from beyond the end.
    const std::string whole = peImage(kPeMachineAmd64, {"tovirahw.dll"});
    // 0x46 is where the machine field ends, so every prefix that holds it parses. A name cut off
    // by the end may come back shortened, but it never carries bytes from past the end.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const std::optional<PeFile> file = parsePeFile(std::string_view(whole).substr(0, size));
        EXPECT_EQ(file.has_value(), size >= 0x46) << size; // up to the machine
        if (file && !file->imports.empty()) {
            EXPECT_TRUE(std::string("tovirahw.dll").starts_with(file->imports.front())) << size;
        }
    }
    // A section table that points the import table past the file's end.
    std::string pointingOut = whole;
    // 0x58 + 240 + 20 is the file offset of the raw data in the AMD64 section header. Pointing it
    // far past the end must give an empty import list rather than a read out of range.
    put(pointingOut, 0x58 + 240 + 20, 0x7FFFFFF0, 4);
    EXPECT_TRUE(parsePeFile(pointingOut)->imports.empty());
}

TEST(PeFile, ReadsTheCrossBuiltLibrariesAsTheLoaderWould) {
    const struct {
        const char* path;
        std::uint16_t machine;
    } builds[] = {{WIN32_TEST_DIR "/tovira_needs_hw.dll", kPeMachineI386},
                  {WIN64_TEST_DIR "/tovira_needs_hw.dll", kPeMachineAmd64}};
    // Counts the builds actually present, so the test is skipped instead of passing when neither
    // exists.
    int read = 0;
    for (const auto& build : builds) {
        SCOPED_TRACE(build.path);
        if (!std::filesystem::exists(build.path))
            continue;
        ++read;
        const std::optional<PeFile> file = readPeFile(build.path);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->machine, build.machine);
        EXPECT_NE(std::find(file->imports.begin(), file->imports.end(), "tovirahw.dll"),
                  file->imports.end());
        EXPECT_EQ(readPeFile(build.path, false)->machine, build.machine);
    }
    EXPECT_FALSE(readPeFile(WIN32_TEST_DIR "/no-such.dll").has_value());
    if (read == 0)
        GTEST_SKIP() << "no mingw-w64 cross build here (scripts/deps installs the compilers)";
}

TEST_F(MissingDllTest, NamesTheDllNearestTheLibraryThatIsNowhere) {
    const std::string library = dll("card/tovira.dll", {"KERNEL32.dll", "tovirahw.dll"});
    // tovirahw.dll is in neither folder, so the search stops there and reports the importing
    // library and both folders, in their order.
    const std::optional<MissingDll> missing = findMissingDll(library, folders());
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->name, "tovirahw.dll");
    EXPECT_EQ(missing->neededBy, library);
    EXPECT_EQ(missing->searched, folders());

    // Found beside the library, the DLL's own imports are looked for in turn.
    const std::string hardware = dll("card/tovirahw.dll", {"msvcr120.dll", "KERNEL32.dll"});
    // The reported importer is now the DLL one level down, not the top library.
    const std::optional<MissingDll> deeper = findMissingDll(library, folders());
    ASSERT_TRUE(deeper.has_value());
    EXPECT_EQ(deeper->name, "msvcr120.dll");
    EXPECT_EQ(deeper->neededBy, hardware);

    // With msvcr120.dll in system32 the whole tree resolves; the KERNEL32.dll it imports was
    // stubbed in SetUp.
    dll("system32/msvcr120.dll", {"KERNEL32.dll"});
    EXPECT_FALSE(findMissingDll(library, folders()).has_value());
}

TEST_F(MissingDllTest, ADllOfTheOtherWidthIsNotFoundButApiSetsAndSideBySideRuntimesAre) {
    // An AMD64 DLL beside an I386 library is passed over, so tovirahw.dll still counts as missing.
    dll("card/tovirahw.dll", {}, kPeMachineAmd64);
    const std::string library =
        dll("card/tovira.dll", {"api-ms-win-crt-runtime-l1-1-0.dll", "EXT-MS-WIN-X.dll",
                                "MSVCR90.dll", "msvcp80.dll", "tovirahw.dll"});
    // Only tovirahw.dll is reported. The api-ms-win name, the upper-case EXT-MS-WIN name,
    // MSVCR90.dll and msvcp80.dll all come earlier in the import list and have no file, so the
    // search must skip them.
    const std::optional<MissingDll> missing = findMissingDll(library, folders());
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->name, "tovirahw.dll");

    // A DLL imported twice, or by each other, is looked for once.
    dll("system32/tovirahw.dll", {"tovira.dll", "tovirahw.dll"});
    dll("system32/tovira.dll", {"tovirahw.dll"});
    // The I386 copy in system32 now satisfies the search. Its import of itself and its cycle
    // through tovira.dll must end the walk rather than loop.
    EXPECT_FALSE(findMissingDll(library, folders()).has_value());

    // A library that does not exist gives no result at all.
    EXPECT_FALSE(findMissingDll((m_root / "card/none.dll").string(), folders()).has_value());
}

TEST(MissingDll, TheProgramsWordsNameTheImporterAndEveryFolderAsWindowsWritesThem) {
    const MissingDll direct{
        "tovirahw.dll", "C:/MultiBuf/tovira.dll", {"C:/MultiBuf", "C:\\Windows"}};
    // When the importer is the library passed in, the text names no importer. Each searched folder
    // is shown with backslashes (C:/MultiBuf becomes C:\MultiBuf), the folders are joined by the
    // full-width semicolon, and the loader's reason comes last.
    EXPECT_EQ(
        missingDllText(direct, "C:/MultiBuf/tovira.dll", "找不到指定的模块。 (126)"),
        "缺少它所需的 tovirahw.dll（已查找：C:\\MultiBuf；C:\\Windows）：找不到指定的模块。 (126)");
    const MissingDll deeper{"msvcr120.dll", "C:\\Windows\\tovirahw.dll", {"C:\\Windows"}};
    // A deeper importer is named by its file name alone: tovirahw.dll, taken from
    // C:\Windows\tovirahw.dll.
    EXPECT_EQ(missingDllText(deeper, "C:/MultiBuf/tovira.dll", "(126)"),
              "缺少 tovirahw.dll 所需的 msvcr120.dll（已查找：C:\\Windows）：(126)");
}
