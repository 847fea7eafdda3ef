/*
 * Turns the git state of a path into a small badge: its letter, its accessibility label, its
 * colours and its painting. GitBadge::make() asks the snapshot for the state and yields no badge
 * for clean or ignored paths. The painter then draws a folder as a dot and a file as a lettered
 * tile whose look depends on its staging. Colours are shared pairs of a light and a dark value,
 * chosen by a flag the caller passes, with a faded text colour from the palette for states that
 * have no pair. The letter's font is also shared and made at the first paint, so a GUI application
 * object must exist by then.
 */
#include "Dev/GitStatusBadge.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <cmath>

namespace vf {

namespace {

// Translator notes; the titles of added and modified files are looked up under their own keys.
constexpr char fileOrFolder[] = "Git status of a file or folder";
constexpr char folder[] = "Git status of a folder";

// The note is the disambiguation that Qt includes in its lookup, not just a remark: after a
// rewording, a translation stored under the old note is no longer found.
QString translated(const char* text, const char* note = nullptr)
{
    return QCoreApplication::translate("Git", text, note);
}

// Channels from 0 to 1, as QColor::fromRgbF takes them.
struct Components {
    double r, g, b;
};

GitNamedColor dynamic(Components light, Components dark, const char* name)
{
    // The alpha is left at fromRgbF's default of 1, so each named colour is opaque; the painter
    // thins it where it needs a tint.
    return {QLatin1StringView(name), QColor::fromRgbF(float(light.r), float(light.g), float(light.b)),
            QColor::fromRgbF(float(dark.r), float(dark.g), float(dark.b))};
}

// The same two states for which GitColors::named() returns null; the two lists must agree, or a
// badge could appear without a hue of its own.
bool isTertiary(GitFileState state)
{
    return state == GitFileState::clean || state == GitFileState::ignored;
}

} // namespace

std::optional<GitBadge> GitBadge::make(const GitStatusSnapshot& snapshot, std::string_view relativePath,
                                       bool isDirectory)
{
    // Asking the snapshot rather than the entry covers paths that have no entry: a folder with
    // changes below it, or a file inside an untracked folder.
    const GitFileState state = snapshot.state(relativePath, isDirectory);
    if (isTertiary(state))
        return std::nullopt;
    GitBadge badge;
    badge.state = state;
    badge.isFolder = isDirectory;
    const auto found = snapshot.entries.find(relativePath);
    // Such a path still gets a badge, with its state and folder flag but without an original path
    // or staging.
    if (found == snapshot.entries.end())
        return badge;
    badge.originalPath = found->second.originalPath;
    // Folders are drawn and labelled by state alone. For files, staging() itself gives none unless
    // the entry is tracked, so an untracked file has no staging either.
    if (!isDirectory)
        badge.staging = found->second.staging();
    return badge;
}

QString GitBadge::letter() const
{
    return gitLetter(state);
}

QString GitBadge::accessibilityLabel() const
{
    // A folder's text describes its contents, so neither staging nor an original path is added.
    if (isFolder)
        return gitFolderText(state);
    // The title is the first part and is replaced, not extended, when the origin is known: a
    // staged rename of a.txt reads "Renamed from a.txt, staged".
    QStringList parts {gitTitle(state)};
    // The state is tested along with the path because an entry can keep its original path and yet
    // count as deleted; it then keeps the plain title.
    if (originalPath && state == GitFileState::copied)
        parts.front() = translated("Copied from %1", "Git status of a file; the placeholder is the path it was copied from")
                            .arg(gitDisplayText(*originalPath));
    else if (originalPath && state == GitFileState::renamed)
        parts.front() = translated("Renamed from %1", "Git status of a file; the placeholder is its previous path")
                            .arg(gitDisplayText(*originalPath));
    if (staging) {
        switch (*staging) {
        case GitStaging::staged:
            parts.push_back(translated("staged", "Git: the file's change is staged"));
            break;
        case GitStaging::unstaged:
            parts.push_back(translated("not staged", "Git: the file's change is not staged"));
            break;
        case GitStaging::partiallyStaged:
            parts.push_back(translated("partially staged", "Git: the file's changes are partly staged"));
            break;
        }
    }
    return parts.join(QStringLiteral(", "));
}

QColor GitBadge::color(bool dark, const QPalette& palette) const
{
    // Uses the plain set; the painter asks for the solid set itself when a tile is staged.
    return GitColors::color(state, dark, palette);
}

QString gitLetter(GitFileState state)
{
    switch (state) {
    case GitFileState::clean:
        // paintLetter() draws nothing for an empty string.
        return QString();
    case GitFileState::ignored:
        return QStringLiteral("!");
    case GitFileState::untracked:
        return QStringLiteral("?");
    case GitFileState::copied:
        return QStringLiteral("C");
    case GitFileState::added:
        return QStringLiteral("A");
    case GitFileState::renamed:
        return QStringLiteral("R");
    case GitFileState::deleted:
        return QStringLiteral("D");
    case GitFileState::modified:
        return QStringLiteral("M");
    case GitFileState::conflicted:
        // "U" is git's own letter for an unmerged path, as "?" and "!" are its marks for untracked
        // and ignored ones.
        return QStringLiteral("U");
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // that checks enum switches can point out a state added later.
    return QString();
}

QString gitTitle(GitFileState state)
{
    switch (state) {
    case GitFileState::clean:
        return translated("Unmodified", fileOrFolder);
    case GitFileState::ignored:
        return translated("Ignored", fileOrFolder);
    case GitFileState::untracked:
        return translated("Untracked", fileOrFolder);
    case GitFileState::copied:
        return translated("Copied", fileOrFolder);
    case GitFileState::added:
        return translated("Added", "git.status.added");
    case GitFileState::renamed:
        return translated("Renamed", fileOrFolder);
    case GitFileState::deleted:
        return translated("Deleted", fileOrFolder);
    case GitFileState::modified:
        return translated("Modified", "git.status.modified");
    case GitFileState::conflicted:
        return translated("Conflicted", fileOrFolder);
    }
    return QString();
}

QString gitFolderText(GitFileState state)
{
    switch (state) {
    case GitFileState::clean:
        return translated("Contains unmodified files", folder);
    case GitFileState::ignored:
        // An ignored folder is ignored as a whole, so it takes the plain title instead of a
        // "Contains" text.
        return gitTitle(state);
    case GitFileState::untracked:
        return translated("Untracked folder", folder);
    case GitFileState::copied:
        return translated("Contains copied files", folder);
    case GitFileState::added:
        return translated("Contains added files", folder);
    case GitFileState::renamed:
        return translated("Contains renamed files", folder);
    case GitFileState::deleted:
        return translated("Contains deleted files", folder);
    case GitFileState::modified:
        return translated("Contains modified files", folder);
    case GitFileState::conflicted:
        return translated("Contains conflicted files", folder);
    }
    return QString();
}

// Function-local statics: each colour is made once, on first use, safely across threads.
const GitNamedColor& GitColors::modified()
{
    // The light value comes first, then the dark one, which is the brighter of the two in this and
    // the next five colours. They serve as the letter's ink and, thinned, as the tile behind it,
    // so both have to show against the window. The object lives until the program ends, which lets
    // named() hand out its address.
    static const GitNamedColor color = dynamic({0.80, 0.47, 0.00}, {1.00, 0.72, 0.30}, "gitModified");
    return color;
}

const GitNamedColor& GitColors::added()
{
    static const GitNamedColor color = dynamic({0.16, 0.60, 0.25}, {0.36, 0.84, 0.45}, "gitAdded");
    return color;
}

const GitNamedColor& GitColors::deleted()
{
    static const GitNamedColor color = dynamic({0.85, 0.20, 0.18}, {1.00, 0.45, 0.42}, "gitDeleted");
    return color;
}

const GitNamedColor& GitColors::renamed()
{
    static const GitNamedColor color = dynamic({0.12, 0.45, 0.88}, {0.42, 0.68, 1.00}, "gitRenamed");
    return color;
}

const GitNamedColor& GitColors::untracked()
{
    static const GitNamedColor color = dynamic({0.00, 0.56, 0.62}, {0.30, 0.82, 0.86}, "gitUntracked");
    return color;
}

const GitNamedColor& GitColors::conflicted()
{
    static const GitNamedColor color = dynamic({0.62, 0.25, 0.85}, {0.80, 0.55, 1.00}, "gitConflicted");
    return color;
}

const GitNamedColor& GitColors::solidModified()
{
    // The solid set lies under a white letter, so its dark values stay deep: red is 0.78 here
    // against 1.00 in modified(). A brighter value would cost the letter its contrast.
    static const GitNamedColor color = dynamic({0.84, 0.50, 0.00}, {0.78, 0.48, 0.02}, "gitSolidModified");
    return color;
}

const GitNamedColor& GitColors::solidAdded()
{
    // The light value equals that of added(), and the same holds for deleted and renamed; there
    // only the dark value differs between the two sets.
    static const GitNamedColor color = dynamic({0.16, 0.60, 0.25}, {0.17, 0.56, 0.26}, "gitSolidAdded");
    return color;
}

const GitNamedColor& GitColors::solidDeleted()
{
    static const GitNamedColor color = dynamic({0.85, 0.20, 0.18}, {0.80, 0.24, 0.22}, "gitSolidDeleted");
    return color;
}

const GitNamedColor& GitColors::solidRenamed()
{
    static const GitNamedColor color = dynamic({0.12, 0.45, 0.88}, {0.15, 0.45, 0.85}, "gitSolidRenamed");
    return color;
}

const GitNamedColor& GitColors::solidUntracked()
{
    static const GitNamedColor color = dynamic({0.00, 0.53, 0.60}, {0.03, 0.50, 0.56}, "gitSolidUntracked");
    return color;
}

const GitNamedColor& GitColors::solidConflicted()
{
    static const GitNamedColor color = dynamic({0.60, 0.25, 0.84}, {0.55, 0.28, 0.80}, "gitSolidConflicted");
    return color;
}

const GitNamedColor* GitColors::named(GitFileState state, bool solid)
{
    switch (state) {
    case GitFileState::clean:
    case GitFileState::ignored:
        // Null is a normal answer, meaning that the state has no hue and the caller should use the
        // palette.
        return nullptr;
    case GitFileState::untracked:
        return solid ? &solidUntracked() : &untracked();
    // Copies share the colour of renames, just as GitStatusCounts counts them together; the letter
    // still tells them apart.
    case GitFileState::copied:
    case GitFileState::renamed:
        return solid ? &solidRenamed() : &renamed();
    case GitFileState::added:
        return solid ? &solidAdded() : &added();
    case GitFileState::deleted:
        return solid ? &solidDeleted() : &deleted();
    case GitFileState::modified:
        return solid ? &solidModified() : &modified();
    case GitFileState::conflicted:
        return solid ? &solidConflicted() : &conflicted();
    }
    return nullptr;
}

QColor GitColors::solid(GitFileState state, bool dark, const QPalette& palette)
{
    const GitNamedColor* color = named(state, true);
    // The fallback comes from the palette alone, so `dark` has no effect on it.
    return color ? color->resolved(dark) : tertiaryLabel(palette);
}

QColor GitColors::color(GitFileState state, bool dark, const QPalette& palette)
{
    const GitNamedColor* color = named(state, false);
    return color ? color->resolved(dark) : tertiaryLabel(palette);
}

QColor GitColors::tertiaryLabel(const QPalette& palette)
{
    QColor color = palette.color(QPalette::Text);
    // Replaces whatever alpha the palette's text colour had; it does not multiply it.
    color.setAlphaF(0.3f);
    return color;
}

bool GitColors::isDark(const QPalette& palette)
{
    // Lightness runs from 0 to 255 and the test splits it in the middle: a window grey of 32 is
    // dark, one of 240 is light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QSizeF GitBadgePainter::intrinsicSize(const std::optional<GitBadge>& badge)
{
    // Without a badge the width drops to 0, gap included, but the height stays, so the reported
    // height does not depend on the state.
    return {badge ? leadingGap + tileSize.width() : 0.0, tileSize.height()};
}

QRectF GitBadgePainter::tileRect(const QRectF& bounds)
{
    // Halves round away from zero, so an odd spare pixel goes below the tile.
    const double y = bounds.y() + std::round((bounds.height() - tileSize.height()) / 2);
    // The tile sits at the right edge, which leaves the leading gap of intrinsicSize() on its
    // left. With 3 spare pixels it moves down by 2. Bounds lower than the tile give a negative
    // offset, so the tile overhangs them and is not shrunk.
    return {bounds.right() - tileSize.width(), y, tileSize.width(), tileSize.height()};
}

QSizeF GitBadgePainter::paint(QPainter& painter, const QRectF& bounds, const GitBadge& badge, const Style& style)
{
    const QRectF tile = tileRect(bounds);
    // Pen, brush, font and render hints all change below. Each way out must call restore() first,
    // or the caller's next drawing inherits them.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Painted before everything else so that it lies beneath the tile, reaching past it by the
    // outset on each side.
    if (style.backing) {
        painter.setBrush(style.palette.color(QPalette::Window));
        const double out = backingOutset;
        painter.drawRoundedRect(tile.adjusted(-out, -out, out, out), backingRadius, backingRadius);
    }
    const QColor color = badge.color(style.dark, style.palette);
    if (badge.isFolder) {
        // White replaces the state's hue on an emphasized background, so there the dot only says
        // that something changed, not what.
        painter.setBrush(style.emphasized ? QColor(Qt::white) : color);
        const double r = dotDiameter / 2;
        painter.drawEllipse(tile.center(), r, r);
        painter.restore();
        return intrinsicSize(badge);
    }
    // An empty optional never equals a value, so files without staging, such as untracked or
    // conflicted ones, take the same look as unstaged ones.
    const bool staged = badge.staging == GitStaging::staged;
    QColor fill;
    QColor ink;
    if (style.emphasized) {
        fill = QColor(255, 255, 255);
        // A staged file gets a nearly opaque white tile with the letter in the highlight colour,
        // others a faint one with a white letter. Partially staged looks like unstaged here,
        // because the outline below is left out.
        fill.setAlphaF(staged ? 0.9f : 0.24f);
        ink = staged ? style.palette.color(QPalette::Highlight) : QColor(Qt::white);
    } else if (staged) {
        fill = GitColors::solid(badge.state, style.dark, style.palette);
        ink = Qt::white;
    } else {
        fill = color;
        // Scales the colour's own alpha instead of setting it: an opaque hue becomes 0.2 on dark
        // and 0.15 on light, while one already at 0.3 would become 0.06 on dark.
        fill.setAlphaF(float(color.alphaF() * (style.dark ? 0.2 : 0.15)));
        ink = color;
    }
    painter.setBrush(fill);
    painter.drawRoundedRect(tile, tileRadius, tileRadius);
    if (!style.emphasized && badge.staging == GitStaging::partiallyStaged) {
        // The tint is already down; filling again with the translucent brush would darken it.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(color, 1));
        // A pen is centred on its path, so pulling the 1-wide outline in by 0.5 keeps it inside
        // the tile.
        painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    }
    // Must come after the fill, and before restore() because it sets the font and pen without
    // putting them back.
    paintLetter(painter, tile, badge.letter(), ink);
    painter.restore();
    return intrinsicSize(badge);
}

void GitBadgePainter::paintLetter(QPainter& painter, const QRectF& tile, const QString& letter, const QColor& color)
{
    if (letter.isEmpty())
        return;
    // Cells paint badges all the time: the font and its measures are made once.
    struct LetterFont {
        QFont font;
        double ascent, capHeight, descent, height;
    };
    // The lambda runs once, at the first letter painted; a system font changed later is not picked
    // up.
    static const LetterFont letterFont = [] {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // A size in pixels, unlike one in points, does not vary with the screen's DPI, so the
        // letter keeps its proportion to the tile.
        font.setPixelSize(10);
        font.setBold(true);
        const QFontMetricsF metrics(font);
        return LetterFont {font, metrics.ascent(), metrics.capHeight(), -metrics.descent(), metrics.height()};
    }();
    const QFont& font = letterFont.font;
    // Measured on each call because it depends on the letter, unlike the measures kept with the
    // font.
    const double w = QFontMetricsF(font).horizontalAdvance(letter);
    const double h = letterFont.height;
    const double a = letterFont.ascent;
    const double c = letterFont.capHeight;
    const double d = letterFont.descent;
    // Centres the capitals rather than the whole line box, which leaves room for descenders.
    const double top = tile.center().y() - h / 2 - ((a - c) - (h - a + d) / 2) / 2 + 0.25;
    painter.setFont(font);
    painter.setPen(color);
    // drawText() with a point takes the left end of the baseline, not the top of the text, hence
    // the added ascent. Half the advance to the left of the centre balances the letter sideways.
    painter.drawText(QPointF(tile.center().x() - w / 2, top + a), letter);
}

} // namespace vf
