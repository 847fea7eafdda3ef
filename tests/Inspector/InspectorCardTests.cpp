/*
 * Checks the inspector's collapsible cards, their title and value rows, and the location line that
 * can stand as a value. Cards read and flip a collapsed flag kept in UserDefaults under their id,
 * so the tests make several cards over one store to see what they share. The row tests compare
 * widget pointers, which shows whether an update kept the existing widgets or built new ones.
 * Layout results are read after the window is exposed, after events are processed, or by polling
 * for the expected size.
 */
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorRows.h"
#include "Platform/UserDefaults.h"
#include "TestSupport/TempTree.h"

#include <QAccessible>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace vf {

namespace {

class InspectorCardTests : public ::testing::Test {
protected:
    test::TempTree tree;
    // Stored inside the temporary tree, so each test starts with no flags. The tree has to be
    // declared first because its path is used here.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(QString::fromStdString(tree.path("defaults")));

    // Every card from here uses the same defaults, so two with the same id share one stored flag.
    // With the default id that is "inspector.collapsed.info".
    std::unique_ptr<InspectorCard> card(const QString& id = QStringLiteral("info"))
    {
        auto* body = new QLabel(QStringLiteral("body"));
        // A fixed body height makes the expanded card's height predictable.
        body->setFixedHeight(60);
        auto made = std::make_unique<InspectorCard>(id, QStringLiteral("Information"), QStringLiteral("dialog-information"),
                                                    body, nullptr, *defaults);
        // The card is in no layout, so it is given its preferred height by hand.
        made->resize(260, made->sizeHint().height());
        return made;
    }
};

TEST_F(InspectorCardTests, StartsAsTheStoredFlagSays)
{
    struct Case {
        std::optional<bool> stored;
        bool collapsed;
        const char* value;
    };
    // The unset case has to come first. The defaults live on between rounds, so once a flag is
    // stored no later round would find it missing.
    for (const Case& c : {Case{std::nullopt, false, "Expanded"}, Case{false, false, "Expanded"}, Case{true, true, "Collapsed"}}) {
        SCOPED_TRACE(c.value);
        if (c.stored)
            defaults->setBool(QStringLiteral("inspector.collapsed.info"), *c.stored);
        auto made = card();
        EXPECT_EQ(made->isCollapsed(), c.collapsed);
        EXPECT_EQ(made->accessibilityValue(), QString::fromUtf8(c.value));
        // The card is never shown here, so isVisible would be false in every case; isHidden tells
        // whether the body itself was hidden.
        EXPECT_EQ(made->content()->isHidden(), c.collapsed);
        EXPECT_EQ(made->chevron()->arrowType(), c.collapsed ? Qt::RightArrow : Qt::DownArrow);
        // Expanded, the height is 112: the fixture's body of 60 and 52 that the card adds around
        // it.
        if (c.collapsed)
            EXPECT_EQ(made->sizeHint().height(), InspectorCard::collapsedHeight);
        else
            EXPECT_EQ(made->sizeHint().height(), 12 + 20 + 8 + 60 + 12);
    }
}

TEST_F(InspectorCardTests, AHeaderClickStoresTheFlippedFlagBeforeTheSlide)
{
    auto first = card();
    first->show();
    // Made before the click, so it starts expanded and serves as the same card in another window.
    auto second = card();
    QTest::mouseClick(first->header(), Qt::LeftButton, {}, QPoint(first->header()->width() / 2, 10));
    // Stored at once: a card made during the slide already starts collapsed.
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("inspector.collapsed.info")));
    EXPECT_TRUE(first->isCollapsed());
    EXPECT_TRUE(card()->isCollapsed());
    // The other window's card is not told; its own toggle flips the stored value back.
    EXPECT_FALSE(second->isCollapsed());
    // The toggle flips the stored value, not this card's own state. The store says collapsed after
    // the first card's click, so it becomes expanded, which this card already is, and nothing
    // moves.
    second->chevron()->click();
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("inspector.collapsed.info")));
    EXPECT_FALSE(second->isCollapsed());
    // Only the height takes time. The first card still slides shut although the stored flag has
    // since been flipped back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->height() == InspectorCard::collapsedHeight; }, 5000));
}

TEST_F(InspectorCardTests, CollapsingEndsAnEditInTheBody)
{
    auto* field = new QLineEdit;
    InspectorCard made(QStringLiteral("tags"), QStringLiteral("Tags"), QStringLiteral("tag"), field, nullptr, *defaults);
    made.show();
    // A widget gets the keyboard focus only in the active window.
    QApplication::setActiveWindow(&made);
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 5000));
    made.toggle();
    // Checked with no wait: the field must lose the focus within toggle itself, not at the end of
    // the slide.
    EXPECT_FALSE(field->hasFocus());
}

// The header draws the card's symbol through the program's own symbols (a shipped drawing here,
// no icon theme offscreen), and a title wider than the card ends in "…" with the whole title
// as its tooltip, back in full once the card is wide again.
TEST_F(InspectorCardTests, TheHeaderDrawsItsSymbolAndShortensAWideTitle)
{
    InspectorCard made(QStringLiteral("artifacts"), QStringLiteral("Sharing & Permissions"), QStringLiteral("shippingbox"),
                       new QLabel(QStringLiteral("body")), nullptr, *defaults);
    made.resize(400, made.sizeHint().height());
    made.show();
    ASSERT_FALSE(made.symbolLabel()->pixmap().isNull());
    // A pixmap can be present and still fully transparent, so the pixels are searched for one with
    // some opacity.
    const QImage drawn = made.symbolLabel()->pixmap().toImage();
    bool inked = false;
    for (int y = 0; y < drawn.height() && !inked; ++y)
        for (int x = 0; x < drawn.width() && !inked; ++x)
            inked = qAlpha(drawn.pixel(x, y)) > 0;
    EXPECT_TRUE(inked);
    QLabel* title = made.titleLabel();
    struct Case {
        int width;
        bool shortened;
    };
    // The wide size comes twice. The second time shows that the title is restored from the full
    // text and not from the shortened one left in the label.
    for (const Case& c : {Case {400, false}, Case {120, true}, Case {400, false}}) {
        made.resize(c.width, made.height());
        // The title is fitted to the header's width, so the checks wait until the header has taken
        // the new size.
        ASSERT_TRUE(QTest::qWaitFor([&] { return made.header()->width() == c.width; }, 5000));
        EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width()) << c.width;
        EXPECT_EQ(title->text().endsWith(QChar(0x2026)), c.shortened) << c.width;
        EXPECT_EQ(title->text() == QStringLiteral("Sharing & Permissions"), !c.shortened) << c.width;
        // The tooltip is there only while something is cut off.
        EXPECT_EQ(title->toolTip(), c.shortened ? QStringLiteral("Sharing & Permissions") : QString()) << c.width;
    }
}

TEST(InspectorRowsTests, SameTitlesUpdateTheShownValuesInPlace)
{
    InspectorRows rows;
    rows.setText({{QStringLiteral("Size on disk"), QStringLiteral("4 KB")}, {QStringLiteral("Modified"), QStringLiteral("Today")}});
    // A copy of the titles and widget pointers, so comparing it later shows whether the very same
    // widgets are still in use.
    const std::vector<InspectorRows::Row> before = rows.shown();
    auto* size = static_cast<QLabel*>(before[0].second);
    // A selection stands for a user in the middle of copying a value; a refresh must not take it
    // away.
    size->setSelection(0, 1);
    rows.setText({{QStringLiteral("Size on disk"), QStringLiteral("8 KB")}, {QStringLiteral("Modified"), QStringLiteral("Today")}});
    EXPECT_EQ(rows.shown(), before);
    EXPECT_EQ(size->text(), QStringLiteral("8 KB"));
    EXPECT_TRUE(size->hasSelectedText());
    EXPECT_EQ(rows.grid()->itemAtPosition(0, 1)->widget(), size);
}

// A value that wraps in a narrow card gets the height of all its lines at the width it has.
TEST_F(InspectorCardTests, AWrappedValueKeepsEveryLineInANarrowCard)
{
    auto* rows = new InspectorRows;
    rows->setText({{QStringLiteral("Where"), QStringLiteral("a folder with a long name / another long folder name / and a third")}});
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new InspectorCard(QStringLiteral("info"), QStringLiteral("Information"), QStringLiteral("info.circle"), rows,
                                        nullptr, *defaults));
    // The stretch takes the spare height of the window, so the card gets only the height it asks
    // for and a request too small would show.
    column->addStretch(1);
    window.resize(220, 600);
    window.show();
    QApplication::processEvents();
    auto* value = qobject_cast<QLabel*>(rows->shown().front().second);
    ASSERT_NE(value, nullptr);
    // Makes sure the case is real: at this width the text needs more than a single line.
    EXPECT_GT(value->heightForWidth(value->width()), value->fontMetrics().height()) << "it wraps";
    EXPECT_GE(value->height(), value->heightForWidth(value->width()));
}

TEST(InspectorRowsTests, AChangedTitleOrValueKindRebuilds)
{
    struct Case {
        const char* name;
        // A function and not ready rows, so that each round makes its own widgets just before
        // handing them over.
        std::function<std::vector<InspectorRows::Row>()> rows;
    };
    // The first case changes the title and keeps a text value; the second keeps the title but puts
    // a button where a label was. Either difference rules out an update in place.
    const std::vector<Case> cases = {
        {"title", [] { return std::vector<InspectorRows::Row>{{QStringLiteral("Logical size"), InspectorRows::text(QStringLiteral("1 KB"))}}; }},
        {"button", [] { return std::vector<InspectorRows::Row>{{QStringLiteral("Size on disk"), new QPushButton(QStringLiteral("Open"))}}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InspectorRows rows;
        rows.setText({{QStringLiteral("Size on disk"), QStringLiteral("4 KB")}});
        // A QPointer turns null when its widget is destroyed, which makes the deletion visible
        // without touching freed memory.
        QPointer<QWidget> old = rows.shown()[0].second;
        const std::vector<InspectorRows::Row> next = c.rows();
        rows.set(next);
        EXPECT_EQ(rows.shown(), next);
        // No events are processed in between, so the old value must be deleted inside set and not
        // later.
        EXPECT_TRUE(old.isNull());
        EXPECT_EQ(rows.grid()->itemAtPosition(0, 1)->widget(), next[0].second);
        EXPECT_EQ(rows.grid()->rowCount() >= 1, true);
    }
    InspectorRows emptied;
    emptied.setText({{QStringLiteral("Where"), QStringLiteral("~")}});
    emptied.set({});
    // No rows means an empty grid, with no title or value left over.
    EXPECT_EQ(emptied.grid()->count(), 0);
}

TEST(InspectorRowsTests, RowsMadeWhileShownShowTheirTitles)
{
    InspectorRows rows;
    rows.setText({{QStringLiteral("Size on disk"), QStringLiteral("—")}});
    rows.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rows));
    // Goes from one row to two, so rows are built while the parent is already on screen. Qt
    // doesn't show a child added to a visible parent by itself, and the checks below leave no time
    // for a delayed show.
    rows.setText({{QStringLiteral("Size on disk"), QStringLiteral("8 KB")}, {QStringLiteral("Files"), QStringLiteral("2")}});
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(rows.grid()->itemAtPosition(row, 0)->widget()->isVisible());
        EXPECT_TRUE(rows.grid()->itemAtPosition(row, 1)->widget()->isVisible());
    }
}

TEST(InspectorRowsTests, AButtonKeepsItsWidthAtTheLeadingEdge)
{
    InspectorRows rows;
    auto* button = new QPushButton(QStringLiteral("Change…"));
    // With a fixed policy the button must not be stretched over the column as a text value is.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rows.set({{QStringLiteral("Open with"), button}, {QStringLiteral("Kind"), InspectorRows::text(QStringLiteral("Text"))}});
    rows.resize(300, 100);
    rows.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rows));
    const QWidget* text = rows.shown()[1].second;
    EXPECT_EQ(text->x(), InspectorRows::titleWidth + 10);
    EXPECT_EQ(button->x(), InspectorRows::titleWidth + 10);
    EXPECT_EQ(button->width(), button->sizeHint().width());
    // The text takes all that remains: 300 less the title column and the gap of 10, with no margin
    // at the right.
    EXPECT_EQ(text->width(), 300 - InspectorRows::titleWidth - 10);
}

TEST(InspectorLocationViewTests, TheLineAndItsTooltip)
{
    struct Case {
        const char* name;
        const char* location;
        bool leads;
        const char* tip;
    };
    // When the location leads, the name is joined to it with exactly one slash, whether or not the
    // location ends in one. Otherwise the name stands on a line above the location. With no
    // location only the name is left, in either order.
    const Case cases[] = {
        {"Projects", "~/Documents", true, "~/Documents/Projects"},
        {"Projects", "~/Documents/", true, "~/Documents/Projects"},
        {"Projects", "~/Documents", false, "Projects\n~/Documents"},
        {"Projects", "", true, "Projects"},
        {"Projects", "", false, "Projects"},
        // Names are text, never markup.
        {"<b>x</b>", "~/a&b", true, "~/a&b/<b>x</b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tip);
        const URL folder = URL::fileURL(std::string("/home/u/Documents/") + c.name, true);
        InspectorLocationView view(folder, folder, QString::fromUtf8(c.name), QString::fromUtf8(c.location), c.leads, {});
        EXPECT_EQ(view.toolTip(), QString::fromUtf8(c.tip));
        // U+2066 to U+2069 are the invisible marks that isolate text of differing direction. The
        // label may hold them, but the tooltip may not.
        for (QChar mark : view.toolTip())
            EXPECT_FALSE(mark.unicode() >= 0x2066 && mark.unicode() <= 0x2069);
        EXPECT_FALSE(view.labelText().contains(QStringLiteral("<b>")));
        QTextDocument shown;
        // The label's text is markup, so it is read back as a reader would see it. Without the
        // direction marks it must equal the tooltip, which for "<b>x</b>" holds only if the name
        // was escaped.
        shown.setHtml(view.labelText());
        QString plain = shown.toPlainText();
        plain.removeIf([](QChar m) { return m.unicode() >= 0x2066 && m.unicode() <= 0x2069; });
        EXPECT_EQ(plain, QString::fromUtf8(c.tip));
    }
}

TEST(InspectorLocationViewTests, ClicksAndAccessibilityPressRunTheAction)
{
    int runs = 0;
    const URL folder = URL::fileURL("/home/u/Documents", true);
    // No name or location is given, so the accessible name checked below has to come from the
    // folder itself: "Documents".
    InspectorLocationView view(folder, folder, std::nullopt, std::nullopt, true, [&] { ++runs; });
    view.resize(200, 30);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_EQ(runs, 1);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Show “Documents”"));
    ASSERT_NE(accessible->actionInterface(), nullptr);
    // Assistive tools press the line through this interface and not with a mouse event, so it has
    // to lead to the same action.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(runs, 2);
}

TEST(InspectorLocationViewTests, AnEqualLineIsKeptAndTakesTheNewAction)
{
    int first = 0;
    int second = 0;
    const URL folder = URL::fileURL("/home/u/Documents", true);
    InspectorRows rows;
    rows.set({{QStringLiteral("Where"), new InspectorLocationView(folder, folder, std::nullopt, std::nullopt, true, [&] { ++first; })}});
    auto* shown = static_cast<InspectorLocationView*>(rows.shown()[0].second);
    // Describes the same line with a different action. The first view stays in place and takes
    // over the action, so a press must not run the one it was made with.
    rows.set({{QStringLiteral("Where"), new InspectorLocationView(folder, folder, std::nullopt, std::nullopt, true, [&] { ++second; })}});
    EXPECT_EQ(rows.shown()[0].second, shown);
    shown->press();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    rows.set({{QStringLiteral("Where"), new InspectorLocationView(folder, folder, QStringLiteral("Docs"), std::nullopt, true, {})}});
    // The old pointer may dangle by now and is only compared. The new view was made while the old
    // one still existed, so the two cannot share an address.
    EXPECT_NE(rows.shown()[0].second, shown);
}

} // namespace
} // namespace vf
