#include "Previews/MediaAnalysisReader.h"
#include "PreviewsView/ArchivePreviewView.h"
#include "PreviewsView/CodePreviewView.h"
#include "PreviewsView/PreviewItemView.h"
#include "PreviewsView/PreviewView.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "PreviewsView/RichPreview.h"
#include "PreviewsView/TestPreviewSettings.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

using Settings = test::TestPreviewSettings;

// Files without a kind, and kinds whose view lives above this folder when no maker gives one,
// get no view: the caller shows the card.
TEST(RichPreview, FilesWithoutAViewHereOrFromTheMakersGetTheCard)
{
    Settings settings;
    MediaAnalysisReader media;
    const ContentType png = ContentType::named(QStringLiteral("image/png"));
    EXPECT_FALSE(RichPreview::canPreview(URL::fileURL("/d/x.png"), png));
    EXPECT_EQ(RichPreview::makeView(URL::fileURL("/d/x.png"), png, settings, nullptr, media, nullptr), nullptr);

    for (const char* path : {"/d/README.md", "/d/x.csv", "/d/Notes.one"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(RichPreview::canPreview(URL::fileURL(path), ContentType()));
        int fallbacks = 0;
        EXPECT_EQ(RichPreview::makeView(URL::fileURL(path), ContentType(), settings, nullptr, media,
                                        [&] { ++fallbacks; }),
                  nullptr);
        EXPECT_EQ(fallbacks, 0);
    }
}

TEST(RichPreview, ArchivesGetTheirListing)
{
    Settings settings;
    MediaAnalysisReader media;
    std::unique_ptr<PreviewView> view(
        RichPreview::makeView(URL::fileURL("/d/x.zip"), ContentType(), settings, nullptr, media, nullptr));
    EXPECT_NE(dynamic_cast<ArchivePreviewView*>(view.get()), nullptr);
}

// Views made above this folder come from the table; a maker that declines leaves the kind's own
// view, and the fallback reaches whichever view was made.
TEST(RichPreview, TheTableMakesTheViewsOfItsKinds)
{
    Settings settings;
    MediaAnalysisReader media;
    QWidget parent;
    std::vector<PreviewFormat::Kind> asked;
    RichPreview::Makers makers;
    makers[PreviewFormat::Kind::html] = [&](const RichPreview::Request& request) -> PreviewView* {
        asked.push_back(request.format.kind);
        return new CodePreviewView(request.url, CodeMode::source(Languages::html()), request.preferences,
                                   request.parent);
    };
    makers[PreviewFormat::Kind::archive] = [&](const RichPreview::Request& request) -> PreviewView* {
        asked.push_back(request.format.kind);
        return nullptr;
    };
    int fallbacks = 0;
    PreviewView* page = RichPreview::makeView(URL::fileURL("/d/page.html"), ContentType(), settings, nullptr, media,
                                              [&] { ++fallbacks; }, &parent, makers);
    ASSERT_NE(dynamic_cast<CodePreviewView*>(page), nullptr);
    EXPECT_EQ(page->parentWidget(), &parent);
    ASSERT_TRUE(page->fallback);
    page->fallback();
    EXPECT_EQ(fallbacks, 1);
    std::unique_ptr<PreviewView> archive(
        RichPreview::makeView(URL::fileURL("/d/x.zip"), ContentType(), settings, nullptr, media, nullptr, nullptr, makers));
    EXPECT_NE(dynamic_cast<ArchivePreviewView*>(archive.get()), nullptr);
    EXPECT_EQ(asked, (std::vector {PreviewFormat::Kind::html, PreviewFormat::Kind::archive}));
}

// A name that gives no type is typed by the file's first bytes, off the main thread; what cannot
// be read (a FIFO never blocks) keeps the name's answer. Either way the item then shows.
TEST(RichPreview, AHostTypesFilesItsNameCannotType)
{
    test::TempTree tree;
    Settings settings;
    MediaAnalysisReader media;
    QWidget window;
    window.resize(500, 400);
    window.show();
    struct Case {
        const char* name;
        std::string path;
        const char* type;
        bool rich;   // shown by its own view rather than the card
    } cases[] {
        {"text without an extension", tree.file("NOTES", "Read me first.\nThen the rest.\n"), "text/plain", true},
        {"a FIFO with such a name", tree.fifo("PIPE"), "application/octet-stream", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewItemView item(settings, nullptr, media, &window);
        item.resize(400, 300);
        item.show();
        item.setItem(URL::fileURL(c.path), ContentType::forFileName(URL::fileURL(c.path).lastPathComponent()));
        EXPECT_TRUE(item.isTyping());
        ASSERT_TRUE(test::waitUntil([&] { return !item.isTyping(); }));
        EXPECT_EQ(item.contentType().name(), QString::fromLatin1(c.type));
        if (c.rich) {
            ASSERT_TRUE(test::waitUntil([&] { return item.richView() != nullptr; }));
            EXPECT_NE(dynamic_cast<CodePreviewView*>(item.richView()), nullptr);
            EXPECT_EQ(item.cardView(), nullptr);
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return item.cardView() != nullptr; }));
            EXPECT_EQ(item.cardView()->previewItem(), URL::fileURL(c.path));
        }
    }
}

} // namespace
} // namespace vf
