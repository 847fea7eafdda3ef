/*
 * Turns one plan step into what a row shows of it: check box state, icon, styled names, tooltip
 * and screen reader text. PlanRowContent::of gathers the parts, and each part can also be built
 * alone from the same step. Paths stay bytes while they are compared and shortened, and become
 * display text only afterwards. Colours come from the palette passed in, so a changed palette
 * needs new content.
 */
#include "PlansView/PlanRowContent.h"

#include "Platform/Account.h"
#include "Platform/LosslessText.h"
#include "WindowSheets/SheetFont.h"
#include "Theme/SystemColors.h"

#include <QCoreApplication>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <vector>

namespace vf {

namespace {

QString tr(const char* text, const char* note = nullptr)
{
    return QCoreApplication::translate("PlanRowView", text, note);
}

QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }
QColor label(const QPalette& palette) { return palette.color(QPalette::WindowText); }

// The grapheme clusters of a name, each as its span of UTF-16 units.
std::vector<QStringView> clusters(const QString& text)
{
    // The views point into `text` itself, which must outlive them. changedPart counts on this to
    // turn a view's address back into an offset.
    std::vector<QStringView> parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            parts.push_back(QStringView(text).mid(start, end - start));
        start = end;
    }
    return parts;
}

bool isSeparator(QStringView cluster)
{
    static const QString separators = QStringLiteral(" .-_()");
    // A separator that carries a combining mark is a longer cluster and does not count.
    return cluster.size() == 1 && separators.contains(cluster.front());
}

// True only for paths strictly below the folder. The "/" check keeps "/a/bc" out of "/a/b", and
// the folder itself is not inside itself.
bool startsWithFolder(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

QString shown(const std::string& bytes) { return displayString(bytes); }

} // namespace

// The base is tried before the home folder because it often lies within it. With base "/u/me/Trip"
// and home "/u/me", "/u/me/Trip/a/b.txt" gives "a/b.txt", "/u/me/Docs" gives "~/Docs", and the
// base itself gives "~/Trip". `home` is compared as given, so it must not end in a slash.
std::string relative(const URL& url, const URL& base, const std::string& home)
{
    const std::string path = url.lexicallyStandardized().path();
    const std::string folder = base.lexicallyStandardized().path();
    if (startsWithFolder(path, folder))
        return path.substr(folder.size() + 1);
    if (!home.empty() && startsWithFolder(path, home))
        return "~" + path.substr(home.size());
    return path;
}

std::string relative(const URL& url, const URL& base) { return relative(url, base, Account::homeFolder()); }

// Trims the shared start and the shared end, and what lies between them is the change. For "Trip
// 2023.jpg" and "Trip 2024.jpg" the first 8 clusters agree, and start falls back to 5, just after
// the space. The shared end is ".jpg", 4 clusters that already begin with a separator. That leaves
// clusters 5 to 8 of 13: offset 5, length 4.
std::optional<MarkedPart> changedPart(const QString& old, const QString& fresh)
{
    const std::vector<QStringView> was = clusters(old);
    const std::vector<QStringView> is = clusters(fresh);
    const size_t count = is.size();
    const size_t shorter = std::min(was.size(), count);
    size_t start = 0;
    while (start < shorter && was[start] == is[start])
        ++start;
    // A shared start counts only up to a separator: "notes" → "notes-final" marks it all.
    if (start != count) {
        while (start > 0 && !isSeparator(is[start - 1]))
            --start;
    }
    size_t end = 0;
    // The bound keeps the shared end from running into the shared start, so no cluster of the
    // shorter name is matched twice.
    while (end < shorter - start && was[was.size() - 1 - end] == is[count - 1 - end])
        ++end;
    // The shared end must begin with a separator. From "a1.jpg" to "b1.jpg" the match "1.jpg"
    // shrinks to ".jpg", and "b1" is marked.
    while (end > 0 && !isSeparator(is[count - end]))
        --end;
    // Nothing is left between the two shared ends, as when the names are equal or the new one is a
    // cut-off start of the old one.
    if (start >= count - end)
        return std::nullopt;
    // A cluster can hold several UTF-16 units, so the offset comes from addresses within `fresh`,
    // not from cluster indices.
    const auto offset = int(is[start].data() - fresh.data());
    const QStringView last = is[count - end - 1];
    return MarkedPart {offset, int(last.data() + last.size() - fresh.data()) - offset};
}

StyledText highlighted(const QString& old, const QString& fresh, const QFont& font, const QColor& color,
                       const QColor& accent)
{
    StyledText text;
    text.append(fresh, font, color);
    if (const auto part = changedPart(old, fresh)) {
        QFont marked = font;
        marked.setWeight(QFont::DemiBold);
        text.restyle(part->offset, part->length, marked, accent);
    }
    return text;
}

bool isSwitchedOff(const PlanStep& step) { return !step.isEnabled && !step.problem; }

PlanRowCheck PlanRowCheck::of(const PlanStep& step, bool editable)
{
    // A new folder has no box at all, so its row offers no way to switch it. A problem clears the
    // check whatever isEnabled says.
    return PlanRowCheck {.visible = !step.problem && step.kind != PlanStep::Kind::createFolder,
                         .checked = !step.problem && step.isEnabled,
                         .enabled = editable};
}

PlanRowIcon PlanRowIcon::of(const PlanStep& step, const QPalette& palette)
{
    PlanRowIcon icon;
    icon.description = PlanStep::title(step.kind);
    // A refused step returns before the opacity is set, so its warning stays at full strength.
    if (step.problem) {
        icon.symbol = QStringLiteral("exclamationmark.triangle.fill");
        icon.tint = SystemColors::orange();
        return icon;
    }
    switch (step.kind) {
    case PlanStep::Kind::rename:
        icon.symbol = QStringLiteral("pencil");
        icon.tint = accent(palette);
        break;
    case PlanStep::Kind::move:
        icon.symbol = QStringLiteral("arrow.turn.down.right");
        icon.tint = accent(palette);
        break;
    case PlanStep::Kind::createFolder:
        icon.symbol = QStringLiteral("folder.badge.plus");
        icon.tint = SystemColors::green();
        break;
    case PlanStep::Kind::trash:
        icon.symbol = QStringLiteral("trash");
        icon.tint = SystemColors::red();
        break;
    }
    icon.opacity = isSwitchedOff(step) ? 0.45 : 1;
    return icon;
}

QFont PlanRowFonts::name(QFont::Weight weight) { return sheetFont(12.5, weight); }
QFont PlanRowFonts::problem() { return sheetFont(12); }

PlanRowNames PlanRowNames::of(const PlanStep& step, const URL& base, const QPalette& palette)
{
    // When dimmed, all the roles below share one colour, so a switched-off rename still has its
    // changed part in semibold but without the accent.
    const bool dimmed = isSwitchedOff(step);
    const QColor tertiary = SystemColors::tertiaryLabel(palette);
    const QColor main = dimmed ? tertiary : label(palette);
    const QColor second = dimmed ? tertiary : SystemColors::secondaryLabel(palette);
    const QColor marked = dimmed ? tertiary : accent(palette);
    const QFont font = PlanRowFonts::name();
    PlanRowNames names;
    // A new folder has no old name, so its path takes the first place and a fixed text the second.
    if (step.kind == PlanStep::Kind::createFolder) {
        names.before.append(step.destination ? shown(relative(*step.destination, base)) : QString(),
                            PlanRowFonts::name(QFont::Medium), main);
        names.after.append(tr("New folder", "Plan row: the step makes this folder"), font, second);
        return names;
    }
    // The name's bytes come back exactly from the lossless text, so escapes show what is on disk.
    const QString before = shown(bytesOfLossless(step.beforeName()));
    names.before.append(before, font, step.problem ? second : main);
    // The reason for the refusal stands where the new name would be, for a trash step too.
    if (step.problem) {
        names.after.append(*step.problem, PlanRowFonts::problem(), SystemColors::orange());
        return names;
    }
    if (step.kind == PlanStep::Kind::trash) {
        names.after.append(tr("Trash", "Plan row: where the item goes"), PlanRowFonts::name(QFont::Medium),
                           dimmed ? tertiary : SystemColors::red());
        return names;
    }
    // Without a destination the second name stays empty.
    if (!step.destination)
        return names;
    const QString name = shown(step.destination->lastPathComponent());
    if (step.kind == PlanStep::Kind::move) {
        // With base "/p", a move to "/p/Photos/a.jpg" shows "Photos/" marked, then "a.jpg" plain.
        // A destination folder that is the base itself is not below it, so it shows from the home
        // folder or whole.
        const std::string folder = relative(step.destination->deletingLastPathComponent(), base);
        names.after.append(shown(folder) + u'/', PlanRowFonts::name(QFont::DemiBold), marked);
        names.after.append(name, font, main);
        return names;
    }
    // Both names already went through their display escapes, so the marked offsets fit the text
    // that is drawn.
    names.after = highlighted(before, name, font, main, marked);
    return names;
}

QString planRowToolTip(const PlanStep& step)
{
    QStringList lines;
    if (step.source)
        lines << step.source->displayPath();
    if (step.destination)
        lines << QStringLiteral("→ ") + step.destination->displayPath();
    if (step.note)
        lines << *step.note;
    if (step.problem)
        lines << *step.problem;
    return lines.join(u'\n');
}

QString planRowAccessibleName(const PlanStep& step, const QString& before, const QString& after)
{
    const QString title = PlanStep::title(step.kind);
    // Passing the values to one arg() call fills the places in a single pass, so a file name that
    // contains "%2" is kept as it is.
    if (step.kind == PlanStep::Kind::trash)
        return tr("%1: %2", "Plan row for screen readers: the step's kind, then the item").arg(title, before);
    return tr("%1: %2 to %3", "Plan row for screen readers: the step's kind, the item, what it becomes")
        .arg(title, before, after);
}

PlanRowContent PlanRowContent::of(const PlanStep& step, const URL& base, bool editable, const QPalette& palette)
{
    PlanRowContent content;
    content.check = PlanRowCheck::of(step, editable);
    content.icon = PlanRowIcon::of(step, palette);
    content.names = PlanRowNames::of(step, base, palette);
    content.toolTip = planRowToolTip(step);
    // Reads the texts of the names, so they have to be built first.
    content.accessibleName = planRowAccessibleName(step, content.names.before.text, content.names.after.text);
    return content;
}

} // namespace vf
