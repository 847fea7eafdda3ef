#pragma once

#include "Media/MediaDetails.h"

#include <QString>

#include <vector>

// The Media card's rows from a file's media details, in display order. The position of a photo
// gives no text row: the card adds its own coordinates view. Numbers follow the current locale.
namespace vf::MediaDetailRows {

struct Row {
    QString title;
    QString text;
    friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> rows(const MediaDetails& details);
std::vector<Row> photoRows(const MediaDetails::Photo& photo);

// The current locale's number with 0 up to `decimals` fraction digits, no grouping, and
// scientific notation from 1e9 and below 0.0001 ("1.5E+09").
QString number(double value, int decimals);
// "1.41 Mbit/s", "320 kbit/s", "800 bit/s" (decimal prefixes).
QString bitRate(double bitsPerSecond);

} // namespace vf::MediaDetailRows
