#include "PreviewWebView/ModelPreviewView.h"
#include "PreviewsView/PreviewFooter.h"
#include "WindowSheets/ElidedLabel.h"

#include "TestSupport/BackgroundSettled.h"
#include "WebPreviewFixture.h"

#include <QFile>
#include <QWebEngineView>

namespace vf {
namespace {

// A real window over a folder of the openscad part as STL and 3MF, its list focused.
class AppModelPreview : public AppWebPreview {
protected:
    // The viewer's label, asked in its own world; empty until it drew.
    static QString label(ModelPreviewView& view)
    {
        QWebEngineView* web = view.web();
        return web ? evaluate(*web->page(), QStringLiteral("(globalThis.VellFilesModel?.renderer?.frames ?? 0) > 0 "
                                                           "? document.querySelector('output').textContent : ''"))
                   : QString();
    }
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
        if (!richView<ModelPreviewView>())
            pressSpace();
        ModelPreviewView* view = shown<ModelPreviewView>([&](ModelPreviewView& candidate) {
            return candidate.url().lastPathComponent() == name && label(candidate).startsWith(u"Triangles");
        }, 30s);
        ASSERT_NE(view, nullptr);
        // admesh counts 64 facets in the part.
        EXPECT_EQ(label(*view), QStringLiteral("Triangles: 64 · Bounds (file units): 20 × 20 × 10"));
        EXPECT_EQ(view->footer()->leading()->text(), QLatin1String(format));
    }
}

} // namespace
} // namespace vf
