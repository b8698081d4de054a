#pragma once

#include "driver/AdDriver.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

/// A scripted card: records every call and answers from what the test put in;
/// with nothing put in, it accepts every call and never has a block ready.
/// Cards for benchmarks and fuzzing derive from it and answer the calls they
/// are about themselves (usually QueryBuf and ADResult).
class FakeDriver : public AdDriver {
public:
    // ConfigInfo
    std::vector<std::uint8_t> nameBytes; ///< copied into the name buffer (at most 201)
    float zeroLevel = 2048.0F;
    float span = 4096.0F;

    // Initial / StartIntr
    std::int32_t initialResult = 1;
    std::int32_t startResult = 1;
    std::int32_t lastError = 0;

    // QueryBuf answers, one per call; 0 once they run out.
    std::deque<std::int32_t> queryAnswers;
    // ADResult hands out these blocks in order (each the whole buffer); when
    // none is left the buffer is left untouched.
    std::deque<std::vector<std::int16_t>> blocks;

    struct StartArgs {
        std::int16_t a;
        std::int32_t pointsPerBuf;
        std::int16_t b;
        std::int16_t chnCount;
        std::int32_t sampFreq;
        std::int32_t c;
        std::int16_t d;
    };
    std::vector<std::string> calls; ///< names of the functions called, in order
    std::vector<StartArgs> startCalls;
    std::vector<std::int32_t> initialArgs; ///< the four arguments of every Initial call

    std::int32_t ConfigInfo(std::uint8_t* name201, std::int32_t*, std::int32_t*, std::int32_t*,
                            std::int32_t*, float* zeroLevelOut, float* spanOut,
                            std::int32_t*) override {
        calls.emplace_back("ConfigInfo");
        std::copy_n(nameBytes.begin(), std::min<std::size_t>(nameBytes.size(), 201), name201);
        *zeroLevelOut = zeroLevel;
        *spanOut = span;
        return 1;
    }
    std::int32_t StopIntr() override {
        calls.emplace_back("StopIntr");
        return 1;
    }
    std::int32_t Initial(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override {
        calls.emplace_back("Initial");
        initialArgs.insert(initialArgs.end(), {a, b, c, d});
        return initialResult;
    }
    std::int32_t StartIntr(std::int16_t a, std::int32_t pointsPerBuf, std::int16_t b,
                           std::int16_t chnCount, std::int32_t sampFreq, std::int32_t c,
                           std::int16_t d) override {
        calls.emplace_back("StartIntr");
        startCalls.push_back({a, pointsPerBuf, b, chnCount, sampFreq, c, d});
        return startResult;
    }
    std::int32_t GetLastADError() override {
        calls.emplace_back("GetLastADError");
        return lastError;
    }
    std::int32_t QueryBuf() override {
        calls.emplace_back("QueryBuf");
        if (queryAnswers.empty())
            return 0;
        const std::int32_t n = queryAnswers.front();
        queryAnswers.pop_front();
        return n;
    }
    std::int32_t ADResult(std::int16_t* buffer) override {
        calls.emplace_back("ADResult");
        if (blocks.empty())
            return 0;
        std::copy(blocks.front().begin(), blocks.front().end(), buffer);
        blocks.pop_front();
        return 1;
    }

    int count(const std::string& name) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), name));
    }
};

/// A block of `scans` scans of `channels` codes laid out as the card delivers
/// it: element 0 and the last element are not samples; `code(scan, ch)` gives
/// each sample.
inline std::vector<std::int16_t> makeBlock(int scans, int channels,
                                           const std::function<std::int16_t(int, int)>& code) {
    std::vector<std::int16_t> block(static_cast<std::size_t>(scans) * channels + 2, 0);
    for (int j = 0; j < scans; ++j)
        for (int ch = 0; ch < channels; ++ch)
            block[1 + static_cast<std::size_t>(j) * channels + ch] = code(j, ch);
    return block;
}
