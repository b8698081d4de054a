#pragma once

#include "app/FrmMultiBuf.h"
#include "driver/CardRoute.h"
#include "driver/LibraryDriver.h"
#include "tests/support/FakeDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

/// Asks Window for the built simulated card instead of the scripted one.
struct OnSimulatedCard {};
inline constexpr OnSimulatedCard kSimulatedCard;

/// The program's window on a card of the test's: the scripted `card` (FakeDriver),
/// or the built simulated card, loaded as the program loads it. Fatal errors
/// are recorded instead of ending the run.
struct Window {
    FakeDriver card;
    std::unique_ptr<LibraryDriver> simulated; // the card, when the window is on the simulated one
    QStringList fatals;
    std::unique_ptr<FrmMultiBuf> form;

    explicit Window(std::vector<std::uint8_t> name = {'S', 'i', 'm', 0}) {
        card.nameBytes = std::move(name);
        open(card);
    }
    explicit Window(OnSimulatedCard)
        : simulated(std::make_unique<LibraryDriver>(
              libraryBesideProgram(QStringLiteral(SIM_LIBRARY_DIR)))) {
        open(*simulated);
    }
    ~Window() {
        // The simulated card's thread stops before the next test loads it anew.
        form.reset();
        if (simulated)
            simulated->StopIntr();
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void open(AdDriver& driver) {
        form = std::make_unique<FrmMultiBuf>(driver, [this](const QString& m) { fatals << m; });
    }
    const AcqState& state() const { return form->state(); }
    std::string fatalText() const { return fatals.join('\n').toStdString(); }
    /// Lets the window's timer drain until `done` holds or `limit` passes.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > limit.count())
                return false;
            QTest::qWait(10);
        }
        return true;
    }
    template <typename T = QWidget> T* get(const char* name) const {
        auto* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(const char* name) const {
        if (auto* l = form->findChild<QLabel*>(QString::fromLatin1(name)))
            return l->text();
        if (auto* e = form->findChild<QLineEdit*>(QString::fromLatin1(name)))
            return e->text();
        if (auto* b = form->findChild<QAbstractButton*>(QString::fromLatin1(name)))
            return b->text();
        if (auto* g = form->findChild<QGroupBox*>(QString::fromLatin1(name)))
            return g->title();
        ADD_FAILURE() << "no control " << name;
        return {};
    }
    void click(const char* name) const {
        QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton);
    }
    /// One tick that finds `count` 500-scan blocks ready, each carrying code
    /// 1000 + ch on every channel ch.
    void tickFlatBlocks(int count) {
        for (int b = 0; b < count; ++b)
            card.blocks.push_back(makeBlock(
                500, 17, [](int, int ch) { return static_cast<std::int16_t>(1000 + ch); }));
        card.queryAnswers = {count};
        form->TimerAD_Timer();
    }
    /// A stopped acquisition that saves into `folder`: one flat block drained.
    void stopAfterOneFlatBlock(const QString& folder) {
        form->setSaveFolder(folder);
        click("cmdStart");
        tickFlatBlocks(1);
        click("cmdStop");
    }
    void show() const {
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
};
