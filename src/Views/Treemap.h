#pragma once

#include "Model/ContentType.h"
#include "Platform/URL.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// One item of a folder as the disk-usage map sizes it.
struct TreemapItem {
    URL url;
    QString name;
    std::optional<std::int64_t> bytes;   // absent until measured
    bool sizeUnavailable = false;
    bool sizeIncomplete = false;         // bytes is a lower bound
    bool isFolder = false;
    ContentType contentType;

    friend bool operator==(const TreemapItem&, const TreemapItem&) = default;
};

// A placed rectangle: one item, or the tile standing for everything too small to show.
struct TreemapTile {
    std::string key;   // path key of the item, or Treemap::otherKey()
    std::optional<TreemapItem> item;
    std::int64_t bytes = 0;
    int otherCount = 0;
    QRectF frame;

    bool isOther() const noexcept { return !item; }
    friend bool operator==(const TreemapTile&, const TreemapTile&) = default;
};

// The squarified layout: pure, and computed in one fixed order of operations so every build gives
// the same rectangles bit for bit.
namespace Treemap {

// The tiles of the items with a positive size, largest first, inside rect; items below minArea
// fold into one other tile, and at most maxTiles tiles are made.
std::vector<TreemapTile> tiles(const std::vector<TreemapItem>& items, const QRectF& rect, double minArea, int maxTiles);
// One rectangle per value, in the values' order, together covering rect.
std::vector<QRectF> squarify(const std::vector<double>& values, const QRectF& rect);

// The path bytes without one trailing "/" ("/" itself stays).
std::string pathKey(const URL& url);
// A NUL and "other": no path contains a NUL, so it never equals a path key.
const std::string& otherKey();

// Half-open containment: a point on a shared edge belongs to one rectangle only.
bool contains(const QRectF& rect, const QPointF& point);

// Which of the seven folder shades a key gets: a 64-bit hash of its bytes, modulo 7.
int folderShadeIndex(const std::string& key);

} // namespace Treemap

} // namespace vf
