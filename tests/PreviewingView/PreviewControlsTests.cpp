#include "Previewing/PreviewCommandTarget.h"
#include "PreviewingView/PreviewControls.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vf {
namespace {

using Target = PreviewControls::Target;

Target someTarget(const char* name = "box")
{
    return std::make_shared<const PreviewCommandTarget>(FileEntry::nameOnly(URL::fileURL("/tmp", true), name));
}

// The enabled state of each action item, in the menu's order.
std::vector<bool> actionStates(const QMenu& menu)
{
    std::vector<bool> states;
    for (const QAction* item : menu.actions()) {
        if (!item->isSeparator() && !item->menu())
            states.push_back(item->isEnabled());
    }
    return states;
}

QMenu* sortMenu(const QMenu& menu)
{
    for (const QAction* item : menu.actions()) {
        if (item->menu())
            return item->menu();
    }
    return nullptr;
}

// The slider passes on what the user sets within 32 to 256; the browser's own settings and values
// that are not finite go nowhere.
TEST(PreviewControlsSlider, PassesTheUsersSizeWithinItsBoundsOnly)
{
    PreviewControls bar;
    std::vector<double> sent;
    bar.onIconSize = [&](double size) { sent.push_back(size); };
    EXPECT_EQ(bar.sizeSlider()->value(), 80);
    EXPECT_EQ(bar.sizeSlider()->width(), 100);
    EXPECT_TRUE(bar.sizeSlider()->isHidden());
    const struct {
        int moved;
        double sent;
    } cases[] = {{100, 100}, {10, 32}, {300, 256}, {48, 48}};
    for (const auto& c : cases) {
        sent.clear();
        bar.sizeSlider()->setValue(c.moved);
        ASSERT_EQ(sent.size(), 1u) << c.moved;
        EXPECT_EQ(sent.front(), c.sent) << c.moved;
    }
    sent.clear();
    for (double odd : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()})
        bar.sizeChanged(odd);
    bar.setIconSize(144);
    bar.setIconSize(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(bar.sizeSlider()->value(), 144);
}

// List and icons exclude each other; a click tells onMode once, the browser's own setting never.
TEST(PreviewControlsModes, TheTwoModesExcludeEachOtherAndOnlyClicksAreReported)
{
    PreviewControls bar;
    EXPECT_FALSE(bar.modeControl()->isEnabled());
    EXPECT_TRUE(bar.modeButton(PreviewViewMode::list)->isChecked());
    bar.modeControl()->setEnabled(true);
    bar.show();
    std::vector<int> chosen;
    bar.onMode = [&](PreviewViewMode mode) { chosen.push_back(mode.rawValue()); };
    const struct {
        PreviewViewMode clicked;
        PreviewViewMode checked;
    } cases[] = {
        {PreviewViewMode::icons, PreviewViewMode::icons},
        {PreviewViewMode::icons, PreviewViewMode::icons},   // a checked segment stays checked
        {PreviewViewMode::list, PreviewViewMode::list},
    };
    for (const auto& c : cases) {
        QTest::mouseClick(bar.modeButton(c.clicked), Qt::LeftButton);
        EXPECT_TRUE(bar.modeButton(c.checked)->isChecked());
        const PreviewViewMode other = c.checked == PreviewViewMode::list ? PreviewViewMode::icons : PreviewViewMode::list;
        EXPECT_FALSE(bar.modeButton(other)->isChecked());
    }
    EXPECT_EQ(chosen, (std::vector<int> {1, 1, 0}));
    bar.setMode(PreviewViewMode::icons);
    EXPECT_TRUE(bar.modeButton(PreviewViewMode::icons)->isChecked());
    EXPECT_FALSE(bar.modeButton(PreviewViewMode::list)->isChecked());
    EXPECT_EQ(chosen.size(), 3u);
}

// The Actions menu is made again as it opens: its items follow what canPerform says then, an
// item kept from an older target does nothing, and Sort By checks the one current key with its
// direction.
TEST(PreviewControlsMenu, IsRebuiltAsItOpensAndActsOnlyWhileItsTargetHolds)
{
    PreviewControls bar;
    EXPECT_FALSE(bar.more()->isEnabled());
    EXPECT_FALSE(bar.openButton()->isEnabled());
    EXPECT_FALSE(bar.showButton()->isEnabled());
    EXPECT_EQ(actionStates(*bar.more()->menu()), (std::vector<bool> {false, false, false, false}));

    std::set<PreviewAction> allowed {PreviewAction::open, PreviewAction::copyPath};
    Target current = someTarget();
    bar.canPerform = [&](PreviewAction action, const PreviewCommandTarget& target) {
        return &target == current.get() && allowed.contains(action);
    };
    std::vector<PreviewAction> done;
    bar.onAction = [&](PreviewAction action, const PreviewCommandTarget&) { done.push_back(action); };
    bar.update(current);
    EXPECT_TRUE(bar.more()->isEnabled());
    EXPECT_TRUE(bar.openButton()->isEnabled());
    EXPECT_FALSE(bar.showButton()->isEnabled());
    QMenu* menu = bar.more()->menu();
    EXPECT_EQ(actionStates(*menu), (std::vector<bool> {true, false, false, true}));

    allowed = {PreviewAction::showInVellFiles, PreviewAction::copy};
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(actionStates(*menu), (std::vector<bool> {false, true, true, false}));

    // Chosen after the selection moved on, without the bar having been told yet.
    QAction* copy = menu->actions().at(2);
    current = someTarget("other");
    copy->trigger();
    EXPECT_TRUE(done.empty());
    bar.update(current);
    menu->actions().at(2)->trigger();
    EXPECT_EQ(done, (std::vector<PreviewAction> {PreviewAction::copy}));
    bar.run(4);
    bar.run(-1);
    EXPECT_EQ(done.size(), 1u);

    const struct {
        PreviewListing::Order order;
        const char* checked;
    } orders[] = {
        {{PreviewListing::Key::name, true}, "Name"},
        {{PreviewListing::Key::size, false}, "Size"},
        {{PreviewListing::Key::modified, true}, "Date Modified"},
    };
    for (const auto& o : orders) {
        bar.setOrder(o.order);
        Q_EMIT menu->aboutToShow();
        const QMenu* sorts = sortMenu(*menu);
        ASSERT_NE(sorts, nullptr);
        QStringList titles;
        QStringList checked;
        for (const QAction* item : sorts->actions()) {
            titles << item->text();
            if (item->isChecked())
                checked << item->text();
        }
        EXPECT_EQ(titles, (QStringList {"Name", "Kind", "Date Modified", "Size"}));
        EXPECT_EQ(checked, QStringList {QString::fromLatin1(o.checked)});
    }
    std::vector<PreviewListing::Key> keys;
    bar.onOrder = [&](PreviewListing::Key key) { keys.push_back(key); };
    sortMenu(*menu)->actions().at(1)->trigger();
    EXPECT_EQ(keys, (std::vector<PreviewListing::Key> {PreviewListing::Key::kind}));

    // The context menu's actions are off without a target; Sort By stays.
    bar.update(nullptr);
    std::unique_ptr<QMenu> context(bar.actionMenu());
    EXPECT_EQ(actionStates(*context), (std::vector<bool> {false, false, false, false}));
    ASSERT_NE(sortMenu(*context), nullptr);
    EXPECT_TRUE(context->actions().constLast()->isEnabled());
    EXPECT_FALSE(bar.more()->isEnabled());
}

// Return in the filter is the field's; in find mode Return finds the next match and Shift+Return
// the one before, and the key is taken even with nobody to tell.
TEST(PreviewControlsSearch, ReturnFindsOnlyInADocument)
{
    const struct {
        bool document;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<bool> found;   // the direction passed on, none for nothing
    } cases[] = {
        {false, Qt::Key_Return, Qt::NoModifier, std::nullopt},
        {false, Qt::Key_Return, Qt::ShiftModifier, std::nullopt},
        {true, Qt::Key_Return, Qt::NoModifier, false},
        {true, Qt::Key_Return, Qt::ShiftModifier, true},
        {true, Qt::Key_Enter, Qt::KeypadModifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.document << " " << c.key << " " << c.modifiers);
        PreviewControls bar;
        bar.configureSearch(c.document, true, PreviewSearchScope::page);
        std::vector<bool> found;
        bar.onFindNext = [&](bool backwards) { found.push_back(backwards); };
        QSignalSpy returned(bar.search(), &QLineEdit::returnPressed);
        QTest::keyClick(bar.search(), c.key, c.modifiers);
        EXPECT_EQ(found.empty(), !c.found.has_value());
        if (c.found) {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found.front(), *c.found);
        }
        EXPECT_EQ(returned.count(), c.found ? 0 : 1);
        EXPECT_EQ(bar.search()->placeholderText(), c.document ? label(PreviewSearchScope::page) : QStringLiteral("Filter"));
    }
    PreviewControls bar;
    bar.configureSearch(true, true, PreviewSearchScope::document);
    QTest::keyClick(bar.search(), Qt::Key_Return);
    EXPECT_EQ(bar.search()->toolTip(), hint(PreviewSearchScope::document));
}

// Typing and the clear button send the whole text; the browser's own setText sends nothing.
TEST(PreviewControlsSearch, EditsSendTheWholeQuery)
{
    PreviewControls bar;
    bar.show();
    QStringList queries;
    bar.onQuery = [&](const QString& text) { queries << text; };
    QTest::keyClicks(bar.search(), QStringLiteral("ab"));
    bar.search()->setText(QStringLiteral("set"));
    QTest::keyClick(bar.search(), Qt::Key_Backspace);
    EXPECT_EQ(queries, (QStringList {"a", "ab", "se"}));
    // The field's clear button, its one tool button.
    const QList<QToolButton*> buttons = bar.search()->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 1);
    buttons.front()->click();
    EXPECT_TRUE(bar.search()->text().isEmpty());
    EXPECT_EQ(queries, (QStringList {"a", "ab", "se", ""}));
    EXPECT_EQ(bar.search()->toolTip(), QStringLiteral("Filters loaded items only."));
}

// Show in VellFiles leaves a narrow bar in the icon grid only.
TEST(PreviewControlsLayout, ShowInVellFilesGivesWayInANarrowGridOnly)
{
    const struct {
        bool icons;
        int width;
        bool shown;
    } cases[] = {{true, 799, false}, {true, 800, true}, {false, 500, true}, {true, 1200, true}};
    for (const auto& c : cases) {
        PreviewControls bar;
        bar.resize(c.width, 40);
        bar.setIcons(c.icons);
        bar.show();
        EXPECT_EQ(bar.showButton()->isVisible(), c.shown) << c.icons << " " << c.width;
    }
}

} // namespace
} // namespace vf
