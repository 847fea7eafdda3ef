/*
 * Checks how GridNumber reads the number notations found in tables and how it orders the results.
 * A parsed number is a sign, its digits as text and a magnitude, the place of the decimal point
 * counted from the first digit. Nothing passes through floating point, so long numbers and extreme
 * exponents compare exactly. The helpers turn a number back into plain decimals and parse a text
 * that is expected to be valid.
 */
#include "Tables/GridNumber.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace vf {
namespace {

// The value in plain decimal notation, digits kept as stored ("1.50" stays "1.50").
std::string plain(const GridNumber& number)
{
    // Zero has no digits at all, so it needs its own answer.
    if (number.digits.empty())
        return "0";
    const auto length = std::int64_t(number.digits.size());
    std::string text;
    // The value is 0.digits times ten to the magnitude. "2.5E-3" has digits 25 and magnitude -2,
    // giving 0.0025; "1e3" has digit 1 and magnitude 4, giving 1000; "3.14" has magnitude 1, so
    // the point goes inside the digits.
    if (number.magnitude <= 0)
        text = "0." + std::string(std::size_t(-number.magnitude), '0') + number.digits;
    else if (number.magnitude >= length)
        text = number.digits + std::string(std::size_t(number.magnitude - length), '0');
    else
        text = number.digits.substr(0, std::size_t(number.magnitude)) + "."
            + number.digits.substr(std::size_t(number.magnitude));
    return (number.negative ? "-" : "") + text;
}

GridNumber number(const char* text)
{
    const auto parsed = GridNumber::parse(QString::fromUtf8(text));
    // A text that does not parse is reported here and the test goes on with zero. ASSERT_TRUE
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(GridNumber {});
}

TEST(GridNumber, ParsesTheWaysTablesWriteNumbers)
{
    struct Case {
        QString text;
        std::optional<std::string> value;
    };
    // A lone comma groups when three digits follow ("1,234") and is a decimal point in "3,14".
    // Grouping must be regular, so "1,23,456" is no number. A percent sign lowers the magnitude by
    // two and keeps the digits: "50%" is 0.50.
    const std::vector<Case> cases = {
        {"42", "42"},
        {"-42", "-42"},
        {"+42", "42"},
        {"3.14", "3.14"},
        {".5", "0.5"},
        {"5.", "5"},
        {"1.50", "1.50"},
        {"007.5", "7.5"},
        {"1,234", "1234"},
        {"1,234,567", "1234567"},
        {"3,14", "3.14"},
        {",5", "0.5"},
        {"1.234,5", "1234.5"},
        {"1,234.5", "1234.5"},
        {"1 234 567", "1234567"},
        {"1'234'567", "1234567"},
        {"1_000", "1000"},
        {"$5", "5"},
        {"£5", "5"},
        {"¥5", "5"},
        {"-€5", "-5"},
        {"50%", "0.50"},
        {"1e3", "1000"},
        {"2.5E-3", "0.0025"},
        {"1e+2", "100"},
        {"5e2%", "5"},
        {" \n 7\t\r\n", "7"},
        {QString(128, u'1'), std::string(128, '1')},
        {"", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {"1e5e5", std::nullopt},
        {"1e5.5", std::nullopt},
        {"1e++5", std::nullopt},
        {"1,23,456", std::nullopt},
        {"1,234,5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"$-5", std::nullopt},
        {"5 €", std::nullopt},
        {"5$", std::nullopt},
        {"5%%", std::nullopt},
        {"--5", std::nullopt},
        {"+-5", std::nullopt},
        {"12:30", std::nullopt},
        {"2024-01-05", std::nullopt},
        {"1\u00A0234", std::nullopt},          // only plain spaces group
        {QString::fromUtf8("\u22125"), std::nullopt},   // the typographic minus
        {QString::fromUtf8("\u0661\u0662"), std::nullopt},   // digits that are not ASCII
        {QString(129, u'1'), std::nullopt},
        {QString(" ").repeated(127) + "12", std::nullopt},   // over 128 bytes before trimming
        {"1e9223372036854775808", std::nullopt},             // exponent past 64 bits
        {"1e9223372036854775807", std::nullopt},             // magnitude past 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        const auto parsed = GridNumber::parse(c.text);
        // This has to stop the test on a mismatch: below, c.value is read without a check whenever
        // the text parsed.
        ASSERT_EQ(parsed.has_value(), c.value.has_value());
        if (parsed) {
            EXPECT_TRUE(parsed->digits.empty() || parsed->digits.front() != '0') << "a leading zero was kept";
            EXPECT_EQ(plain(*parsed), *c.value);
        }
    }
}

TEST(GridNumber, ExtremeExponentsStayExact)
{
    const GridNumber tiny = number("1e-9223372036854775808");
    EXPECT_EQ(tiny.digits, "1");
    // The magnitude is the exponent plus the one digit before the point, so the smallest exponent
    // still fits. At the other end the same sum passes 64 bits, which is why 1e9223372036854775807
    // is refused.
    EXPECT_EQ(tiny.magnitude, std::numeric_limits<std::int64_t>::min() + 1);
    EXPECT_LT(tiny, number("1e-9223372036854775800"));
    EXPECT_LT(GridNumber {}, tiny);
}

TEST(GridNumber, EveryZeroIsOneValue)
{
    // Sign, exponent, percent and currency marks must all vanish for a zero, or two zeros could
    // differ and sort apart.
    for (const char* text : {"0", "0.000", "-0", "-0.0", "0e10", "0%", "$0", "-,0"}) {
        SCOPED_TRACE(text);
        const GridNumber zero = number(text);
        EXPECT_FALSE(zero.negative);
        EXPECT_TRUE(zero.digits.empty());
        EXPECT_EQ(zero.magnitude, 0);
        EXPECT_EQ(zero, number("0"));
        EXPECT_LT(number("-0.001"), zero);
        EXPECT_LT(zero, number("0.001"));
    }
}

TEST(GridNumber, OrdersByExactValue)
{
    // This holds 59 digits; the cases add the sixtieth. Such pairs differ only in their last
    // digit, far beyond what a double can tell apart.
    const std::string sixty(59, '7');
    struct Case {
        std::string lower;
        std::string higher;
    };
    // The digits alone do not give the order: 9 against 10 and 123 against 1230 are settled by the
    // magnitude. At equal magnitude more digits mean more, as with 1.2 and 1.21, and for negative
    // numbers everything turns round.
    const std::vector<Case> strictlyLess = {
        {"0.1", "0.10001"},
        {"-2", "-1"},
        {"-1", "0"},
        {"9", "10"},
        {"-10", "-9"},
        {"0.5", "2"},
        {"-5", "0.5"},
        {sixty + "1", sixty + "2"},
        {"-" + sixty + "2", "-" + sixty + "1"},
        {"0." + sixty + "1", "0." + sixty + "2"},
        {"123", "1230"},
        {"1.2", "1.21"},
    };
    for (const Case& c : strictlyLess) {
        SCOPED_TRACE(c.lower + " < " + c.higher);
        const GridNumber a = number(c.lower.c_str());
        const GridNumber b = number(c.higher.c_str());
        EXPECT_TRUE(a < b);
        EXPECT_FALSE(b < a);
        EXPECT_FALSE(a == b);
        EXPECT_TRUE(b > a);
        EXPECT_TRUE(a <= b);
    }
    // Equal values can be stored with different digits: 1.5 keeps 15 and 1.50 keeps 150. Equality
    // therefore has to disregard zeros at the end and cannot compare field by field.
    const std::vector<std::pair<const char*, const char*>> equal = {
        {"1.5", "1.50"}, {"1e2", "100"}, {"50%", "0.50"}, {"1,234.5", "1.234,5"}, {"-0.1", "-.100"}};
    for (const auto& [a, b] : equal) {
        SCOPED_TRACE(std::string(a) + " = " + b);
        EXPECT_EQ(number(a), number(b));
        EXPECT_FALSE(number(a) < number(b));
        EXPECT_FALSE(number(b) < number(a));
    }
}

} // namespace
} // namespace vf
