/*
 * Tests of the main window, each built on its own `Window` fixture whose recording card logs the
 * calls it receives (`calls`, `count`, `startCalls`). They check that the stored layout is
 * reproduced, then load state, focus order, Start, Stop and Exit, failed starts, restart, a
 * missing library and the `UpDown` spinner. The card's results (`initialResult`, `startResult`,
 * `lastError`, `queryAnswers`) are set before the click or tick that reads them. Ticks are driven
 * by calling `TimerAD_Timer` directly rather than waiting on the timer.
 */
#include "WindowFixture.h"
#include "app/FrmMultiBufLayout.h"
#include "display/UpDown.h"
#include "driver/LibraryDriver.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string_view>

TEST(MainWindow, ControlsHaveTheirStoredTextGeometryAndContainer) {
    Window w;
    EXPECT_EQ(w.form->windowTitle(), QStringLiteral("Velmarq  综合数据采集例程"));
    EXPECT_EQ(w.form->size(), QSize(847, 551));
    EXPECT_EQ(std::size(kControlLayout), 30U);
    // Pixels are twips / 15, at 96 dots per inch.
    const auto pixels = [](const ControlLayout& c) {
        // Converts the stored twips to pixels; for example, a left of 1125 twips is 75 pixels and
        // a width of 1170 twips is 78.
        return QRect(c.left / 15, c.top / 15, c.width / 15, c.height / 15);
    };
    for (const ControlLayout& c : kControlLayout) {
        SCOPED_TRACE(c.name);
        QWidget* widget = w.get(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(c.container));
        // The card's name takes the place of lblHardInfo's caption at load.
        const bool replacedAtLoad = std::string_view(c.name) == "lblHardInfo";
        // Controls with an empty stored caption get no text check, and neither does `lblHardInfo`,
        // since loading overwrites its caption.
        if (*c.caption != '\0' && !replacedAtLoad) {
            EXPECT_EQ(w.text(c.name), QString::fromUtf8(c.caption));
        }
        // Only the position of `lblHardInfo` is checked, because its size follows whatever card
        // name was loaded.
        if (replacedAtLoad) {
            EXPECT_EQ(widget->pos(), pixels(c).topLeft());
        } else if (qobject_cast<QLabel*>(widget) != nullptr) {
            // Labels keep their place and grow, never shrink, to fit the font.
            EXPECT_EQ(widget->pos(), pixels(c).topLeft());
            EXPECT_GE(widget->width(), pixels(c).width());
            EXPECT_GE(widget->height(), pixels(c).height());
            // Besides keeping at least its stored size, each label must be wide enough for its
            // whole caption in its own font.
            EXPECT_GE(widget->width(), widget->fontMetrics().horizontalAdvance(w.text(c.name)));
        } else {
            EXPECT_EQ(widget->geometry(), pixels(c));
        }
    }
    // Spot checks against the stored layout, in pixels worked out by hand.
    EXPECT_EQ(w.get("Frame4")->geometry(), QRect(3, 36, 172, 430));
    EXPECT_EQ(w.get("CmdSave")->geometry(), QRect(75, 33, 78, 22));
    EXPECT_EQ(w.get("lblBlock")->pos(), QPoint(325, 91));
    EXPECT_EQ(w.text("Label4_1"), QStringLiteral("图形显示通道:"));
    EXPECT_EQ(w.get("TxtADResult")->geometry(), QRect(12, 15, 154, 346));
    EXPECT_EQ(w.get("TxtADResult")->parentWidget()->objectName(), "Frame4");
    EXPECT_TRUE(w.get<QPlainTextEdit>("TxtADResult")->isReadOnly());
    EXPECT_TRUE(w.get<QPlainTextEdit>("TxtADResult")->toPlainText().isEmpty());
    EXPECT_EQ(w.get("PicDraw")->geometry(), QRect(197, 115, 641, 313));
    EXPECT_EQ(w.get("UpDownChn")->geometry(), QRect(108, 9, 16, 28));
    EXPECT_EQ(w.get("UpDownXNum")->geometry(), QRect(108, 36, 16, 28));
    EXPECT_TRUE(w.get<QRadioButton>("OptADValue_1")->isChecked());
    EXPECT_FALSE(w.get<QRadioButton>("OptADValue_0")->isChecked());
}

TEST(MainWindow, LoadShowsTheCardAndSetsTheInitialState) {
    // The name ends at the first zero byte, so the trailing 'x' is not shown and the label reads
    // "PCI-17".
    Window w({'P', 'C', 'I', '-', '1', '7', 0, 'x'});
    EXPECT_TRUE(w.fatals.isEmpty());
    EXPECT_EQ(w.text("lblHardInfo"), "PCI-17");
    // Loading calls only `ConfigInfo`; the card is not touched again until Start.
    EXPECT_EQ(w.card.calls, std::vector<std::string>{"ConfigInfo"});
    const AcqState& s = w.form->state();
    EXPECT_EQ(s.AdZero, 2048);
    EXPECT_EQ(s.AdSpan, 4096);
    EXPECT_EQ(s.XNum, 200);
    EXPECT_EQ(s.CurChn, 1);
    auto* xnum = w.get<UpDown>("UpDownXNum");
    EXPECT_EQ(xnum->Max(), 32000);
    EXPECT_EQ(xnum->Value(), 200);
    EXPECT_EQ(xnum->Increment(), 50);
    auto* chn = w.get<UpDown>("UpDownChn");
    EXPECT_EQ(chn->Min(), 0);
    EXPECT_EQ(chn->Max(), 32);
    EXPECT_EQ(chn->Value(), 1);
    EXPECT_TRUE(w.get("cmdStart")->isEnabled());
    EXPECT_TRUE(w.get("cmdExit")->isEnabled());
    EXPECT_FALSE(w.get("cmdStop")->isEnabled());
    EXPECT_FALSE(w.get("CmdSave")->isEnabled());
    EXPECT_FALSE(w.form->timerRunning());

    // A name whose first byte is zero shows as an empty label.
    Window empty({0, 'A'});
    EXPECT_EQ(empty.text("lblHardInfo"), "");
}

TEST(MainWindow, TheCardsNameIsShownAsItsCharactersNeverAsMarkup) {
    const QByteArray name = "<b>A</b>&lt;";
    std::vector<std::uint8_t> bytes(name.begin(), name.end());
    bytes.push_back(0);
    Window w(bytes);
    auto* label = w.get<QLabel>("lblHardInfo");
    // The text must come back byte for byte as Latin-1 characters, so the tags and the entity stay
    // literal.
    EXPECT_EQ(label->text(), QString::fromLatin1(name));
    // Drawn as markup, the label would need room for "A<" only.
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(QString::fromLatin1(name)));
}

TEST(MainWindow, FocusStartsOnExitAndTabSkipsTheDisabledStop) {
    Window w;
    w.show();
    // Focus starts on Exit. The Tab walk below skips `cmdStop`, which is disabled before a start.
    EXPECT_EQ(QApplication::focusWidget(), w.get("cmdExit"));
    const char* order[] = {"cmdStart",  "PicDraw", "txtSaveNum", "txtSampFreq", "txtPicChn",
                           "UpDownChn", "txtXNum", "UpDownXNum", "TxtADResult"};
    for (const char* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(next));
    }
    // No push button is the default, so Enter acts only on the focused button.
    for (auto* b : w.form->findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
    }
}

TEST(MainWindow, EnterOrSpaceOnTheFocusedExitStopsTheCardTwiceAndCloses) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        Window w;
        w.show();
        // Pressing Exit by key counts `StopIntr` twice, once in the button handler and once in the
        // close. Closing through the close box alone counts it once.
        QTest::keyClick(w.get("cmdExit"), key);
        EXPECT_FALSE(w.form->isVisible());
        EXPECT_EQ(w.card.count("StopIntr"), 2);
    }
    Window closed;
    closed.show();
    closed.form->close(); // the close box
    EXPECT_EQ(closed.card.count("StopIntr"), 1);
}

TEST(MainWindow, StartAndStopSwitchButtonsTimerAndLimits) {
    Window w;
    w.click("cmdStart");
    EXPECT_TRUE(w.form->timerRunning());
    EXPECT_FALSE(w.get("cmdStart")->isEnabled());
    EXPECT_TRUE(w.get("cmdStop")->isEnabled());
    EXPECT_FALSE(w.get("CmdSave")->isEnabled());
    EXPECT_EQ(w.text("LabUpperLimit"), "+5V");
    EXPECT_EQ(w.text("LabLowerLimit"), "-5V");
    EXPECT_EQ(w.text("lblBlock"), "Label2"); // a start leaves the status line
    // Start pre-fills the ring with the zero level, 2048 here, down to the last point of channel
    // 16.
    EXPECT_EQ(w.form->state().AdData(16, 31999), 2048);
    ASSERT_EQ(w.card.startCalls.size(), 1U);
    // The rate typed into `txtSampFreq`, 20000 by default, reaches the card's start call
    // unchanged.
    EXPECT_EQ(w.card.startCalls[0].sampFreq, 20000);

    w.click("cmdStop");
    EXPECT_FALSE(w.form->timerRunning());
    EXPECT_TRUE(w.get("cmdStart")->isEnabled());
    EXPECT_FALSE(w.get("cmdStop")->isEnabled());
    EXPECT_TRUE(w.get("CmdSave")->isEnabled());
    EXPECT_EQ(w.text("LabUpperLimit"), "+5V");
    EXPECT_EQ(w.card.count("StopIntr"), 2);
}

TEST(MainWindow, AFailedStartShowsTheErrorAndChangesNoControl) {
    const struct {
        const char* rate;
        std::int32_t initialResult, startResult, error;
        const char* message;
    } cases[] = {
        {"20000", 0, 1, 13, "初始化错误，Error=13"},
        {"20000", 1, 0, -2, "启动采集错误，Error=-2"},
        {"abc", 1, 1, 0, "采样频率错误，请输入不小于1的数值"},
        {"0.4", 1, 1, 0, "采样频率错误，请输入不小于1的数值"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Window w;
        // A result of 0 from the card's initial or start call is a failure, and the message quotes
        // `lastError`. A rate of "abc" or "0.4", which is below 1, is refused with the rate
        // message.
        w.card.initialResult = c.initialResult;
        w.card.startResult = c.startResult;
        w.card.lastError = c.error;
        w.get<QLineEdit>("txtSampFreq")->setText(QString::fromUtf8(c.rate));
        w.click("cmdStart");
        EXPECT_EQ(w.text("lblBlock"), QString::fromUtf8(c.message));
        EXPECT_FALSE(w.form->timerRunning());
        EXPECT_TRUE(w.get("cmdStart")->isEnabled());
        EXPECT_FALSE(w.get("cmdStop")->isEnabled());
        EXPECT_FALSE(w.get("CmdSave")->isEnabled());
        // "+5" without the V shows the limit labels still hold their stored captions, because a
        // failed start changes no control.
        EXPECT_EQ(w.text("LabUpperLimit"), "+5");
        // The label grows to the right to fit the message.
        auto* status = w.get<QLabel>("lblBlock");
        // The status label keeps its stored place and widens to the right to fit the message.
        EXPECT_EQ(status->pos(), QPoint(325, 91));
        EXPECT_GE(status->width(), status->fontMetrics().horizontalAdvance(status->text()));
    }
}

TEST(MainWindow, RestartKeepsBlockTotalAndRefillsTheRing) {
    Window w;
    w.click("cmdStart");
    // One tick whose count query answers 2 takes two 500-point blocks, so `DataPtr` goes from 0 to
    // 1000.
    w.card.queryAnswers = {2};
    w.form->TimerAD_Timer();
    EXPECT_EQ(w.form->state().BlockTotal, 2);
    EXPECT_EQ(w.form->state().DataPtr, 1000);
    EXPECT_EQ(w.text("lblBlock"), QStringLiteral("采集缓冲区个数 2       采集数据指针: 1000"));
    w.click("cmdStop");
    w.click("cmdStart");
    // Restarting keeps `BlockTotal` at 2 but sets `DataPtr` back to 0 and refills the ring with
    // the zero level, here at channel 3, point 5.
    EXPECT_EQ(w.form->state().BlockTotal, 2);
    EXPECT_EQ(w.form->state().DataPtr, 0);
    EXPECT_EQ(w.form->state().AdData(3, 5), 2048);
}

TEST(MainWindow, MissingLibraryIsFatalAndNamesTheLibrary) {
    LibraryDriver missing(QStringLiteral("/nonexistent/dir/tovira"));
    QStringList fatals;
    FrmMultiBuf form(missing, [&](const QString& m) { fatals << m; });
    // Building the form over an unloadable library reports exactly one fatal message, during
    // construction.
    ASSERT_EQ(fatals.size(), 1);
    // The path as the system writes it, and the system's reason after it.
    EXPECT_TRUE(fatals[0].startsWith(
        QStringLiteral("无法加载驱动程序库 %1：")
            .arg(QDir::toNativeSeparators(QStringLiteral("/nonexistent/dir/tovira")))))
        << fatals[0].toStdString();
#if !defined(_WIN32)
    // On other systems the message also carries the loader's own reason, checked here by its
    // wording.
    EXPECT_TRUE(fatals[0].contains(QStringLiteral("No such file"))) << fatals[0].toStdString();
#endif
}

TEST(UpDownControl, ClampsAtItsLimitsAndSignalsOnlyRealChanges) {
    UpDown u;
    u.setMin(10);
    u.setMax(100);
    u.setValue(20);
    u.setIncrement(50);
    int changes = 0;
    QObject::connect(&u, &UpDown::Change, [&] { ++changes; });
    // With an increment of 50, the first click goes from 20 to 70 and the second from 70 to 120,
    // which is clamped to 100. The third click finds the value already at the limit, so it emits
    // no `Change`.
    QTest::mouseClick(u.upButton(), Qt::LeftButton);
    EXPECT_EQ(u.Value(), 70);
    QTest::mouseClick(u.upButton(), Qt::LeftButton);
    EXPECT_EQ(u.Value(), 100);
    QTest::mouseClick(u.upButton(), Qt::LeftButton); // at the limit: no change
    EXPECT_EQ(changes, 2);
    // Going down, 100 becomes 50, then 0 is clamped to the minimum of 10, and a further press
    // stays at 10. That makes four real changes in all.
    QTest::keyClick(&u, Qt::Key_Down);
    EXPECT_EQ(u.Value(), 50);
    QTest::keyClick(&u, Qt::Key_Down);
    QTest::keyClick(&u, Qt::Key_Down);
    EXPECT_EQ(u.Value(), 10);
    EXPECT_EQ(changes, 4);
    u.setIncrement(2147483647);
    // 100 plus 2147483647 would overflow an int, yet the value stays clamped at 100.
    u.stepUp(); // no overflow past the int range
    EXPECT_EQ(u.Value(), 100);
}
