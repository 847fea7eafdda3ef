#include "DevInspector/ComposeInspectorView.h"
#include "DevInspector/ContainerInspectorView.h"
#include "DevInspector/DeveloperInspectorCards.h"
#include "Inspector/BulletRow.h"
#include "Inspector/InspectorDeveloperWiring.h"
#include "Inspector/InspectorViewController.h"
#include "Inspector/SummaryView.h"
#include "WindowView/MainSplitViewController.h"

#include "PreviewKeyFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace vf {
namespace {

using AppSummaryCard = AppPreviewKey;

// The texts of the summary card's body, bullets marked.
std::vector<QString> body(const SummaryView& summary)
{
    // Rows keep the card's order. A row that is neither a bullet nor a label, such as a button, is
    // left out, so the size counts text rows only.
    std::vector<QString> texts;
    for (QWidget* row : summary.bodyRows()) {
        if (auto* bullet = qobject_cast<BulletRow*>(row))
            texts.push_back(QStringLiteral("• ") + bullet->label()->text());
        else if (auto* label = qobject_cast<QLabel*>(row))
            texts.push_back(label->text());
    }
    return texts;
}

// Ctrl+I on a text document shows its summary card with the prompt; a click on "Summarize"
// gives its key sentences as bullets, captioned "Key sentences", with "Summarize Again".
TEST_F(AppSummaryCard, ControlIOnATextDocumentThenSummarizeShowsItsKeySentences)
{
    // The first line stands alone before a blank line; the card is expected to show it as a plain
    // heading, without a bullet.
    const URL notes = URL::fileURL(tree.file("work/notes.txt",
                                             "Harbour report\n\nThe harbour opened a new quay in spring. "
                                             "Ships now unload twice as fast as before. The town hired forty dockers. "
                                             "Fishing boats keep their old berths by the lighthouse.\n"));
    tree.file("work/other.txt", "Other.");
    BrowserViewController& pane = open(tree.path("work"), 2);
    pane.select({notes}, true);
    press(Qt::Key_I, Qt::ControlModifier);
    MainSplitViewController& split = m_window->split();
    ASSERT_FALSE(split.isInspectorCollapsed());
    InspectorViewController& inspector = *split.inspector();
    SummaryView& summary = *inspector.summary();
    // Visibility is asked relative to the inspector, and the card must also be idle, so the text
    // read next is the settled prompt.
    ASSERT_TRUE(test::waitUntil([&] { return summary.isVisibleTo(&inspector) && !summary.isBusy(); }));
    EXPECT_EQ(summary.heading()->text(), QStringLiteral("Summary"));
    EXPECT_EQ(body(summary), std::vector<QString> {QStringLiteral("Pull out the key sentences of this document.")});

    QPushButton* summarize = summary.bodyButton();
    ASSERT_NE(summarize, nullptr);
    EXPECT_EQ(summarize->text(), QStringLiteral("Summarize"));
    // The card sits in a scroll area; a button outside the viewport would not be where the mouse
    // click lands.
    inspector.scrollView()->ensureWidgetVisible(summarize);
    QTest::mouseClick(summarize, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return summary.state().kind == SummaryView::State::Kind::done; }));
    const std::vector<QString> shown = body(summary);
    // The heading, one bullet and the caption make three rows, the fewest for which the first,
    // second and last row are all different.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.front(), QStringLiteral("Harbour report"));
    EXPECT_EQ(shown[1], QStringLiteral("• The harbour opened a new quay in spring."));
    EXPECT_EQ(shown.back(), QStringLiteral("Key sentences"));
    EXPECT_TRUE(summary.accessory()->isVisibleTo(&inspector));

    // Another file and back: the finished summary without a click.
    const URL other = URL::fileURL(tree.path("work/other.txt"));
    pane.select({other}, true);
    // Waiting for the other file's URL matters: the finished state of the first summary could
    // otherwise satisfy the next wait before the card had changed at all.
    ASSERT_TRUE(test::waitUntil([&] { return summary.url() == std::optional(other) && !summary.isBusy(); }));
    pane.select({notes}, true);
    ASSERT_TRUE(test::waitUntil([&] { return summary.state().kind == SummaryView::State::Kind::done; }));
    EXPECT_EQ(body(summary), shown);
}

// The application gives every inspector its developer cards: a local folder is offered to the
// Compose and container cards, a file to the container cards alone.
TEST_F(AppSummaryCard, TheWindowsInspectorHasTheApplicationsDeveloperCards)
{
    const URL folder = URL::fileURL(tree.folder("work/app"), true);
    const URL file = URL::fileURL(tree.file("work/readme.txt", "Read me."));
    BrowserViewController& pane = open(tree.path("work"), 2);
    pane.select({folder}, true);
    press(Qt::Key_I, Qt::ControlModifier);
    InspectorViewController& inspector = *m_window->split().inspector();
    auto* cards = qobject_cast<DeveloperInspectorCards*>(inspector.developer()->cards());
    ASSERT_NE(cards, nullptr);
    ASSERT_TRUE(cards->compose()->folder().has_value());
    // Both paths are standardized first, so two spellings of the same folder compare equal.
    EXPECT_EQ(cards->compose()->folder()->lexicallyStandardized().path(), folder.lexicallyStandardized().path());
    EXPECT_EQ(inspector.developer()->projectFolder().has_value(), true);
    pane.select({file}, true);
    // Until the inspector reports the file, the cards could still hold the folder from the
    // previous selection.
    ASSERT_TRUE(test::waitUntil([&] { return inspector.shownURLs() == std::vector<URL> {file}; }));
    EXPECT_EQ(cards->compose()->folder(), std::nullopt);
    // The container card is given the file's URL but stays hidden, so having a URL does not by
    // itself make it visible.
    EXPECT_EQ(cards->containers()->url(), std::optional(file));
    EXPECT_FALSE(cards->containers()->isVisibleTo(&inspector)) << "a file outside the container copies";
    EXPECT_FALSE(inspector.developer()->projectFolder());
}

} // namespace
} // namespace vf
