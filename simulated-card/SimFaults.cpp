/*
 * Reads the card's fault settings from environment variables, fresh on every call, so a change
 * between calls takes effect at the next one. variable() fetches a raw value, number<T>() requires
 * the whole value to parse as T and reports anything else to standard error, and each public
 * getter maps one variable to an optional value. An unset or unparsable variable gives an empty
 * optional, which callers treat as no fault.
 */
#include "SimFaults.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace simfaults {

namespace {

// Empty only when the variable is unset; a variable set to an empty value gives an empty view, not
// nullopt.
std::optional<std::string_view> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string_view(value);
}

// A value that is not a number is reported once per call and ignored, so a
// typing error shows instead of silently running the unfaulted card.
void ignored(const char* name, std::string_view value) {
    std::fprintf(stderr, "tovira (simulated): %s=%.*s is not a number; ignored\n", name,
                 static_cast<int>(value.size()), value.data());
}

// The whole value must be the number: "12ms" is a mistake, not 12.
template <typename T> std::optional<T> number(const char* name) {
    const auto value = variable(name);
    if (!value)
        return std::nullopt;
    // The unstripped value is kept for the message, so "+x" is reported as written.
    std::string_view digits = *value;
    // from_chars takes no '+', which is a natural way to write a count.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    T parsed{};
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // An empty value or a lone '+' leaves nothing to parse and is reported as not a number.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        ignored(name, *value);
        return std::nullopt;
    }
    return parsed;
}

} // namespace

std::optional<CardName> cardName() {
    // TOVIRA_SIM_NAME_FILL wins over TOVIRA_SIM_NAME; a fill of -5 clamps to 0 bytes, an all-zero
    // name.
    if (const auto fill = number<std::int32_t>("TOVIRA_SIM_NAME_FILL")) {
        CardName name;
        const auto count = static_cast<std::size_t>(std::clamp(*fill, 0, TOVIRA_NAME_BYTES));
        for (std::size_t i = 0; i < count; ++i)
            name.bytes[i] = static_cast<std::uint8_t>('A' + i % 26);
        return name;
    }
    if (const auto text = variable("TOVIRA_SIM_NAME")) {
        CardName name;
        // Bytes past a shorter text stay zero from CardName's initialiser, so such a name ends
        // with a zero byte.
        std::memcpy(name.bytes.data(), text->data(),
                    std::min<std::size_t>(text->size(), TOVIRA_NAME_BYTES));
        return name;
    }
    return std::nullopt;
}

std::optional<float> zeroLevel() {
    return number<float>("TOVIRA_SIM_ZERO");
}
std::optional<float> span() {
    return number<float>("TOVIRA_SIM_SPAN");
}

std::optional<std::int32_t> initialError() {
    return number<std::int32_t>("TOVIRA_SIM_FAIL_INITIAL");
}
std::optional<std::int32_t> startError() {
    return number<std::int32_t>("TOVIRA_SIM_FAIL_START");
}

std::optional<std::chrono::milliseconds> stall() {
    const auto ms = number<std::int32_t>("TOVIRA_SIM_STALL_MS");
    // Zero or a negative count means no stall, the same as unset.
    if (!ms || *ms <= 0)
        return std::nullopt;
    return std::chrono::milliseconds(*ms);
}

std::optional<std::string> printText() {
    const auto text = variable("TOVIRA_SIM_PRINT");
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

bool crashes(const char* function) {
    const auto name = variable("TOVIRA_SIM_CRASH");
    // The whole value must equal the function's name exactly, case included.
    return name && *name == function;
}

std::optional<std::int32_t> queryCount() {
    return number<std::int32_t>("TOVIRA_SIM_QUERY_COUNT");
}

} // namespace simfaults
