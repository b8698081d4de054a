#pragma once
// The simulated card as the tests drive it: the built library bound by the
// program's binding, started as the program starts it, with a block buffer
// that shows any write past its end. Shared by SimCardTest.cpp and
// SimFaultsTest.cpp.

#include "driver/CardRoute.h"
#include "driver/LibraryDriver.h"
#include "simulated-card/SimToolsApi.h"
#include "tests/support/WaitForBlocks.h"

#include <QLibrary>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace simcardtest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 17;
constexpr int kCounterChannel = 4;
// What the test writes into every buffer element before a copy.
constexpr std::int16_t kFill = 0x5A5A;
// Elements past the program's buffer end that a copy must leave alone.
constexpr int kGuardElements = 8;

inline QString simLibraryPath() {
    return libraryBesideProgram(QStringLiteral(SIM_LIBRARY_DIR));
}

inline double volts(std::uint16_t code) {
    return (code - 32768.0) / 65536.0 * 10.0;
}

// One ADResult buffer as the program sizes it (ChnCount * PointsPerBuf + 2
// elements), followed by guard elements.
class Block {
public:
    Block(int scans, int channels)
        : m_scans(scans), m_channels(channels),
          m_elements(static_cast<std::size_t>(scans * channels + 2 + kGuardElements), kFill) {}

    std::int16_t* data() { return m_elements.data(); }
    int scans() const { return m_scans; }
    std::uint16_t code(int scan, int channel) const {
        return static_cast<std::uint16_t>(m_elements[1 + scan * m_channels + channel]);
    }
    bool untouched() const {
        return std::all_of(m_elements.begin(), m_elements.end(),
                           [](std::int16_t e) { return e == kFill; });
    }
    bool guardsUntouched() const {
        return std::all_of(m_elements.end() - kGuardElements, m_elements.end(),
                           [](std::int16_t e) { return e == kFill; });
    }
    bool samplesEqual(const Block& other) const {
        return std::equal(m_elements.begin() + 1, m_elements.end() - kGuardElements - 1,
                          other.m_elements.begin() + 1);
    }

private:
    int m_scans;
    int m_channels;
    std::vector<std::int16_t> m_elements;
};

// The counter channel must read scan number mod 65536 at every scan.
inline testing::AssertionResult counterRunsFrom(const Block& block, std::uint64_t firstScan) {
    for (int j = 0; j < block.scans(); ++j) {
        const auto expected = static_cast<std::uint16_t>((firstScan + j) & 0xFFFFU);
        if (block.code(j, kCounterChannel) != expected)
            return testing::AssertionFailure()
                   << "scan " << j << " of the block starting at scan " << firstScan << " reads "
                   << block.code(j, kCounterChannel) << ", expected " << expected;
    }
    return testing::AssertionSuccess();
}

class SimCardTest : public testing::Test {
protected:
    void TearDown() override { m_card.StopIntr(); }

    // The program's start sequence.
    bool start(int pointsPerBuf, int sampFreq, int chnCount = kChannels) {
        m_card.StopIntr();
        if (m_card.Initial(0, 0, 0, 0) == 0)
            return false;
        m_pointsPerBuf = pointsPerBuf;
        m_chnCount = chnCount;
        return startIntr(pointsPerBuf, sampFreq, chnCount);
    }
    bool startIntr(int pointsPerBuf, int sampFreq, int chnCount = kChannels) {
        return m_card.StartIntr(50, pointsPerBuf, 0, static_cast<std::int16_t>(chnCount), sampFreq,
                                0, 1) != 0;
    }

    bool waitForBlocks(int count, std::chrono::milliseconds timeout = 3s) {
        return ::waitForBlocks(m_card, count, timeout);
    }

    std::optional<Block> take() {
        Block block(m_pointsPerBuf, m_chnCount);
        if (m_card.ADResult(block.data()) == 0)
            return std::nullopt;
        return block;
    }

    // The name buffer with guard bytes after its 201 bytes.
    std::array<std::uint8_t, kCardNameBytes + 16> configName() {
        std::array<std::uint8_t, kCardNameBytes + 16> name;
        name.fill('#');
        std::int32_t v = 0;
        float zero = 0.0F;
        float span = 0.0F;
        m_card.ConfigInfo(name.data(), &v, &v, &v, &v, &zero, &span, &v);
        return name;
    }

    std::int64_t droppedBlocks() {
        const auto fn =
            reinterpret_cast<SimDroppedBlocksFn>(m_tools.resolve(kSimDroppedBlocksExport));
        if (fn == nullptr) {
            ADD_FAILURE() << "no " << kSimDroppedBlocksExport << " export";
            return -1;
        }
        return fn();
    }

    LibraryDriver m_card{simLibraryPath()};
    QLibrary m_tools{simLibraryPath()};
    int m_pointsPerBuf = 0;
    int m_chnCount = 0;
};

} // namespace simcardtest
