/*
 * Pins down the readout text helpers: four-digit hex codes, plain and sign-spaced integers, the
 * conversion from code to volts, and three-decimal volt texts. Each case is a table row run
 * through its helper, with the row's input streamed into the failure message. The append forms are
 * also checked for adding to text that is already there.
 */
#include "display/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// The texts alone, as the readouts append them.
std::string hex4(std::int32_t code) {
    std::string text;
    Hex4Text(text, code);
    return text;
}
template <typename Volts> std::string volts(Volts value) {
    std::string text;
    VoltText(text, value);
    return text;
}

TEST(NumberText, Hex4TextPadsToFourUppercaseDigits) {
    // Values above FFFF get more digits instead of being cut off, and -1 comes out as the eight
    // hex digits of its 32-bit pattern.
    const struct {
        std::int32_t code;
        const char* text;
    } rows[] = {
        {0, "0000"},
        {1, "0001"},
        {15, "000F"},
        {255, "00FF"},
        {256, "0100"},
        {3000, "0BB8"},
        {4095, "0FFF"},
        {4096, "1000"},
        {43981, "ABCD"},
        {65535, "FFFF"},
        // Outside the codes the card delivers nothing is cut off.
        {65536, "10000"},
        {-1, "FFFFFFFF"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(hex4(row.code), row.text) << row.code;
}

TEST(NumberText, PlainAndSpacedNumberTexts) {
    // The spaced form puts a space where a minus sign would go, so signed columns line up: 12
    // gives " 12" and -3 gives "-3". The int64 extremes check that neither form overflows.
    const struct {
        std::int64_t value;
        const char* plain;
        const char* spaced;
    } rows[] = {
        {0, "0", " 0"},
        {12, "12", " 12"},
        {-3, "-3", "-3"},
        {350, "350", " 350"},
        {31999, "31999", " 31999"},
        {-2147483648LL, "-2147483648", "-2147483648"},
        {5000000000LL, "5000000000", " 5000000000"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807", " 9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808", "-9223372036854775808"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PlainNumText(row.value), row.plain) << row.value;
        EXPECT_EQ(SpacedNumText(row.value), row.spaced) << row.value;
    }
}

TEST(NumberText, AppendFormsAddToWhatIsThere) {
    // Each call appends with no separator: x, then 0BB8 for 3000, -7, " 7", 2.324 and -2.559.
    std::string text = "x";
    Hex4Text(text, 3000);
    appendPlainNum(text, -7);
    appendSpacedNum(text, 7);
    VoltText(text, 2.32421875);
    VoltText(text, -2.55859375F);
    EXPECT_EQ(text, "x0BB8-7 72.324-2.559");
}

TEST(NumberText, CodeVoltsOfIntegerCodes) {
    // CodeVolts is (code - zero) / span * 10. With zero 2048, code 3000 gives 952 / 4096 * 10 =
    // 2.32421875, and codes 0 and 4096 give the range ends -5 and 5.
    const struct {
        std::int32_t code, zero, span;
        double volts;
    } rows[] = {
        {3000, 2048, 4096, 2.32421875},
        {1000, 2048, 4096, -2.55859375},
        {2048, 2048, 4096, 0.0},
        {0, 2048, 4096, -5.0},
        {4096, 2048, 4096, 5.0},
        {65535, 32768, 65536, 32767.0 / 65536.0 * 10.0},
        // Division comes before the multiplication: 1 / 3 * 10 and 10 / 3 differ
        // in their last bit.
        {1, 0, 3, 1.0 / 3.0 * 10.0},
        {-100, 0, -7, -100.0 / -7.0 * 10.0},
        // A difference beyond 32 bits must not wrap.
        {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), 1,
         4294967295.0 * 10.0},
    };
    // Compared exactly rather than within a tolerance, so the order of operations has to match bit
    // for bit.
    for (const auto& row : rows)
        EXPECT_EQ(CodeVolts(row.code, row.zero, row.span), row.volts)
            << row.code << " " << row.zero << " " << row.span;
    // Guards the table: if these two values ever agreed, the 1 / 3 row would no longer catch a
    // reordered formula.
    EXPECT_NE(1.0 / 3.0 * 10.0, 10.0 / 3.0) << "the division-order row no longer tells them apart";
}

TEST(NumberText, CodeVoltsOfFractionalCodes) {
    // Fractional codes use the same formula. 2048.5 sits half a code above zero, which is 0.5 /
    // 4096 * 10 volts.
    EXPECT_EQ(CodeVolts(2048.5, 2048, 4096), 0.5 / 4096.0 * 10.0);
    EXPECT_EQ(CodeVolts(3000.0, 2048, 4096), 2.32421875);
    EXPECT_EQ(CodeVolts(0.25, 1, 3), -0.75 / 3.0 * 10.0);
}

TEST(NumberText, VoltTextOfDoubles) {
    // VoltText rounds to three decimals a value read at 15 significant digits, with ties going
    // away from zero. -0.0 prints as 0.000, a negative value that rounds to zero keeps its minus,
    // and infinities and NaN print ----.
    const struct {
        double volts;
        const char* text;
    } rows[] = {
        {2.32421875, "2.324"},
        {-2.55859375, "-2.559"},
        {0.0, "0.000"},
        {-0.0, "0.000"},
        {5.0, "5.000"},
        {-5.0, "-5.000"},
        {154.99755859375, "154.998"},
        // Exact ties go away from zero, not to even.
        {0.3125, "0.313"},
        {-0.3125, "-0.313"},
        {0.0625, "0.063"},
        // Read to 15 digits first: 1.0005 and 2.0005 lie just below the tie as
        // doubles but read as ties.
        {1.0005, "1.001"},
        {2.0005, "2.001"},
        {0.0005, "0.001"},
        {-0.0005, "-0.001"},
        {0.00049999999999, "0.000"},
        // Negative values that round to zero keep their sign.
        {-0.0004, "-0.000"},
        {-0.00015258789, "-0.000"},
        {0.0004, "0.000"},
        // Carries run through every digit.
        {9.9995, "10.000"},
        {-999.9996, "-1000.000"},
        {0.9996, "1.000"},
        {123456.7894, "123456.789"},
        {1e-20, "0.000"},
        {1e20, "100000000000000000000.000"},
        {std::numeric_limits<double>::infinity(), "----"},
        {-std::numeric_limits<double>::infinity(), "----"},
        {std::numeric_limits<double>::quiet_NaN(), "----"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(volts(row.volts), row.text) << row.volts;
}

TEST(NumberText, VoltTextOfFloatsReadsSevenDigits) {
    // Floats are read at 7 significant digits, so 1.0005F becomes the tie 1.000500 and rounds up
    // to 1.001. Widened to double, the same value keeps its binary shortfall at 15 digits and
    // rounds down, as the checks after the table show.
    const struct {
        float volts;
        const char* text;
    } rows[] = {
        {2.32421875F, "2.324"},
        {-2.55859375F, "-2.559"},
        {0.0F, "0.000"},
        {0.3125F, "0.313"},
        {-0.0004F, "-0.000"},
        // Below the tie in binary, a tie in seven digits.
        {1.0005F, "1.001"},
        {9.38949966430664F, "9.390"},
        {std::numeric_limits<float>::infinity(), "----"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(volts(row.volts), row.text) << row.volts;

    // The same values read to 15 digits land below the tie.
    EXPECT_EQ(volts(static_cast<double>(1.0005F)), "1.000");
    EXPECT_EQ(volts(static_cast<double>(9.38949966430664F)), "9.389");
}

} // namespace
