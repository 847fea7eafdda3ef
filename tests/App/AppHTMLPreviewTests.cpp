#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "History/OperationLog.h"
#include "PreviewWebView/HTMLPreviewView.h"
#include "PreviewsView/CodePreviewView.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewItemView.h"
#include "PreviewsView/PreviewPanel.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/Pane.h"

#include "NativeParts.h"
#include "TestSupport/BackgroundSettled.h"

#include <QApplication>
#include <QTest>

namespace vf {
namespace {

using namespace std::chrono_literals;

// A real window over a folder of pages, its list focused; Space goes where the keyboard is.
class AppHTMLPreview : public test::ProgramFixture {
protected:
    BrowserViewController& open(const std::string& folder, int rows)
    {
        m_services = std::make_unique<BrowserServices>(test::nativeParts());
        delegate = std::make_unique<AppDelegate>(*m_services);
        ApplicationDelegate::set(delegate.get());
        m_window = &delegate->openWindow(URL::fileURL(folder, true));
        m_window->window()->resize(900, 560);
        m_window->window()->show();
        BrowserViewController& pane = m_window->pane().browser();
        EXPECT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == rows; }));
        m_window->window()->activateWindow();
        pane.outline()->setFocus();
        EXPECT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == pane.outline(); }));
        return pane;
    }

    void TearDown() override
    {
        delegate.reset();
        test::spin(20ms);
        m_services.reset();
        OperationLog::waitForWrites();
    }

    static void pressSpace()
    {
        ASSERT_TRUE(test::waitUntil([] { return QApplication::focusWidget() != nullptr; }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    }

    // The HTML view of the preview window, once Space has opened it.
    HTMLPreviewView* htmlView() const
    {
        auto* panel = dynamic_cast<PreviewPanel*>(m_services->previews().panel());
        return panel && panel->isVisible() ? dynamic_cast<HTMLPreviewView*>(panel->itemView()->richView()) : nullptr;
    }

    std::unique_ptr<BrowserServices> m_services;
    BrowserWindowController* m_window = nullptr;
};

// A page past the text limit is not rendered: Space shows its source with the note, and the
// source is cut at a line's end.
TEST_F(AppHTMLPreview, SpaceOnATooLargePageShowsItsSourceWithTheNote)
{
    std::string text;
    while (text.size() < 524'289)
        text += "<p>line</p>\n";
    text.resize(524'289);
    const std::string page = tree.file("pages/large.html", text);
    BrowserViewController& pane = open(tree.path("pages"), 1);
    pane.select({URL::fileURL(page)}, true);
    pressSpace();
    HTMLPreviewView* view = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        view = htmlView();
        return view && view->selectedSegment() == HTMLPreviewView::source && view->sourceView();
    }));
    EXPECT_EQ(view->footer()->leading()->text(), QStringLiteral("HTML"));
    EXPECT_EQ(view->footer()->trailing()->text(), QStringLiteral("Preview unavailable. Showing source."));
    EXPECT_TRUE(view->footer()->isVisible());
    EXPECT_TRUE(view->sourceView()->isVisible());
    EXPECT_FALSE(view->page()->isVisible());
}

} // namespace
} // namespace vf
