/*
 * Builds small archives with command line tools, opens them through RichPreview and checks the
 * outline, footer and messages that appear. The fixture holds the temporary tree, the settings and
 * a count of fallbacks; each test first writes files, then packs them, then waits for the preview
 * to load. The last test skips the tools and the view, and feeds a handmade listing straight to
 * the model.
 */
#include "Previews/ArchiveLister.h"
#include "Previews/MediaAnalysisReader.h"
#include "PreviewsView/ArchiveOutlineModel.h"
#include "PreviewsView/ArchivePreviewView.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewMessageView.h"
#include "PreviewsView/RichPreview.h"
#include "TestSupport/ArchiveRuntime.h"
#include "PreviewsView/TestPreviewSettings.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/ElidedLabel.h"

#include <QAbstractItemModelTester>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

using namespace std::chrono_literals;

// The initializer registers the environment before the tests run; GoogleTest then owns the object
// and deletes it.
const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ArchiveRuntimeEnvironment);

using Settings = test::TestPreviewSettings;

class ArchivePreview : public ::testing::Test {
protected:
    // Scripts start in the tree's root, so an archive written to ../ from src lands where
    // preview() looks for it.
    bool make(const std::string& script) { return test::shell("cd '" + tree.root() + "' && export LC_ALL=C.UTF-8 && " + script); }

    // The preview the program makes for the file, once its load ended.
    std::unique_ptr<PreviewView> preview(const std::string& name)
    {
        // The callback captures the fixture, which outlives the view because each test holds its
        // view in a local variable.
        std::unique_ptr<PreviewView> view(RichPreview::makeView(URL::fileURL(tree.path(name)), ContentType(), settings,
                                                                nullptr, media, [this] { ++fallbacks; }));
        EXPECT_TRUE(view);
        // EXPECT_TRUE does not end the function, so a null view has to be kept from the calls
        // below.
        if (view) {
            view->resize(600, 400);
            EXPECT_TRUE(test::waitUntil([&] { return !view->isLoading(); }, 30s));
        }
        return view;
    }

    test::TempTree tree;
    Settings settings;
    MediaAnalysisReader media;
    int fallbacks = 0;
};

TEST_F(ArchivePreview, AZipShowsItsFilesAndTheirTotals)
{
    tree.file("src/one.txt", "1");
    tree.file("src/two.txt", "22");
    tree.file("src/three.txt", "333");
    ASSERT_TRUE(make("cd src && zip -q ../three.zip one.txt two.txt three.txt"));
    const auto view = preview("three.zip");
    auto* archive = dynamic_cast<ArchivePreviewView*>(view.get());
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->messageView(), nullptr);
    EXPECT_EQ(fallbacks, 0);
    // In Warning mode a broken model rule is logged and does not fail the test.
    QAbstractItemModelTester tester(archive->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(archive->model()->rowCount(), 3);
    EXPECT_EQ(archive->model()->index(0, 0).data().toString(), "one.txt");
    const QString facts = archive->footer()->leading()->text();
    EXPECT_TRUE(facts.startsWith("3 files · ")) << facts.toStdString();
    // The files were zipped from inside src, so no folder is stored and the footer must not count
    // one.
    EXPECT_FALSE(facts.contains("folder"));
    const QString note = archive->footer()->trailing()->text();
    EXPECT_TRUE(note.endsWith(" compressed")) << note.toStdString();
}

TEST_F(ArchivePreview, OpensTheSingleFolderChainAndFoldersBelowIt)
{
    tree.file("src/top/sub/a/x.txt", "x");
    tree.file("src/top/sub/b.txt", "b");
    ASSERT_TRUE(make("bsdtar -cf nest.tar -C src top"));
    const auto view = preview("nest.tar");
    auto* archive = dynamic_cast<ArchivePreviewView*>(view.get());
    ASSERT_TRUE(archive);
    ArchiveOutlineModel* model = archive->model();
    const QModelIndex top = model->index(0, 0);
    const QModelIndex sub = model->index(0, 0, top);
    // Here the single chain has ended, since sub holds both a and b.txt, yet a is expected to be
    // open too.
    const QModelIndex a = model->index(0, 0, sub);
    EXPECT_TRUE(archive->outlineView()->isExpanded(top));
    EXPECT_TRUE(archive->outlineView()->isExpanded(sub));
    EXPECT_TRUE(archive->outlineView()->isExpanded(a));
    EXPECT_EQ(a.data().toString(), "a");
    // Either a hidden label or an empty one passes.
    EXPECT_FALSE(archive->footer()->trailing()->isVisible() && !archive->footer()->trailing()->text().isEmpty())
        << "a tar has no compressed size";
}

TEST_F(ArchivePreview, AnEmptyArchiveSaysSo)
{
    // With -T the names come from a list, and an empty list gives a valid archive without entries.
    ASSERT_TRUE(make("bsdtar -cf empty.tar -T /dev/null"));
    const auto view = preview("empty.tar");
    ASSERT_TRUE(view->messageView());
    EXPECT_EQ(view->messageView()->text(), "This archive is empty.");
    EXPECT_EQ(view->messageView()->symbol(), "archivebox");
    EXPECT_EQ(fallbacks, 0);
}

TEST_F(ArchivePreview, NarrowViewsHideTheDateColumn)
{
    tree.file("src/a.txt", "a");
    ASSERT_TRUE(make("cd src && zip -q ../a.zip a.txt"));
    const auto view = preview("a.zip");
    auto* archive = dynamic_cast<ArchivePreviewView*>(view.get());
    ASSERT_TRUE(archive);
    archive->show();
    archive->resize(600, 300);
    EXPECT_FALSE(archive->outlineView()->isColumnHidden(ArchiveOutlineModel::date));
    // Taken while the view is 600 wide, to prove below that the name column had room to shrink.
    const int wide = archive->outlineView()->columnWidth(ArchiveOutlineModel::name);
    archive->resize(439, 300);
    EXPECT_TRUE(archive->outlineView()->isColumnHidden(ArchiveOutlineModel::date));
    archive->resize(150, 300);
    // The name column stops at its minimum instead of following the view down to 150.
    EXPECT_EQ(archive->outlineView()->columnWidth(ArchiveOutlineModel::name), ArchivePreviewView::nameMinimumWidth);
    EXPECT_GT(wide, ArchivePreviewView::nameMinimumWidth);
}

TEST_F(ArchivePreview, AFolderShowsItsTotalAndAnImpliedOneNoDate)
{
    // The one record is d/f with 2048 bytes and a date. Nothing records d itself, so the tree has
    // to supply that folder.
    ArchiveReadListing listing{{ArchiveRecord{{"d", "f"}, 1, 2048, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), {}}}, {}};
    ArchiveOutlineModel model;
    // Attached before setRoot(), so that the tester also watches the model being filled.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.setRoot(ArchiveLister::tree(listing, std::nullopt, "x").root);
    const QModelIndex folder = model.index(0, ArchiveOutlineModel::size);
    // With a single file below it, the folder's total must read the same as that file's size.
    EXPECT_EQ(folder.data().toString(), model.index(0, 0, model.index(0, 0)).siblingAtColumn(ArchiveOutlineModel::size).data().toString());
    EXPECT_EQ(model.index(0, ArchiveOutlineModel::date).data().toString(), "—");
    EXPECT_EQ(model.headerData(ArchiveOutlineModel::date, Qt::Horizontal).toString(), "Date Modified");
}

} // namespace
} // namespace vf
