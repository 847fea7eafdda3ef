#pragma once

#include "Dev/GitStatus.h"

#include <QColor>
#include <QLatin1StringView>
#include <QPalette>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

class QPainter;

namespace vf {

// What one item of a file view shows of its git state.
struct GitBadge {
    GitFileState state = GitFileState::clean;
    std::optional<GitStaging> staging;
    bool isFolder = false;
    std::optional<std::string> originalPath;   // bytes, relative to the work tree

    // The badge of an item at a path relative to the snapshot's root; none for clean and
    // ignored items.
    static std::optional<GitBadge> make(const GitStatusSnapshot& snapshot, std::string_view relativePath,
                                        bool isDirectory);

    QString letter() const;
    // Also the tool tip: "Renamed from old/x.txt, staged", "Contains modified files".
    QString accessibilityLabel() const;
    // The tint and letter colour of its state.
    QColor color(bool dark, const QPalette& palette) const;
    friend bool operator==(const GitBadge&, const GitBadge&) = default;
};

// "M", "A", "?", "U", "!", or empty for clean.
QString gitLetter(GitFileState state);
// "Modified", "Added", ... ("Unmodified" for clean).
QString gitTitle(GitFileState state);
// "Contains modified files", "Untracked folder", "Ignored", ...
QString gitFolderText(GitFileState state);

// One named colour with its light and dark appearances; which one applies is asked at every use,
// so a theme switch needs no new colours.
struct GitNamedColor {
    QLatin1StringView name;
    QColor light;
    QColor dark;

    const QColor& resolved(bool isDark) const noexcept { return isDark ? dark : light; }
};

// The colours of git states, shared by badges, the branch pill and the inspector. Each is made
// once per process.
class GitColors {
public:
    static const GitNamedColor& modified();
    static const GitNamedColor& added();
    static const GitNamedColor& deleted();
    static const GitNamedColor& renamed();
    static const GitNamedColor& untracked();
    static const GitNamedColor& conflicted();

    // The fill of a staged file's tile.
    static QColor solid(GitFileState state, bool dark, const QPalette& palette);
    // The tint and letter colour of a state; copied items share the renamed colour.
    static QColor color(GitFileState state, bool dark, const QPalette& palette);
    // What clean and ignored items take: the palette's text, faint.
    static QColor tertiaryLabel(const QPalette& palette);
    // The desktop's dark appearance, read from the palette until a theme says otherwise.
    static bool isDark(const QPalette& palette);

private:
    static const GitNamedColor& solidModified();
    static const GitNamedColor& solidAdded();
    static const GitNamedColor& solidDeleted();
    static const GitNamedColor& solidRenamed();
    static const GitNamedColor& solidUntracked();
    static const GitNamedColor& solidConflicted();
    static const GitNamedColor* named(GitFileState state, bool solid);
};

// Draws a badge for list, grid and column cells: a 15 x 14 tile flush with the right edge of
// the rectangle it is given and centred in its height, with 6 empty pixels before it.
class GitBadgePainter {
public:
    struct Style {
        bool emphasized = false;   // the row is selected in an active view
        bool dark = false;
        bool backing = false;      // a plate behind the tile, for badges over pictures
        QPalette palette;
    };

    static constexpr QSizeF tileSize {15, 14};
    static constexpr double dotDiameter = 7;
    static constexpr double leadingGap = 6;
    static constexpr double tileRadius = 4;
    static constexpr double backingOutset = 2;
    static constexpr double backingRadius = 6;

    // 21 x 14 with a badge, 0 x 14 without: a cell gives no room to an item without one.
    static QSizeF intrinsicSize(const std::optional<GitBadge>& badge);
    // Where the tile stands in a cell's badge rectangle.
    static QRectF tileRect(const QRectF& bounds);
    // Returns the size the badge takes, for the cell's layout.
    static QSizeF paint(QPainter& painter, const QRectF& bounds, const GitBadge& badge, const Style& style);

private:
    static void paintLetter(QPainter& painter, const QRectF& tile, const QString& letter, const QColor& color);
};

} // namespace vf
