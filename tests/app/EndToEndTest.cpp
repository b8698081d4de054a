#include "WindowFixture.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

// The counter channel of the simulated card carries the scan number, so the
// ring is continuous exactly when every kept scan is SampDiv after the last.
void expectContinuousCounter(const AcqState& s) {
    ASSERT_GT(s.DataPtr, 100);
    EXPECT_EQ(s.AdData(4, 0), s.SampDiv - 1); // the SampDiv-th scan, counted from 1
    for (std::int32_t p = 1; p < s.DataPtr; ++p)
        ASSERT_EQ(s.AdData(4, p), (s.AdData(4, p - 1) + s.SampDiv) % 65536) << "point " << p;
}

} // namespace

class EndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(EndToEnd, TheSimulatedCardFillsTheRingWithoutGaps) {
    Window w(kSimulatedCard);
    w.get<QLineEdit>("txtSampFreq")->setText(QString::fromLatin1(GetParam()));
    w.click("cmdStart");
    ASSERT_TRUE(w.form->timerRunning());
    QTest::qWait(1000);
    w.click("cmdStop");
    ASSERT_TRUE(w.fatals.isEmpty()) << w.fatalText();

    const AcqState& s = w.state();
    EXPECT_GT(s.BlockTotal, 0);
    // Every block the program took went through the decimation, none twice.
    const std::int64_t scans = s.BlockTotal * s.PointsPerBuf;
    EXPECT_EQ(s.DataPtr, scans / s.SampDiv % 32000);
    expectContinuousCounter(s);
}

INSTANTIATE_TEST_SUITE_P(Rates, EndToEnd, ::testing::Values("20000", "3000"));

TEST(EndToEndSave, TheCounterColumnIsContinuousFromFirstRowToLast) {
    Window w(kSimulatedCard);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    w.form->setSaveFolder(folder.path());
    w.click("cmdStart");
    QTest::qWait(700); // at 20000 scans/s about 14000 points: more than are saved
    w.click("cmdStop");
    ASSERT_GE(w.state().DataPtr, 10000);
    w.click("CmdSave");
    ASSERT_TRUE(w.fatals.isEmpty());
    EXPECT_EQ(w.text("lblBlock"), QStringLiteral("保存完毕！文件名Data.csv"));
    EXPECT_TRUE(w.get("CmdSave")->isEnabled());

    QFile file(folder.filePath(QStringLiteral("Data.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(),
              10003); // title, header, 10000 rows, and the empty rest after the last CR LF
    EXPECT_EQ(lines[1], ",\"CH1\",\"CH2\",\"CH3\",\"CH4\"\r");
    EXPECT_TRUE(lines.back().isEmpty());
    int previous = -1;
    for (int row = 0; row < 10000; ++row) {
        const QList<QByteArray> fields = lines[row + 2].split(',');
        ASSERT_EQ(fields.size(), 6) << row;
        EXPECT_EQ(fields[0].toInt(), row);
        const int counter = fields[4].toInt();
        if (previous >= 0) {
            ASSERT_EQ(counter, (previous + 1) % 65536) << "row " << row;
        }
        previous = counter;
    }
    // The last row is the newest point.
    EXPECT_EQ(previous, w.state().AdData(4, w.state().DataPtr - 1));
}
