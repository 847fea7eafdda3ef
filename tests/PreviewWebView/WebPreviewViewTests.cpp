#include "Previews/MediaAnalysisReader.h"
#include "PreviewsView/QuickLookPanelWindow.h"
#include "PreviewsView/TestPreviewSettings.h"
#include "PreviewWebView/WebPreviewView.h"
#include "TestSupport/RunTask.h"
#include "WebHostFixture.h"

#include <QVBoxLayout>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace vf {
namespace {

// Counts what the base asks of its subclass; showing either way puts a page in the host.
class Probe final : public WebPreviewView {
public:
    explicit Probe(bool held) : WebPreviewView(new PreviewWebPage(test::endlessLimit())), held(held)
    {
        auto* column = new QVBoxLayout(contentView());
        column->addWidget(page());
    }
    bool held;
    int opens = 0, shows = 0, stops = 0, failures = 0;

    bool isOpen() const override { return held; }
    void open() override
    {
        ++opens;
        display();
    }
    void showPage() override
    {
        ++shows;
        display();
    }
    void stop() override
    {
        ++stops;
        WebPreviewView::stop();
    }

private:
    void display()
    {
        page()->show(test::ServedPage{"<p>x</p>"}.at(test::documentURL()), [this](std::exception_ptr) { ++failures; });
    }
};

TEST(WebPreviewView, TheFirstWindowStartsNothingAndItsCloseStopsTheViewOnce)
{
    test::TestPreviewSettings settings;
    MediaAnalysisReader media;
    QuickLookPanelWindow panel(settings, nullptr, media);
    auto* holder = new QWidget(&panel);
    auto* other = new QWidget(&panel);
    Probe view(false);
    view.open();
    ASSERT_TRUE(test::waitUntil([&] { return view.web() != nullptr; }));
    QWebEngineView* web = view.web();

    view.setParent(holder);
    panel.show();
    view.setParent(other);   // within the same window
    EXPECT_EQ(view.web(), web);
    EXPECT_EQ(view.stops, 0);
    EXPECT_EQ(view.opens, 1);
    EXPECT_FALSE(view.stopped());

    EXPECT_TRUE(panel.close());
    EXPECT_EQ(view.stops, 1);
    EXPECT_TRUE(view.stopped());
    EXPECT_EQ(view.web(), nullptr);
    view.setParent(holder);   // still that window: it stays stopped
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(view.stops, 1);
    EXPECT_EQ(view.opens, 1);
    EXPECT_EQ(view.failures, 0);
    view.setParent(nullptr);
}

// A move to another window, of the view or of something holding it, stops the view and starts
// it again there: a view holding its document shows it, any other opens its file anew.
TEST(WebPreviewView, AMoveToAnotherWindowRestartsTheView)
{
    struct Case {
        bool held;
        bool moveHolder;
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "held " << c.held << ", holder moved " << c.moveHolder);
        QWidget first, second;
        auto* holder = new QWidget(&first);
        auto view = std::make_unique<Probe>(c.held);
        view->setParent(holder);
        view->open();
        ASSERT_TRUE(test::waitUntil([&] { return view->web() != nullptr; }));
        view->page()->hide();   // as a message shown meanwhile would

        if (c.moveHolder)
            holder->setParent(&second);
        else
            view->setParent(&second);
        EXPECT_EQ(view->stops, 1);
        EXPECT_FALSE(view->stopped());
        EXPECT_EQ(view->shows, c.held ? 1 : 0);
        EXPECT_EQ(view->opens, c.held ? 1 : 2);
        EXPECT_EQ(view->page()->isHidden(), c.held) << "reopening shows the content again";
        EXPECT_TRUE(test::waitUntil([&] { return view->web() != nullptr; }));

        view->setParent(nullptr);
        EXPECT_EQ(view->stops, 2);
        EXPECT_TRUE(view->stopped());
        view->setParent(&first);
        EXPECT_EQ(view->stops, 2);
        EXPECT_FALSE(view->stopped());
        EXPECT_EQ(view->failures, 0);
    }
}

} // namespace
} // namespace vf
