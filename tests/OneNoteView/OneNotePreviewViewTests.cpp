/*
 * Opens section files in a OneNotePreviewView and checks the page menu, the web page, the messages
 * and the fallback. A test writes a section to a temporary file, creates the view and waits for
 * the condition it needs, since opening the section and loading a page both finish later. Opening
 * ends in a list of pages, a message or the fallback; after that, each choice in the header reads
 * a page and shows it as a new document. The time limit on pages is replaced by one that does not
 * run out by itself, so a slow machine cannot change a result.
 */
#include "OneNoteView/OneNotePreviewView.h"

#include "Files/FileReadSource.h"
#include "OneNote/OneNoteSectionFile.h"
#include "Platform/Error.h"
#include "Platform/OneShot.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewMessageView.h"
#include "TestSupport/OneStoreWriter+Samples.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/ElidedLabel.h"

#include <QComboBox>
#include <QLabel>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>

namespace vf {
namespace {

using namespace vf::test;

// Completes only when the token is cancelled: the tests wait for their own conditions.
QCoro::Task<void> untilCancelled(CancelToken token)
{
    // Shared by the callback and this coroutine, so it exists for as long as either may use it.
    // The token is taken by value for a similar reason: the coroutine's frame keeps its own copy
    // across the suspension.
    auto shot = std::make_shared<OneShot<bool>>();
    CancelToken::Registration registration = token.onCancel([shot] { shot->answer(true); });
    auto answered = OneShot<bool>::wait(shot);
    co_await answered;
}

PreviewWebPage::TimeLimit endless()
{
    return [](CancelToken token) { return untilCancelled(std::move(token)); };
}

// Keeps the files and the fallback count for a test. Views are returned while still loading, so
// each test has to wait before it looks at one.
class OneNotePreviewViewTest : public ::testing::Test {
protected:
    std::string write(const QByteArray& bytes, const char* name = "Trip.one")
    {
        // Writing again under the same name replaces the file, which is how a test changes a
        // section behind an open view.
        return tree.file(name, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }

    // The loader can be exchanged so that a test decides when a section arrives; by default the
    // real one is used.
    std::unique_ptr<OneNotePreviewView> viewOf(const std::string& path,
                                               OneNotePreviewView::Loader loader = &OneNotePreviewView::openSection)
    {
        auto view = std::make_unique<OneNotePreviewView>(URL::fileURL(path), std::move(loader), endless());
        view->fallback = [this] { ++fallbacks; };
        view->resize(640, 480);
        return view;
    }

    // The page at the header's selection loaded in the web view.
    static bool showsPage(OneNotePreviewView& view)
    {
        // There is no web view until a page is to be shown, so it is tested for null first. Both
        // conditions after it are needed: the page has to be the one on show and its loading has
        // to be over.
        QWebEngineView* web = view.web();
        return web && view.page()->isShowing() && !web->page()->isLoading();
    }

    // The menu's items without their indentation.
    static QStringList menu(const OneNotePreviewView& view)
    {
        QStringList items;
        for (int i = 0; i < view.header()->contents()->count(); ++i)
            items << view.header()->contents()->itemText(i).trimmed();
        return items;
    }

    TempTree tree;
    int fallbacks = 0;
};

TEST_F(OneNotePreviewViewTest, ListsThePagesByLevelShowsTheFirstAndSaysSomePagesCouldNotBeRead)
{
    const auto view = viewOf(write(sectionFile(sampleSection())));
    ASSERT_TRUE(waitUntil([&] { return showsPage(*view); }));
    EXPECT_TRUE(view->isOpen());
    // One page of the sample cannot be read. The other three are still listed, and the footer
    // mentions the loss.
    EXPECT_EQ(view->section()->damaged(), 1);
    // The damaged page is not listed; the untitled one is.
    EXPECT_EQ(menu(*view), (QStringList {"Trip plan", "Details", "Untitled"}));
    EXPECT_EQ(view->header()->indentation(0), 0);
    EXPECT_EQ(view->header()->indentation(1), 1);
    EXPECT_EQ(view->header()->title()->text(), QStringLiteral("Trip"));
    EXPECT_EQ(view->footer()->leading()->text(), QStringLiteral("OneNote · Some pages couldn’t be read."));
    EXPECT_EQ(view->footer()->trailing()->text(), QStringLiteral("Scripts and online content are blocked."));
    EXPECT_EQ(view->web()->url().path(), QStringLiteral("/page.html"));
    EXPECT_EQ(view->messageView(), nullptr);
}

TEST_F(OneNotePreviewViewTest, EveryShowingOfAPageIsADocumentOfItsOwn)
{
    const auto view = viewOf(write(sectionFile(sampleSection())));
    ASSERT_TRUE(waitUntil([&] { return showsPage(*view); }));
    // The host serves as the mark of a document. Waiting for it to change also keeps the loop from
    // accepting the page that is still on show from before the choice.
    QString origin = view->web()->url().host();
    // Goes to page 1 and back to 0, so a page that was shown earlier is shown again and must still
    // get a new host.
    for (const int index : {1, 0}) {
        view->header()->chose(index);
        ASSERT_TRUE(waitUntil([&] { return showsPage(*view) && view->web()->url().host() != origin; })) << index;
        origin = view->web()->url().host();
    }
    // The sample lists three pages, so 0 to 2 are valid; an index on either side gives no document
    // and no error.
    EXPECT_FALSE(view->document(-1).has_value());
    EXPECT_FALSE(view->document(3).has_value());
    EXPECT_TRUE(view->document(2).has_value());
}

TEST_F(OneNotePreviewViewTest, EntriesShowUntitledForTitlesWithNothingVisibleAndStayOnOneLine)
{
    struct Case {
        QString title;
        int level;
        QString shown;
    };
    // A title made only of spaces, separators or zero-width characters counts as having nothing
    // visible. Beside visible letters the zero-width joiner is kept, and a tab becomes a space so
    // that the entry stays on one line.
    const Case cases[] = {
        {"Plan", 0, "Plan"},
        {"   ", 1, "Untitled"},
        {"", 2, "Untitled"},
        {QStringLiteral("\u200D"), 0, "Untitled"},
        {QStringLiteral("\u00A0\u2028\u200B"), 0, "Untitled"},
        {QStringLiteral("a\u200Db"), 0, QStringLiteral("a\u200Db")},
        {"a\tb", 1, "a b"},
    };
    for (const Case& c : cases) {
        const auto made = OneNotePreviewView::entries({OneNotePage {c.title, c.level, {}}});
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].title, c.shown) << c.title.toStdString();
        EXPECT_EQ(made[0].level, c.level);
    }
    // Each of the 1,300 letters takes two bytes in UTF-8, 2,600 in all. The bound is on bytes, so
    // at most 600 of them can remain.
    const auto longTitle = OneNotePreviewView::entries({OneNotePage {QString(1'300, QChar(0xE9)), 0, {}}});
    EXPECT_LE(longTitle[0].title.toUtf8().size(), 1'200);
}

TEST_F(OneNotePreviewViewTest, ASectionWithoutPagesSaysSoAndOneWhosePagesAllFailedCouldNotBeRead)
{
    struct Case {
        SectionShape shape;
        QString symbol, text;
    };
    SectionShape broken;
    // The only page of this section is damaged, so nothing can be listed, but that must not be
    // reported as a section without pages.
    addPage(broken, 0, QStringLiteral("Gone"), PageShape {}).truncatedMetadata = true;
    const Case cases[] = {
        {SectionShape {}, "doc", "This section has no pages."},
        {broken, "exclamationmark.triangle", "This file couldn’t be read."},
    };
    for (const Case& c : cases) {
        const auto view = viewOf(write(sectionFile(c.shape), "Empty.one"));
        ASSERT_TRUE(waitUntil([&] { return view->messageView() != nullptr; })) << c.text.toStdString();
        EXPECT_EQ(view->messageView()->symbol(), c.symbol);
        EXPECT_EQ(view->messageView()->text(), c.text);
        // Both files did open, although there is nothing to show; a message alone does not mean
        // that opening failed. No web view is created in either case.
        EXPECT_TRUE(view->isOpen());
        EXPECT_EQ(view->page()->webView(), nullptr);
    }
}

TEST_F(OneNotePreviewViewTest, AnEncryptedSectionIsRefusedWithALockAndAFileOfAnotherKindGoesToTheFallback)
{
    SectionShape locked = sampleSection();
    // Encryption stops the opening itself, so unlike a section without readable pages this one
    // does not count as open.
    locked.encrypted = true;
    const auto view = viewOf(write(sectionFile(locked)));
    ASSERT_TRUE(waitUntil([&] { return view->messageView() != nullptr; }));
    EXPECT_EQ(view->messageView()->symbol(), QStringLiteral("lock"));
    EXPECT_EQ(view->messageView()->text(), QStringLiteral("This section is protected with a password."));
    EXPECT_FALSE(view->isOpen());

    // The name ends as a section's does, but the content is something else. The content decides,
    // and the view leaves the file to the fallback without a message.
    const auto other = viewOf(write("not a section at all", "Other.one"));
    ASSERT_TRUE(waitUntil([&] { return fallbacks == 1; }));
    EXPECT_FALSE(other->isOpen());
    EXPECT_EQ(other->messageView(), nullptr);
}

TEST_F(OneNotePreviewViewTest, FailuresOfAPageAreWorded)
{
    struct Case {
        std::exception_ptr error;
        QString text;
    };
    const QString changed =
        QStringLiteral("This section changed since it was opened. Select it again to see it as it is now.");
    // Only ESTALE gets the sentence about a changed file; EIO, a malformed or too large page and a
    // null pointer share the general one. Null needs a case of its own because a null
    // exception_ptr must not be rethrown.
    const Case cases[] = {
        {std::make_exception_ptr(OneStoreError(OneStoreError::Case::encrypted)),
         "This section is protected with a password."},
        {std::make_exception_ptr(OneStoreError(OneStoreError::Case::unsupportedVersion)),
         "This section was saved by a version of OneNote this preview can’t read."},
        {std::make_exception_ptr(PosixError(ESTALE)), changed},
        {std::make_exception_ptr(PosixError(EIO)), "This page couldn’t be shown."},
        {std::make_exception_ptr(OneStoreError(OneStoreError::Case::malformed)), "This page couldn’t be shown."},
        {std::make_exception_ptr(OneStoreError(OneStoreError::Case::tooLarge)), "This page couldn’t be shown."},
        {nullptr, "This page couldn’t be shown."},
    };
    // There is no wait here: the wording depends on the error alone, so the section need not have
    // been opened yet.
    const auto view = viewOf(write(sectionFile(sampleSection())));
    for (const Case& c : cases)
        EXPECT_EQ(view->failure(c.error), c.text) << c.text.toStdString();
}

// A section saved behind the preview: the next page fails with the changed-file sentence and
// the header stays; the page already shown stays until another is chosen.
TEST_F(OneNotePreviewViewTest, ReplacingTheFileMakesTheNextPageFailWithTheChangedSentence)
{
    const std::string path = write(sectionFile(sampleSection()));
    const auto view = viewOf(path);
    ASSERT_TRUE(waitUntil([&] { return showsPage(*view); }));
    SectionShape saved = sampleSection();
    // One page fewer, so the saved file really differs from the one that was opened.
    saved.pages.pop_back();
    write(sectionFile(saved));
    view->header()->chose(1);
    ASSERT_TRUE(waitUntil([&] { return !view->page()->problem()->isHidden(); }));
    EXPECT_EQ(view->page()->problem()->text(),
              QStringLiteral("This section changed since it was opened. Select it again to see it as it is now."));
    // The menu still has the three pages found on opening, although the new file holds fewer, and
    // the failed page stays selected.
    EXPECT_EQ(view->header()->contents()->count(), 3);
    EXPECT_EQ(view->header()->selected(), 1);
}

TEST_F(OneNotePreviewViewTest, ASectionThatArrivesAfterTheViewStoppedIsDropped)
{
    // Shared between the test and the loader, which runs on another thread: it blocks on open, and
    // doing that on the test's thread would stop the waiting as well. The mutex guards made and
    // returned; loads is atomic because it is read without the mutex.
    struct Gate {
        std::promise<void> opened;
        std::shared_future<void> open = opened.get_future().share();
        std::atomic<int> loads = 0;
        std::mutex mutex;
        // Weak, so that the test can watch the section go without keeping it alive.
        std::weak_ptr<OneNoteSectionFile> made;
        // An empty weak pointer counts as expired too, so this flag tells a section that was
        // released from one that was not made yet.
        bool returned = false;
    };
    auto gate = std::make_shared<Gate>();
    auto loader = [gate](std::shared_ptr<const FileReadSource> source, const CancelToken&) {
        ++gate->loads;
        gate->open.wait();
        std::shared_ptr<OneNoteSectionFile> section = OneNoteSectionFile::open(std::move(source));
        const std::lock_guard lock(gate->mutex);
        gate->made = section;
        gate->returned = true;
        return section;
    };
    const auto view = viewOf(write(sectionFile(sampleSection())), loader);
    // Stopping has to happen during a load, so the test waits until the loader has been entered.
    // Only after stop is the gate opened, which makes the section arrive at a view that no longer
    // wants it.
    ASSERT_TRUE(waitUntil([&] { return gate->loads == 1; }));
    view->stop();
    gate->opened.set_value();
    // Opened, then let go of: nothing kept it.
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard lock(gate->mutex);
        return gate->returned && gate->made.expired();
    }));
    // The late section must leave no trace: the view is not open, the menu is empty and no web
    // view was made.
    EXPECT_FALSE(view->isOpen());
    EXPECT_EQ(view->header()->contents()->count(), 0);
    EXPECT_EQ(view->page()->webView(), nullptr);
}

} // namespace
} // namespace vf
