/*
 * Parses cell text into an exact decimal and orders such values. parse strips sign, currency mark,
 * percent sign and spacing and splits off the exponent; normalize then settles whether commas
 * group digits or mark the decimals, and fromMantissa joins the digits and computes the magnitude.
 * Because the first kept digit is never zero, isLess can decide by magnitude and look at digits
 * only when magnitudes are equal.
 */
#include "Tables/GridNumber.h"

#include <charconv>
#include <vector>

namespace vf {

namespace {

constexpr qsizetype kMaximumBytes = 128;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True for an empty string, so callers that need a digit test for emptiness themselves.
bool allDigits(const std::string& text)
{
    for (const char c : text) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

// Keeps empty pieces and returns at least one, so callers may read the first piece unchecked.
std::vector<std::string> split(const std::string& text, bool (*isSeparator)(char))
{
    std::vector<std::string> pieces(1);
    for (const char c : text) {
        if (isSeparator(c))
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

std::string without(const std::string& text, char removed)
{
    std::string kept;
    for (const char c : text) {
        if (c != removed)
            kept += c;
    }
    return kept;
}

// An exponent after "e": an optional sign, then at least one ASCII digit, within 64 bits.
std::optional<std::int64_t> exponentValue(const std::string& text)
{
    std::string digits = text;
    const bool minus = !digits.empty() && digits.front() == '-';
    // std::from_chars takes a minus but no plus, so either sign is removed, the rest must be
    // digits only, and just the minus is put back. This also refuses "+-5".
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.erase(0, 1);
    if (digits.empty() || !allDigits(digits))
        return std::nullopt;
    if (minus)
        digits.insert(0, 1, '-');
    std::int64_t value = 0;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (failure != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<GridNumber> GridNumber::parse(const QString& text)
{
    // Measured before trimming, so surrounding white space counts towards the limit.
    if (text.toUtf8().size() > kMaximumBytes)
        return std::nullopt;
    QString rest = text.trimmed();
    const bool negative = rest.startsWith(u'-');
    if (rest.startsWith(u'-') || rest.startsWith(u'+'))
        rest.remove(0, 1);
    // The sign has to come before the currency mark: "-$5" parses, while in "$-5" the minus stays
    // in the mantissa and fails the digit test.
    if (rest.startsWith(u'$') || rest.startsWith(u'\u20AC') || rest.startsWith(u'\u00A3') || rest.startsWith(u'\u00A5'))
        rest.remove(0, 1);
    const bool percent = rest.endsWith(u'%');
    if (percent)
        rest.chop(1);
    // Runs after the marks are cut off, so "$ 5" and "5 %" parse as well.
    rest.remove(u' ').remove(u'\'').remove(u'_');

    // Every character that matters below is ASCII; the bytes of any other character make the
    // mantissa fail its digit test.
    const std::vector<std::string> pieces = split(rest.toStdString(), [](char c) { return c == 'e' || c == 'E'; });
    if (pieces.size() > 2)
        return std::nullopt;
    std::int64_t exponent = 0;
    if (pieces.size() == 2) {
        const auto value = exponentValue(pieces[1]);
        if (!value)
            return std::nullopt;
        exponent = *value;
    }
    return fromMantissa(normalize(pieces[0]), negative, exponent, percent);
}

std::string GridNumber::normalize(std::string mantissa)
{
    const auto lastComma = mantissa.rfind(',');
    if (lastComma == std::string::npos)
        return mantissa;
    const auto lastPoint = mantissa.rfind('.');
    if (lastPoint != std::string::npos) {
        // With both marks present the later one is the decimal mark: "1,234.5" and "1.234,5" both
        // become 1234.5.
        if (lastComma < lastPoint)
            return without(mantissa, ',');
        std::string decimal = without(mantissa, '.');
        // Several commas become several points, which fromMantissa refuses.
        for (char& c : decimal) {
            if (c == ',')
                c = '.';
        }
        return decimal;
    }
    const std::vector<std::string> groups = split(mantissa, [](char c) { return c == ','; });
    // With commas alone, they group digits only if the first group is not empty and each later one
    // has three characters: "1,234" becomes 1234, "1,23" becomes 1.23 and ",234" becomes .234.
    bool grouping = groups.size() >= 2 && !groups.front().empty();
    for (std::size_t i = 1; grouping && i < groups.size(); ++i)
        grouping = groups[i].size() == 3;
    if (grouping)
        return without(mantissa, ',');
    for (char& c : mantissa) {
        if (c == ',')
            c = '.';
    }
    return mantissa;
}

std::optional<GridNumber> GridNumber::fromMantissa(const std::string& mantissa, bool negative, std::int64_t exponent,
                                                   bool percent)
{
    const std::vector<std::string> pieces = split(mantissa, [](char c) { return c == '.'; });
    if (pieces.size() > 2)
        return std::nullopt;
    // One side of the point may be empty, as in "5." or ".5", but not both.
    if (pieces[0].empty() && (pieces.size() == 1 || pieces[1].empty()))
        return std::nullopt;
    std::string joined;
    for (const std::string& piece : pieces) {
        if (!allDigits(piece))
            return std::nullopt;
        joined += piece;
    }
    const auto first = joined.find_first_not_of('0');
    // Zero has a single form without sign, so "-0" equals "0"; isLess relies on this.
    if (first == std::string::npos)
        return GridNumber {};
    GridNumber number;
    number.negative = negative;
    number.digits = joined.substr(first);
    // The magnitude is the exponent minus the fraction digits plus the significant digits, with
    // percent counting as two more fraction digits. "0.05" gives 0 - 2 + 1 = -1, and "12.5%" gives
    // 0 - 3 + 3 = 0, that is 0.125. Extreme exponents that overflow make the text no number.
    const std::int64_t fraction = std::int64_t(pieces.size() == 2 ? pieces[1].size() : 0) + (percent ? 2 : 0);
    std::int64_t magnitude = 0;
    if (__builtin_sub_overflow(exponent, fraction, &magnitude)
        || __builtin_add_overflow(magnitude, std::int64_t(number.digits.size()), &magnitude))
        return std::nullopt;
    number.magnitude = magnitude;
    return number;
}

bool GridNumber::isLess(const GridNumber& other) const
{
    if (negative != other.negative)
        return negative;
    if (digits.empty())
        return !negative && !other.digits.empty();
    if (other.digits.empty())
        return negative;
    // Among negatives the larger magnitude is the smaller number: -100 (magnitude 3) is less than
    // -5 (magnitude 1).
    if (magnitude != other.magnitude)
        return negative ? magnitude > other.magnitude : magnitude < other.magnitude;
    const std::size_t length = std::max(digits.size(), other.digits.size());
    for (std::size_t i = 0; i < length; ++i) {
        // The shorter number is padded with zeros, so "1.5" and "1.50" compare as equal.
        const char mine = i < digits.size() ? digits[i] : '0';
        const char theirs = i < other.digits.size() ? other.digits[i] : '0';
        if (mine != theirs)
            return negative ? mine > theirs : mine < theirs;
    }
    return false;
}

} // namespace vf
