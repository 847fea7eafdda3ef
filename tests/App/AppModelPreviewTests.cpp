#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "History/OperationLog.h"
#include "PreviewWebView/ModelPreviewView.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewItemView.h"
#include "PreviewsView/PreviewPanel.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/Pane.h"

#include "NativeParts.h"
#include "TestSupport/BackgroundSettled.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <optional>

namespace vf {
namespace {

using namespace std::chrono_literals;

// A real window over a folder of the openscad part as STL and 3MF, its list focused.
class AppModelPreview : public test::ProgramFixture {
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

    // The viewer's label, asked in its own world; empty until it drew.
    static QString label(ModelPreviewView& view)
    {
        QWebEngineView* web = view.web();
        if (!web)
            return {};
        std::optional<QString> answer;
        web->page()->runJavaScript(
            QStringLiteral("(globalThis.VellFilesModel?.renderer?.frames ?? 0) > 0 ? document.querySelector('output').textContent : ''"),
            QWebEngineScript::ApplicationWorld, [&](const QVariant& value) { answer = value.toString(); });
        return test::waitUntil([&] { return answer.has_value(); }) ? *answer : QString();
    }

    ModelPreviewView* modelView() const
    {
        auto* panel = dynamic_cast<PreviewPanel*>(m_services->previews().panel());
        return panel && panel->isVisible() ? dynamic_cast<ModelPreviewView*>(panel->itemView()->richView()) : nullptr;
    }

    std::unique_ptr<BrowserServices> m_services;
    BrowserWindowController* m_window = nullptr;
};

TEST_F(AppModelPreview, SpaceOnTheOpenSCADPartShowsItsFacetsInTheViewer)
{
    tree.folder("models");
    for (const char* name : {"part.stl", "part.3mf"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(VF_MODEL_FIXTURES "/") + QLatin1String(name),
                                QString::fromStdString(tree.path(std::string("models/") + name))))
            << name;
    BrowserViewController& pane = open(tree.path("models"), 2);
    for (const auto& [name, format] : {std::pair{"part.3mf", "3MF"}, std::pair{"part.stl", "STL"}}) {
        SCOPED_TRACE(name);
        pane.select({URL::fileURL(tree.path(std::string("models/") + name))}, true);
        if (!modelView()) {
            ASSERT_TRUE(test::waitUntil([] { return QApplication::focusWidget() != nullptr; }));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        }
        ModelPreviewView* view = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            view = modelView();
            return view && view->url().lastPathComponent() == name && label(*view).startsWith(u"Triangles");
        }, 30s));
        // admesh counts 64 facets in the part.
        EXPECT_EQ(label(*view), QStringLiteral("Triangles: 64 · Bounds (file units): 20 × 20 × 10"));
        EXPECT_EQ(view->footer()->leading()->text(), QLatin1String(format));
    }
}

} // namespace
} // namespace vf
