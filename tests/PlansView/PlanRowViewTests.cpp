/*
 * Checks one row of the plan list: where its parts lie, and what it shows for each kind and state
 * of step. The geometry is worked out from the size alone and then applied to the widgets.
 * configure() fills a whole row, while showCheckbox(), showIcon(), showNames() and describe() each
 * fill one share of it, so some tests call just the share they look at. Colours are compared with
 * the row's own palette or with SystemColors, not with fixed numbers.
 */
#include "PlansView/PlanNameLabel.h"
#include "PlansView/PlanRowView.h"
#include "Theme/SystemColors.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace vf {
namespace {

// Names inside this folder are shown relative to it, such as "Archive/2024".
const URL base = URL::fileURL("/base", true);

// A null path leaves that end of the step unset: a new folder has no source, and a step to the
// Trash has no destination.
PlanStep stepOf(PlanStep::Kind kind, const char* from, const char* to)
{
    PlanStep step;
    step.id = 1;
    step.kind = kind;
    if (from)
        step.source = URL::fileURL(from);
    if (to)
        step.destination = URL::fileURL(to);
    return step;
}

PlanStep rename(const char* from, const char* to) { return stepOf(PlanStep::Kind::rename, from, to); }

TEST(PlanRowGeometry, PlacesThePartsAsRowsOfSheets)
{
    const PlanRowGeometry row = PlanRowGeometry::of(QSizeF(600, 30));
    // Each part is centred in the height by itself: (30 − 16) / 2 = 7 for the box, (30 − 17) / 2 =
    // 6.5 for the names, (30 − 12) / 2 = 9 for the arrow.
    EXPECT_EQ(row.checkbox, QRectF(12, 7, 16, 16));
    EXPECT_EQ(row.icon, QRectF(36, 7, 18, 16));
    // The names and the arrow share what lies between 62 and a right margin of 14: 600 − 62 − 14 =
    // 524. Of this 524 × 0.46 = 241.04, rounded to 241, puts the arrow at 62 + 241 = 303. The
    // first name stops 8 before it, so it is 233 wide; the second starts at 303 + 14 + 10 = 327
    // and runs to 586.
    EXPECT_EQ(row.before, QRectF(62, 6.5, 233, 17));
    EXPECT_EQ(row.arrow, QRectF(303, 9, 14, 12));
    EXPECT_EQ(row.after, QRectF(327, 6.5, 259, 17));
    // 75 × 0.46 = 34.5 rounds away from zero to 35.
    const PlanRowGeometry narrow = PlanRowGeometry::of(QSizeF(151, 31));
    // An odd height moves the halves: (31 − 16) / 2 = 7.5 for the box, but (31 − 17) / 2 = 7 for
    // the names.
    EXPECT_EQ(narrow.checkbox, QRectF(12, 7.5, 16, 16));
    // With the share of 35 the arrow starts at 97, the first name gets 35 − 8 = 27, and the second
    // 137 − 121 = 16.
    EXPECT_EQ(narrow.before, QRectF(62, 7, 27, 17));
    EXPECT_EQ(narrow.arrow, QRectF(97, 9.5, 14, 12));
    EXPECT_EQ(narrow.after, QRectF(121, 7, 16, 17));
}

// Widgets sit on whole pixels; the names keep their half-pixel frames and are drawn there.
TEST(PlanRowView, WidgetsFollowTheGeometryOnResize)
{
    PlanRowView row;
    row.resize(400, 30);
    row.configure(rename("/base/a.txt", "/base/b.txt"), base, true);
    row.show();
    // Resized once more after show(), because Qt holds back the resize event of a hidden widget
    // until it is shown; this one has to move the parts of a visible row.
    row.resize(600, 30);
    EXPECT_EQ(row.checkbox()->geometry(), QRect(12, 7, 16, 16));
    EXPECT_EQ(row.icon()->geometry(), QRect(36, 7, 18, 16));
    EXPECT_EQ(row.arrow()->geometry(), QRect(303, 9, 14, 12));
    EXPECT_EQ(row.before()->frame(), QRectF(62, 6.5, 233, 17));
    // The frame runs from 6.5 to 23.5, so the widget takes the whole pixels 6 to 24, 18 high. The
    // text rectangle inside starts at 0.5 to bring the text back to 6.5.
    EXPECT_EQ(row.before()->geometry(), QRect(62, 6, 233, 18));
    EXPECT_EQ(row.before()->textRect(), QRectF(0, 0.5, 233, 17));
    EXPECT_EQ(row.after()->frame(), QRectF(327, 6.5, 259, 17));
    EXPECT_EQ(row.after()->geometry(), QRect(327, 6, 259, 18));
}

// One step with the icon and check box it must give. Shown and checked are kept apart because a
// new folder counts as on but has no box.
struct IconCase {
    const char* what;
    PlanStep step;
    const char* symbol;
    QColor tint;   // invalid: the palette's accent
    qreal opacity;
    bool checkboxShown;
    bool checked;
};

TEST(PlanRowView, IconAndCheckBoxFollowTheStep)
{
    PlanStep refused = rename("/base/a.txt", "/base/b.txt");
    // isEnabled stays at its default here, yet the box is expected unchecked: a problem alone is
    // enough to take the mark away.
    refused.problem = QStringLiteral("That name is taken.");
    PlanStep off = rename("/base/a.txt", "/base/b.txt");
    off.isEnabled = false;
    const PlanStep move = stepOf(PlanStep::Kind::move, "/base/a.txt", "/base/In/a.txt");
    const PlanStep folder = stepOf(PlanStep::Kind::createFolder, nullptr, "/base/In");
    const PlanStep trash = stepOf(PlanStep::Kind::trash, "/base/a.txt", nullptr);
    PlanStep trashOff = trash;
    // Switching off dims the icon to 0.45 but leaves its tint, so the Trash stays red.
    trashOff.isEnabled = false;
    const std::vector<IconCase> cases = {
        {"rename", rename("/base/a.txt", "/base/b.txt"), "pencil", QColor(), 1, true, true},
        {"switched off", off, "pencil", QColor(), 0.45, true, false},
        {"refused", refused, "exclamationmark.triangle.fill", SystemColors::orange(), 1, false, false},
        {"move", move, "arrow.turn.down.right", QColor(), 1, true, true},
        {"new folder", folder, "folder.badge.plus", SystemColors::green(), 1, false, true},
        {"trash", trash, "trash", SystemColors::red(), 1, true, true},
        {"trash switched off", trashOff, "trash", SystemColors::red(), 0.45, true, false},
    };
    for (const IconCase& c : cases) {
        SCOPED_TRACE(c.what);
        PlanRowView row;
        row.showCheckbox(c.step, false);
        row.showIcon(c.step);
        EXPECT_EQ(row.shownIcon().symbol, QString::fromLatin1(c.symbol));
        // The palette's accent can be read only once the row exists, so an invalid colour in the
        // table stands for it.
        EXPECT_EQ(row.shownIcon().tint, c.tint.isValid() ? c.tint : row.palette().color(QPalette::Highlight));
        EXPECT_DOUBLE_EQ(row.shownIcon().opacity, c.opacity);
        EXPECT_EQ(row.shownIcon().description, PlanStep::title(c.step.kind));
        EXPECT_EQ(row.icon()->accessibleDescription(), PlanStep::title(c.step.kind));
        // isHidden() tells whether the box itself was hidden. isVisible() would be false
        // throughout, since the row is never shown.
        EXPECT_EQ(!row.checkbox()->isHidden(), c.checkboxShown);
        EXPECT_EQ(row.checkbox()->isChecked(), c.checked);
        EXPECT_FALSE(row.checkbox()->isEnabled());
        EXPECT_FALSE(row.arrow()->isHidden());
    }
}

TEST(PlanRowView, RefusedStepShowsItsProblemInOrange)
{
    PlanStep step = rename("/base/a.txt", "/base/b.txt");
    step.problem = QStringLiteral("That name is taken.");
    // Refused and switched off at once: the problem decides, so the old name is secondary and not
    // tertiary as in a step that is merely off.
    step.isEnabled = false;
    PlanRowView row;
    row.configure(step, base, true);
    const QPalette colors = row.palette();
    EXPECT_EQ(row.before()->text(), QStringLiteral("a.txt"));
    EXPECT_EQ(row.before()->styledText().colorAt(0), SystemColors::secondaryLabel(colors));
    EXPECT_EQ(row.after()->text(), QStringLiteral("That name is taken."));
    EXPECT_EQ(row.after()->styledText().colorAt(0), SystemColors::orange());
    EXPECT_EQ(row.after()->styledText().fontAt(0).pixelSize(), 12);
    EXPECT_TRUE(row.checkbox()->isHidden());
    // The reason comes last, below both whole paths, so the target the row no longer shows can
    // still be read.
    EXPECT_EQ(row.toolTip(), QStringLiteral("/base/a.txt\n→ /base/b.txt\nThat name is taken."));
}

// A switched-off rename is dimmed whole, its marked part too.
TEST(PlanRowView, SwitchedOffRenameIsTertiaryThroughout)
{
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        PlanStep step = rename("/base/Trip 2023.jpg", "/base/Trip 2024.jpg");
        step.isEnabled = enabled;
        PlanRowView row;
        row.configure(step, base, true);
        const QPalette colors = row.palette();
        const QColor main = enabled ? colors.color(QPalette::WindowText) : SystemColors::tertiaryLabel(colors);
        const QColor accent = enabled ? colors.color(QPalette::Highlight) : SystemColors::tertiaryLabel(colors);
        const StyledText& after = row.after()->styledText();
        ASSERT_EQ(after.text, QStringLiteral("Trip 2024.jpg"));
        // "Trip " fills offsets 0 to 4, the changed "2024" 5 to 8, and offset 9 is the dot.
        // Switched off, the year loses its colour but keeps its weight.
        EXPECT_EQ(after.colorAt(0), main);
        EXPECT_EQ(after.colorAt(5), accent);
        EXPECT_EQ(after.fontAt(5).weight(), QFont::DemiBold);
        EXPECT_EQ(after.colorAt(9), main);
        EXPECT_EQ(row.before()->styledText().colorAt(0), main);
    }
}

TEST(PlanRowView, NamesOfEachKind)
{
    // One row takes all the kinds in turn, so each showNames() has to replace both labels, with
    // nothing left from the step before.
    PlanRowView row;
    const QPalette colors = row.palette();
    const PlanStep move = stepOf(PlanStep::Kind::move, "/base/photo.jpg", "/base/Archive/2024/photo.jpg");
    row.showNames(move, base);
    EXPECT_EQ(row.before()->text(), QStringLiteral("photo.jpg"));
    const StyledText& moved = row.after()->styledText();
    EXPECT_EQ(moved.text, QStringLiteral("Archive/2024/photo.jpg"));
    // "Archive/2024/" fills offsets 0 to 12. The slash at 12 still belongs to the marked folder
    // part; the file name from 13 on is the same as before and stays plain.
    EXPECT_EQ(moved.colorAt(12), colors.color(QPalette::Highlight));
    EXPECT_EQ(moved.fontAt(12).weight(), QFont::DemiBold);
    EXPECT_EQ(moved.colorAt(13), colors.color(QPalette::WindowText));
    EXPECT_EQ(moved.fontAt(13).weight(), QFont::Normal);

    const PlanStep folder = stepOf(PlanStep::Kind::createFolder, nullptr, "/base/Archive/2024");
    row.showNames(folder, base);
    // With no source to name, the new folder's own path takes the first place and a fixed text the
    // second.
    EXPECT_EQ(row.before()->text(), QStringLiteral("Archive/2024"));
    EXPECT_EQ(row.before()->styledText().fontAt(0).weight(), QFont::Medium);
    EXPECT_EQ(row.after()->text(), QStringLiteral("New folder"));
    EXPECT_EQ(row.after()->styledText().colorAt(0), SystemColors::secondaryLabel(colors));

    const PlanStep trash = stepOf(PlanStep::Kind::trash, "/base/old.log", nullptr);
    row.showNames(trash, base);
    row.describe(trash);
    EXPECT_EQ(row.after()->text(), QStringLiteral("Trash"));
    EXPECT_EQ(row.after()->styledText().colorAt(0), SystemColors::red());
    // With no destination, both texts shorten: no "to" in the accessible name and no arrow line in
    // the tool tip.
    EXPECT_EQ(row.accessibleName(), QStringLiteral("Move to Trash: old.log"));
    EXPECT_EQ(row.toolTip(), QStringLiteral("/base/old.log"));

    PlanStep renamed = rename("/base/a.txt", "/base/b.txt");
    renamed.note = QStringLiteral("Kept the .txt extension");
    row.showNames(renamed, base);
    row.describe(renamed);
    EXPECT_EQ(row.accessibleName(), QStringLiteral("Rename: a.txt to b.txt"));
    // A note is added as the last line of the tool tip but is not part of the accessible name.
    EXPECT_EQ(row.toolTip(), QStringLiteral("/base/a.txt\n→ /base/b.txt\nKept the .txt extension"));
}

// Names are bytes: one that is not UTF-8 shows its escapes, never a replacement character.
TEST(PlanRowView, NamesThatAreNotUtf8ShowEscaped)
{
    PlanRowView row;
    // The byte C9 would need a continuation byte after it in UTF-8 and gets a dot or a space. In
    // the literal, a hex escape swallows any hex digits that follow, so the next character must
    // not be one.
    row.configure(rename("/base/caf\xC9.txt", "/base/CAF\xC9 (1).txt"), base, false);
    EXPECT_EQ(row.before()->text(), QStringLiteral("caf\\xC9.txt"));
    EXPECT_EQ(row.after()->text(), QStringLiteral("CAF\\xC9 (1).txt"));
    EXPECT_EQ(row.toolTip(), QStringLiteral("/base/caf\\xC9.txt\n→ /base/CAF\\xC9 (1).txt"));
    for (const QString& shown : {row.before()->text(), row.after()->text(), row.toolTip(), row.accessibleName()})
        EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter)) << shown.toStdString();
}

TEST(PlanRowView, LongNamesGiveUpTheirMiddles)
{
    // 3 × 57 = 171 characters before the number, far too long for columns of 233 and 259 pixels.
    const QString stem = QStringLiteral("Holiday on the coast with the whole family in the summer ").repeated(3);
    PlanRowView row;
    row.resize(600, 30);
    // The strings behind c_str() are temporaries that live to the end of this statement, and so
    // through the call of configure().
    row.configure(rename(("/base/" + stem.toStdString() + "0001.jpg").c_str(),
                         ("/base/" + stem.toStdString() + "0002.jpg").c_str()),
                  base, true);
    for (PlanNameLabel* label : {row.before(), row.after()}) {
        // shownText() is the text as cut for the frame.
        const StyledText shown = label->shownText();
        EXPECT_LE(shown.naturalWidth(), label->frame().width());
        EXPECT_TRUE(shown.text.startsWith(QStringLiteral("Holiday on")));
        EXPECT_TRUE(shown.text.endsWith(QStringLiteral(".jpg")));
        EXPECT_TRUE(shown.text.contains(QChar(0x2026)));
    }
}

TEST(PlanRowView, OnlyAClickOnAnEditableBoxToggles)
{
    std::vector<bool> told;
    PlanRowView row;
    row.resize(600, 30);
    row.configure(rename("/base/a.txt", "/base/b.txt"), base, true, [&](bool on) { told.push_back(on); });
    row.show();
    // Setting the box to the step's state while configuring must not count as a click.
    EXPECT_TRUE(told.empty());
    QTest::mouseClick(row.checkbox(), Qt::LeftButton);
    QTest::mouseClick(row.checkbox(), Qt::LeftButton);
    EXPECT_EQ(told, (std::vector<bool> {false, true}));

    // The two clicks above are forgotten first, so that anything told from here on comes from the
    // read-only box.
    told.clear();
    row.showCheckbox(rename("/base/a.txt", "/base/b.txt"), false);
    QTest::mouseClick(row.checkbox(), Qt::LeftButton);
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(row.checkbox()->isChecked());
}

} // namespace
} // namespace vf
