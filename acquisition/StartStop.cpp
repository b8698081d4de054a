/*
 * Turns the rate text into the card's sampling settings, starts and stops interrupt-driven
 * acquisition through the driver, and words a failed start. startAcquisition parses the text and
 * writes the derived settings into the shared AcqState. It then stops any running acquisition,
 * initializes the card, sizes the block buffer and starts. A failing step returns its outcome,
 * with the driver's last error for the card steps, and startFailureText turns that result into
 * status text.
 */
#include "StartStop.h"

#include "AcqState.h"
#include "base/NumberParse.h"
#include "driver/AdDriver.h"
#include "include/tovira.h"

namespace {
constexpr std::int32_t kFullRate = 10000;
constexpr std::int32_t kFastBlockScans = 500;
constexpr std::int32_t kSlowBlockScans = 100;
} // namespace

// Rates at or above kFullRate run as asked, with kFastBlockScans scans per block. Lower rates run
// the card at kFullRate with kSlowBlockScans and a rounded divisor: 3000 gives 10000 / 3000 =
// 3.33, rounded to 3.
std::optional<RateParameters> rateParameters(double requestedRate) {
    const auto rate = roundToInt32(requestedRate);
    // No settings when rounding fails or gives less than 1, so 0.4 (rounding to 0) is rejected.
    if (!rate || *rate < 1)
        return std::nullopt;
    if (*rate >= kFullRate)
        return RateParameters{*rate, kFastBlockScans, 1};
    // 10000 / 1 = 10000 is the largest divisor, so the conversion always fits.
    const auto div = roundToInt16(static_cast<double>(kFullRate) / static_cast<double>(*rate));
    return RateParameters{kFullRate, kSlowBlockScans, *div};
}

StartResult startAcquisition(AdDriver& driver, AcqState& state, std::string_view rateText) {
    const auto params = rateParameters(parseLeadingNumber(rateText));
    if (!params)
        return {StartOutcome::BadRate, 0};

    state.SampDiv = params->SampDiv;
    state.SampFreq = params->SampFreq;
    state.PointsPerBuf = params->PointsPerBuf;
    // The divisor count restarts from zero on every start.
    state.SampDivCnt = 0;
    state.ChnCount = kScanChannels;

    // Any running acquisition is stopped before the card is initialized again.
    driver.StopIntr();
    if (driver.Initial(TOVIRA_INITIAL_SETTING, TOVIRA_INITIAL_SETTING, TOVIRA_INITIAL_SETTING,
                       TOVIRA_INITIAL_SETTING) == 0)
        return {StartOutcome::InitFailed, driver.GetLastADError()};

    // The buffer holds one block of every channel plus two extra samples, all zeroed; with
    // 500-scan blocks that is ChnCount * 500 + 2.
    state.AdBuf.assign(static_cast<std::size_t>(state.ChnCount) * state.PointsPerBuf + 2, 0);
    // The library's fixed settings (include/tovira.h), then the block's shape
    // and the rate.
    if (driver.StartIntr(TOVIRA_START_SETTING1, state.PointsPerBuf, TOVIRA_START_SETTING2,
                         state.ChnCount, state.SampFreq, TOVIRA_START_SETTING3,
                         TOVIRA_START_SETTING4) == 0)
        return {StartOutcome::StartFailed, driver.GetLastADError()};

    // Each channel's shown value is reset to AdZero, and the data pointer restarts, only once the
    // card has started.
    state.AdData.fill(state.ChnCount, state.AdZero);
    state.DataPtr = 0;
    return {StartOutcome::Started, 0};
}

std::string startFailureText(const StartResult& result) {
    switch (result.outcome) {
    case StartOutcome::Started:
        return {};
    case StartOutcome::BadRate:
        return "采样频率错误，请输入不小于1的数值";
    case StartOutcome::InitFailed:
        return "初始化错误，Error=" + std::to_string(result.error);
    case StartOutcome::StartFailed:
        return "启动采集错误，Error=" + std::to_string(result.error);
    }
    // Reached only for an outcome value outside the listed cases.
    return {};
}

void stopAcquisition(AdDriver& driver) {
    driver.StopIntr();
}
