/*
 * Drags files out of a container whose contents are not on disk yet, and checks what a receiving
 * window gets. A fake provider keeps the contents of the placeholders in memory and writes them
 * when asked to prepare items; the fetched files are then exported to a clipboard folder, whose
 * paths the receiver is given. The fetch is set off when the receiver asks the drag data for its
 * URLs, not when the drag starts. The tests cover local and container items side by side, a whole
 * folder, fetches that fail, and the limit on fetches running at once.
 */
#include "Copies/ContainerCopyStore.h"
#include "Copies/CopyProvider.h"
#include "Copies/CopyProviders.h"
#include "Platform/Error.h"
#include "Platform/OneShot.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "Transfers/TransferEngine+Copy.h"
#include "Views/ContainerDragItem.h"
#include "Views/DragFacts.h"
#include "Views/FileDrop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDrag>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace vf {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// True for `top` itself and for what lies below it. The added slash keeps siblings apart: "/t/web"
// holds "/t/web/etc" but not "/t/website". `top` has to come without a trailing slash, or the
// prefix would end in two.
bool within(const std::string& path, const std::string& top)
{
    return path == top || path.starts_with(top + "/");
}

// A container's copy: everything at or below `top`.
class ContainerCopy final : public ContainerCopyStore {
public:
    explicit ContainerCopy(std::string top) : m_top(std::move(top)) {}
    bool contains(const URL& url) const override { return within(url.lexicallyStandardized().path(), m_top); }

private:
    std::string m_top;
};

// The container's files as a drag reaches them: fetching an item writes the contents of the
// placeholders at and below it, or fails as an unreachable container does. Counts the fetches
// running at once; a gated fetch waits until the test opens its gate.
class ContainerFetches final : public CopyProvider {
public:
    explicit ContainerFetches(std::string top) : m_top(std::move(top)) {}

    // Read when a fetch starts. Clearing it lets later fetches pass, but one that already waits
    // still needs its own gate answered.
    bool gated = false;
    // An errno value, thrown as a PosixError after any gate has opened. It is tested before
    // leavesPlaceholders, so it wins if both are set.
    std::optional<int> failure;
    // A fetch that ends well but leaves the placeholders as they were.
    bool leavesPlaceholders = false;
    // One gate per gated fetch, in starting order. Gates are never removed, so the size tells how
    // many gated fetches have started so far, not how many still wait.
    std::vector<std::shared_ptr<OneShot<bool>>> gates;
    // The items of all calls in the order they were asked for; a folder appears as itself, not as
    // the files below it.
    std::vector<URL> asked;
    int running = 0;
    int mostAtOnce = 0;

    void placeholder(const std::string& path, std::string contents)
    {
        // Stores what a later fetch will write; the file on disk is not touched here.
        std::lock_guard lock(m_mutex);
        m_placeholders[path] = std::move(contents);
    }

    bool contains(const URL& url) const override { return within(url.lexicallyStandardized().path(), m_top); }
    // Turns false for a path once prepareForCopying has written its contents and erased its entry.
    bool isPlaceholder(const URL& url) const override
    {
        std::lock_guard lock(m_mutex);
        return m_placeholders.contains(url.lexicallyStandardized().path());
    }
    QCoro::Task<void> previewFolder(URL) override { co_return; }
    QCoro::Task<void> refresh(URL) override { co_return; }
    QCoro::Task<void> invalidate(URL) override { co_return; }
    // The prefix is fixed and the rest is the error's own text, so a test can build the exact
    // message it expects to see in the window.
    QString message(const Error& error, const URL&) const override
    {
        return QStringLiteral("“web” can’t be reached. ") + error.message();
    }

    // Takes the items by value: the coroutine may be suspended at its gate, and its own copy stays
    // valid until it resumes.
    QCoro::Task<void> prepareForCopying(std::vector<URL> items) override
    {
        asked.insert(asked.end(), items.begin(), items.end());
        // Counted before the fetch can suspend, so fetches that overlap are seen together: with
        // two waiting at their gates, mostAtOnce is 2.
        mostAtOnce = std::max(mostAtOnce, ++running);
        if (gated) {
            auto gate = std::make_shared<OneShot<bool>>();
            gates.push_back(gate);
            co_await OneShot<bool>::wait(gate);
        }
        // Lowered before the failure is thrown, so a failed fetch doesn't go on counting as
        // running.
        --running;
        if (failure)
            throw PosixError(*failure);
        if (leavesPlaceholders)
            co_return;
        // Taken after the last suspension point, so the mutex is never held while the coroutine
        // waits.
        std::lock_guard lock(m_mutex);
        for (const URL& item : items) {
            // The loop header has no increment because erase() already returns the next entry. An
            // item "data" matches both "data/a.txt" and "data/deep/b.txt", which is how one
            // request fills a whole folder.
            for (auto it = m_placeholders.begin(); it != m_placeholders.end();) {
                if (!within(it->first, item.lexicallyStandardized().path())) {
                    ++it;
                    continue;
                }
                // The stream is a temporary that closes at the end of this statement, so the
                // contents are written out before the path stops being a placeholder.
                std::ofstream(it->first, std::ios::binary | std::ios::trunc) << it->second;
                it = m_placeholders.erase(it);
            }
        }
    }

private:
    std::string m_top;
    // Guards m_placeholders alone; mutable because the const isPlaceholder() locks it as well.
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_placeholders;
};

// A window of another program: it takes the files a drop gives and copies them into its folder.
class Receiver final : public QWidget {
public:
    std::string folder;
    QList<QUrl> given;
    bool dropped = false;

    Receiver()
    {
        // Without this Qt treats the widget as no drop target. The geometry places it to the right
        // of the source windows, which end at x = 200.
        setAcceptDrops(true);
        setGeometry(400, 100, 200, 200);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    // Asking for the URLs is the moment a container item gets fetched. After a failure the list is
    // empty and nothing is copied, yet `dropped` is still set, so a test can tell an empty
    // delivery from no delivery.
    void dropEvent(QDropEvent* event) override
    {
        given = event->mimeData()->urls();
        for (const QUrl& url : given) {
            const fs::path from = url.toLocalFile().toStdString();
            // Copies while the drop is being handled; the recursive option is what lets a dropped
            // folder bring its subfolders along.
            fs::copy(from, fs::path(folder) / from.filename(), fs::copy_options::recursive);
        }
        dropped = true;
        event->acceptProposedAction();
    }
};

// The members depend on one another in the order they are declared: the tree gives `top`, the
// fetches need `top`, and the copies need all three. The provider and the copy store cover the
// same folder, so an item below it is both part of a copy and fetchable.
struct ContainerDrag : ::testing::Test {
    TempTree tree;
    std::string top = tree.folder("Containers/web");
    std::shared_ptr<ContainerFetches> fetches = std::make_shared<ContainerFetches>(top);
    CopyProviders copies =
        CopyProviders({fetches}, std::make_shared<ContainerCopy>(top), URL::fileURL(tree.folder("Clipboard"), true))
            .exporting([](const URL& source, const URL& destination) {
                TransferEngine::copyForExport(source, destination);
            });

    // Creates the file and registers the contents that a fetch will give it. Nothing is fetched
    // yet, so `asked` stays empty.
    URL placeholder(const std::string& relative, const std::string& contents)
    {
        const std::string path = tree.file("Containers/web/" + relative);
        fetches->placeholder(path, contents);
        return URL::fileURL(path);
    }

    // Drags the items from `source` onto the receiver: the drag the view starts, delivered as
    // the platform delivers it to a window (this platform plugin moves no real pointer).
    void dragOnto(QWidget& source, Receiver& receiver, const std::vector<URL>& urls)
    {
        // Plays the platform's part: enter, move, drop, in that order. A receiver that refuses the
        // enter event gets no drop, and the drag then ends with IgnoreAction.
        auto deliver = [&receiver](QDrag& drag, Qt::DropActions mask) {
            const QPoint centre = receiver.rect().center();
            QDragEnterEvent enter(centre, mask, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            // sendEvent() handles the event before it returns, so the acceptance read next is the
            // receiver's answer; it also allows the event to live on the stack.
            QCoreApplication::sendEvent(&receiver, &enter);
            if (!enter.isAccepted())
                return Qt::IgnoreAction;
            QDragMoveEvent move(centre, mask, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&receiver, &move);
            QDropEvent drop(QPointF(centre), mask, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&receiver, &drop);
            return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
        };
        FileDrop::startDrag(&source, urls, Qt::CopyAction, DragFacts::nextSequence(), deliver, copies);
    }
};

TEST_F(ContainerDrag, AnItemOutsideTheCopiesIsAPlainFileURLWithoutThePrivateType)
{
    const URL local = URL::fileURL(tree.file("local.txt", "here"));
    const URL inCopy = placeholder("etc/motd", "welcome");
    ASSERT_TRUE(std::holds_alternative<URL>(ContainerDragItem::writer(local, copies)));
    ASSERT_TRUE(std::holds_alternative<ContainerDragItem>(ContainerDragItem::writer(inCopy, copies)));

    // The caller owns the returned data, hence the unique_ptr here and in the other tests.
    std::unique_ptr<QMimeData> plain(FileDrop::mimeData({local}, 1, &copies));
    EXPECT_FALSE(plain->hasFormat(QLatin1String(ContainerDragItem::type)));
    EXPECT_EQ(plain->urls(), QList<QUrl> {local.toQUrl()});

    // This program's own views read the item's path and never make it fetch.
    std::unique_ptr<QMimeData> both(FileDrop::mimeData({local, inCopy}, 2, &copies));
    // The two kinds travel apart: the container item in the private type, the local file in the
    // ordinary URL list.
    EXPECT_EQ(FileDrop::containerItemPaths(both.get()), std::vector<std::string> {inCopy.path()});
    EXPECT_EQ(FileDrop::copyItems(both.get(), copies), std::vector<URL> {inCopy});
    EXPECT_EQ(FileDrop::urls(both.get()), std::vector<URL> {local});
    // None of the reads above may set off a fetch, so this has to come last.
    EXPECT_TRUE(fetches->asked.empty());
}

TEST_F(ContainerDrag, AFolderArrivesWholeAtAReceiverWindowAndNotThePlaceholders)
{
    tree.folder("Containers/web/data/deep");
    const URL data = URL::fileURL(top + "/data", true);
    placeholder("data/a.txt", "hello\n");
    placeholder("data/deep/b.txt", "below");
    QWidget source;
    source.setGeometry(0, 0, 200, 200);
    Receiver receiver;
    receiver.folder = tree.folder("Desktop");
    source.show();
    receiver.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));

    dragOnto(source, receiver, {data});
    ASSERT_TRUE(receiver.dropped);
    // One request for the folder itself, although two files below it were placeholders.
    EXPECT_EQ(fetches->asked, std::vector<URL> {data});
    ASSERT_EQ(receiver.given.size(), 1);
    const std::string given = receiver.given.front().toLocalFile().toStdString();
    // The receiver is given the exported copy below the clipboard folder, not a path inside the
    // container's copy.
    EXPECT_TRUE(within(given, tree.path("Clipboard"))) << given;
    EXPECT_EQ(test::contentsOf(tree.path("Desktop/data/a.txt")), "hello\n");
    EXPECT_EQ(test::contentsOf(tree.path("Desktop/data/deep/b.txt")), "below");
}

// An unreachable container, and a fetch that leaves part of the item unread.
TEST_F(ContainerDrag, AFailedFetchGivesNoFileAndTheWindowShowsWhy)
{
    // shownError differs from failure in the second case: the fetch reports no error, but the item
    // is still a placeholder afterwards, and that is shown as EIO.
    struct Case {
        const char* name;
        std::optional<int> failure;
        bool leavesPlaceholders;
        int shownError;
    };
    const Case cases[] = {
        {"unreachable", ECONNREFUSED, false, ECONNREFUSED},
        {"still a placeholder", std::nullopt, true, EIO},
    };
    for (const Case& c : cases) {
        // The case name is part of the path because the first case leaves its placeholder
        // unfetched, and the fixture is shared by both.
        const URL motd = placeholder(std::string("etc/") + c.name, "welcome");
        // Both switches are set for each case, so the failure of the first doesn't carry over to
        // the second.
        fetches->failure = c.failure;
        fetches->leavesPlaceholders = c.leavesPlaceholders;
        QWidget source;
        source.setGeometry(0, 0, 200, 200);
        Receiver receiver;
        receiver.folder = tree.folder(std::string("Desktop ") + c.name);
        source.show();
        receiver.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&source)) << c.name;

        dragOnto(source, receiver, {motd});
        // The drop itself goes through even though no file came with it; the failure shows in the
        // empty list and in the message.
        ASSERT_TRUE(receiver.dropped) << c.name;
        EXPECT_TRUE(receiver.given.isEmpty()) << c.name;
        EXPECT_TRUE(fs::is_empty(receiver.folder)) << c.name;
        // The message box is a child of the window the drag started from, and it doesn't block:
        // dragOnto() has already returned while the box is still open.
        QPointer<QMessageBox> shown;
        for (QMessageBox* box : source.findChildren<QMessageBox*>()) {
            if (box->isVisible())
                shown = box;
        }
        ASSERT_TRUE(shown) << c.name;
        EXPECT_EQ(shown->text(), QStringLiteral("“web” can’t be reached. ") + PosixError(c.shownError).message())
            << c.name;
        shown->close();
    }
}

TEST_F(ContainerDrag, ThreeItemsAtOnceFetchTwoThenTheThird)
{
    const std::vector<URL> items {placeholder("a", "1"), placeholder("b", "2"), placeholder("c", "3")};
    // Has to be set before the URLs are asked for, since a fetch looks at it as it starts.
    fetches->gated = true;
    std::unique_ptr<QMimeData> data(FileDrop::mimeData(items, 3, &copies));
    // The receiver's ask waits in a local event loop, in which the test opens the gates.
    QTimer::singleShot(0, [this] {
        // The way out of this callback on either path: fetches left at their gates would keep the
        // urls() call below waiting. The flag is cleared first, so that a fetch starting
        // afterwards doesn't stop at a new gate.
        const auto openAll = [this] {
            fetches->gated = false;
            for (const auto& gate : fetches->gates)
                gate->answer(true);
        };
        if (!test::waitUntil([&] { return fetches->gates.size() == 2; }))
            return openAll();
        // Gives a wrongly started third fetch the chance to appear before the gates are counted
        // again.
        EXPECT_TRUE(test::drainQueued(3));
        EXPECT_EQ(fetches->gates.size(), 2u) << "a third fetch started before one had ended";
        EXPECT_EQ(fetches->running, 2);
        // Ending one of the two running fetches is what makes room for the third.
        fetches->gates.front()->answer(true);
        EXPECT_TRUE(test::waitUntil([&] { return fetches->gates.size() == 3; }));
        openAll();
    });
    // Runs the event loop in which the callback above fires, and returns once all the items are
    // there.
    const QList<QUrl> given = data->urls();
    EXPECT_EQ(fetches->mostAtOnce, 2);
    EXPECT_EQ(fetches->asked, items);
    ASSERT_EQ(given.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const std::string path = given[i].toLocalFile().toStdString();
        EXPECT_TRUE(within(path, tree.path("Clipboard"))) << path;
        // The URLs keep the order of the items although the fetches overlap: "a" holds "1", "b"
        // holds "2" and "c" holds "3".
        EXPECT_EQ(test::contentsOf(path), std::to_string(i + 1));
    }
}

} // namespace
} // namespace vf
