#include "Previews/MediaAnalysisReader.h"
#include "PreviewsView/ArchivePreviewView.h"
#include "PreviewsView/PreviewView.h"
#include "PreviewsView/RichPreview.h"
#include "PreviewsView/TestPreviewSettings.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

using Settings = test::TestPreviewSettings;

TEST(RichPreview, KindsWithoutTheirViewYetFallBackToTheCard)
{
    Settings settings;
    MediaAnalysisReader media;
    const ContentType png = ContentType::named(QStringLiteral("image/png"));
    EXPECT_FALSE(RichPreview::canPreview(URL::fileURL("/d/x.png"), png));
    EXPECT_EQ(RichPreview::makeView(URL::fileURL("/d/x.png"), png, settings, nullptr, media, nullptr), nullptr);

    for (const char* path : {"/d/README.md", "/d/x.csv"}) {
        SCOPED_TRACE(path);
        int fallbacks = 0;
        std::unique_ptr<PreviewView> view(RichPreview::makeView(URL::fileURL(path), ContentType(), settings, nullptr,
                                                                media, [&] { ++fallbacks; }));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return fallbacks > 0; }));
        EXPECT_EQ(fallbacks, 1);
        EXPECT_EQ(view->messageView(), nullptr);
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

} // namespace
} // namespace vf
