#pragma once

#include <QString>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace vf {

// The exact decimal value of a number written in a table cell: 0.d1d2…dn × 10^magnitude. Held as
// digits, never as a double, so long and precise numbers still compare exactly.
struct GridNumber {
    bool negative = false;
    // Significant digits as the characters '0'…'9', no leading zero; empty only for zero.
    std::string digits;
    std::int64_t magnitude = 0;

    // Absent when the text is not a number as spreadsheets write them.
    static std::optional<GridNumber> parse(const QString& text);

    friend bool operator==(const GridNumber& a, const GridNumber& b) { return !a.isLess(b) && !b.isLess(a); }
    friend std::weak_ordering operator<=>(const GridNumber& a, const GridNumber& b)
    {
        if (a.isLess(b))
            return std::weak_ordering::less;
        if (b.isLess(a))
            return std::weak_ordering::greater;
        return std::weak_ordering::equivalent;
    }

private:
    bool isLess(const GridNumber& other) const;
    static std::string normalize(std::string mantissa);
    static std::optional<GridNumber> fromMantissa(const std::string& mantissa, bool negative, std::int64_t exponent,
                                                  bool percent);
};

} // namespace vf
