/*
 * Checks that LibraryDriver, which loads the card library in the program's own process, fails only
 * at a call: a library that cannot be loaded, or an export it lacks, becomes a fatal error naming
 * the path or the function together with the loader's own reason. The first test compares the
 * message with what QLibrary reports for the same missing path. The second uses a library with
 * ConfigInfo alone: that call still answers, and every other export fails the same way each time
 * it is asked for.
 */
#include "driver/LibraryDriver.h"
#include "tests/support/FatalText.h"

#include <QDir>
#include <QLibrary>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace {

QString partialLibraryPath() {
    return QDir(QStringLiteral(PARTIAL_LIBRARY_DIR)).filePath(QStringLiteral("tovira_partial"));
}

TEST(LibraryDriver, MissingLibraryIsFatalAtFirstCallNamingPathAndReason) {
    const QString path =
        QDir(QStringLiteral(SIM_LIBRARY_DIR)).filePath(QStringLiteral("no-such-dir/tovira"));
    // The expected reason comes from a failed load of the same path, so the test holds whatever
    // words the platform's loader uses rather than a fixed text.
    QLibrary probe(path);
    ASSERT_FALSE(probe.load());
    const std::string reason = probe.errorString().toStdString();

    std::unique_ptr<LibraryDriver> card;
    // Building the driver must not throw: the missing library only shows at the first call.
    ASSERT_NO_THROW(card = std::make_unique<LibraryDriver>(path));
    std::array<std::uint8_t, kCardNameBytes> name{};
    std::int32_t v = 0;
    float zero = 0.0F;
    float span = 0.0F;
    const std::string message =
        fatalErrorText([&] { card->ConfigInfo(name.data(), &v, &v, &v, &v, &zero, &span, &v); });

    // The message names the path with the system's separators, so on Windows the forward slashes
    // of path must appear as backslashes.
    EXPECT_NE(message.find(QDir::toNativeSeparators(path).toStdString()), std::string::npos)
        << message;
    EXPECT_NE(message.find(reason), std::string::npos) << message << "\nreason: " << reason;
}

// The loader's reason for a missing export: dlerror's words, which name the
// symbol; on Windows the system's words and their number, ERROR_PROC_NOT_FOUND.
std::string noExportReason([[maybe_unused]] const char* exportName) {
#if defined(_WIN32)
    return " (127)";
#else
    return std::string("undefined symbol: ") + exportName;
#endif
}

TEST(LibraryDriver, MissingExportIsFatalAtItsFirstCallNamingIt) {
    LibraryDriver card(partialLibraryPath());

    // The export that is there still works.
    std::array<std::uint8_t, kCardNameBytes> name{};
    std::int32_t v = 0;
    float zero = 0.0F;
    float span = 0.0F;
    ASSERT_NO_THROW(card.ConfigInfo(name.data(), &v, &v, &v, &v, &zero, &span, &v));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data())), "ConfigInfo-only card");
    EXPECT_EQ(span, 4096.0F);

    std::int16_t buffer[4] = {};
    const struct {
        const char* exportName;
        std::function<void()> call;
    } rows[] = {
        // By the name looked up: decorated on 32-bit Windows.
        {kStopIntrExport.name, [&] { card.StopIntr(); }},
        {kInitialExport.name, [&] { card.Initial(0, 0, 0, 0); }},
        {kStartIntrExport.name, [&] { card.StartIntr(50, 500, 0, 17, 20000, 0, 1); }},
        {kGetLastADErrorExport.name, [&] { card.GetLastADError(); }},
        {kQueryBufExport.name, [&] { card.QueryBuf(); }},
        {kADResultExport.name, [&] { card.ADResult(buffer); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.exportName);
        const std::string message = fatalErrorText(row.call);
        EXPECT_EQ(message.rfind("驱动程序库 ", 0), 0U) << message;
        // The export is expected by the name that was looked up, wrapped in the message's fixed
        // words.
        EXPECT_NE(message.find(std::string(" 中找不到函数 ") + row.exportName + "："),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(noExportReason(row.exportName)), std::string::npos) << message;
        // Asking again fails the same way rather than calling through a null pointer.
        EXPECT_NE(fatalErrorText(row.call).find(row.exportName), std::string::npos);
    }
}

} // namespace
