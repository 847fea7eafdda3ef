/*
 * Runs the copy, paste and copy-path commands against the application's QClipboard, with a server
 * copy faked in a temporary folder and a pane that records transfers without doing them. A command
 * keeps its items in the clipboard object, finds out from the pane's copy providers what has to be
 * fetched, and hands fetch jobs and transfers to the pane, where the tests look at them. A
 * recorded job runs when a test calls start() on it; what follows the fetch comes later, so tests
 * wait for it. The clipboard is shared by the whole process, which is why the fixture empties it
 * before each test.
 */
#include "BrowserView/ClipboardCommands.h"
#include "Copies/CopyProviders.h"
#include "Desktop/Clipboard.h"
#include "Platform/NotificationCenter.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace vf {
namespace {

using test::waitUntil;

// A server's copy in a folder of the test's, standing for "/srv/data" on the server; its items
// are fetched.
class ServerCopy final : public CopyProvider {
public:
    explicit ServerCopy(std::string root) : root(std::move(root)) {}
    const std::string root;

    bool contains(const URL& url) const override
    {
        // The slash keeps a sibling folder out: with the root ".../copies/Lab",
        // ".../copies/Lab/in" is inside and ".../copies/Labels" is not. Only the path is looked
        // at, so an item need not exist to count as inside.
        const std::string path = url.path();
        return path == root || path.starts_with(root + "/");
    }
    // Every item is a placeholder until the first fetch.
    bool isPlaceholder(const URL& url) const override { return contains(url) && !*fetched; }
    QCoro::Task<void> prepareForCopying(std::vector<URL>) override
    {
        *fetched = true;
        co_return;
    }
    // One flag for the whole copy: fetching any item turns every placeholder into a fetched one,
    // and nothing sets it back.
    std::shared_ptr<bool> fetched = std::make_shared<bool>(false);
    QCoro::Task<void> refresh(URL) override { co_return; }
    QCoro::Task<void> previewFolder(URL) override { co_return; }
    QCoro::Task<void> invalidate(URL) override { co_return; }
    std::optional<std::string> clipboardPath(const URL& url) const override
    {
        if (url.lastPathComponent() == "pathless")
            return std::nullopt;
        // Precondition: the URL lies under root, since substr cuts by length without comparing.
        // ".../copies/Lab/report.pdf" loses ".../copies/Lab" and becomes "/srv/data/report.pdf".
        return "/srv/data" + url.path().substr(root.size());
    }
};

// The pane's side: records what the commands hand on instead of starting transfers.
class RecordingPane final : public QObject, public ClipboardCommands::Context {
public:
    struct Transfer {
        std::vector<URL> items;
        URL into;
        bool move = false;
        bool toServer = false;
        // Compares items in order, target and both flags, so a test can check a whole hand-over
        // with one EXPECT_EQ.
        bool operator==(const Transfer&) const = default;
    };

    // Staging goes under `staging`, as plain copies of the files.
    RecordingPane(Clipboard& clipboard, const std::string& copyRoot, const std::string& staging)
        : m_clipboard(clipboard)
        , m_copies(CopyProviders({std::make_shared<ServerCopy>(copyRoot)}, nullptr, URL::fileURL(staging, true))
                       .exporting([](const URL& source, const URL& destination) {
                           // QFile::copy returns false when the destination exists, so staging
                           // twice to the same path would throw here.
                           if (!QFile::copy(QString::fromStdString(source.path()),
                                            QString::fromStdString(destination.path())))
                               throw PosixError(EIO);
                       }))
    {
    }

    Clipboard& clipboard() override { return m_clipboard; }
    const CopyProviders& copies() override { return m_copies; }
    bool isInServerCopies(const URL& folder) override { return m_copies.contains(folder); }
    // The job is kept but not started, which lets a test check the state before, during and after
    // the fetch.
    void addFetch(std::shared_ptr<CopyFetchJob> job) override { fetches.push_back(std::move(job)); }
    void transfer(std::vector<URL> items, URL into, bool move) override
    {
        transfers.push_back({std::move(items), std::move(into), move, false});
    }
    void copyToServer(std::vector<URL> items, URL into, bool move) override
    {
        transfers.push_back({std::move(items), std::move(into), move, true});
    }
    void beep() override { ++beeps; }

    std::vector<std::shared_ptr<CopyFetchJob>> fetches;
    std::vector<Transfer> transfers;
    int beeps = 0;

private:
    // Held by reference, so the clipboard must outlive the pane; the fixture declares it first for
    // that.
    Clipboard& m_clipboard;
    CopyProviders m_copies;
};

class ClipboardCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { system()->clear(); }

    static QClipboard* system() { return QGuiApplication::clipboard(); }

    // Members are built in the order declared and destroyed in reverse. Each one below uses
    // earlier ones: copyRoot needs the tree, the pane needs clipboard and copyRoot, and the
    // commands need the pane.
    test::TempTree tree;
    const std::string copyRoot = tree.folder("copies/Lab");
    NotificationCenter notifications;
    Clipboard clipboard {system(), notifications};
    RecordingPane pane {clipboard, copyRoot, tree.path("Clipboard.noindex")};
    // The pane goes in twice: as the context the commands call, and as the object whose
    // destruction turns them off.
    ClipboardCommands commands {pane, &pane};
    // The tests create neither of these local files; the pane merely records their URLs.
    const URL a = URL::fileURL("/home/u/a.txt");
    const URL b = URL::fileURL("/home/u/b.txt");
    // A real file, because staging needs something to link or copy and a test reads its bytes
    // back.
    const URL onServer = URL::fileURL(tree.file("copies/Lab/report.pdf", "the report"));
    const URL pathless = URL::fileURL(copyRoot + "/pathless");
    const URL folder = URL::fileURL("/home/u/Target", true);
};

TEST_F(ClipboardCommandsTest, CopyingLocalItemsWritesAtOnceWithoutAJob)
{
    commands.copy({a, b});
    ASSERT_TRUE(clipboard.contents());
    EXPECT_EQ(clipboard.contents()->urls, (std::vector<URL> {a, b}));
    EXPECT_FALSE(clipboard.contents()->isCut);
    EXPECT_TRUE(pane.fetches.empty());
}

// What another program reads from the clipboard: the files it lists.
std::vector<URL> filesForOthers()
{
    // Calling this is itself a request: with unfetched items on the clipboard it starts a fetch
    // and returns an empty list. Tests therefore count the jobs around each call.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    std::vector<URL> urls;
    if (data) {
        for (const QUrl& url : data->urls())
            urls.push_back(URL::fromQUrl(url));
    }
    return urls;
}

TEST_F(ClipboardCommandsTest, ItemsOfACopyGoOnTheClipboardAtOnceAndAreStagedWhenAnotherProgramAsks)
{
    system()->setText(QStringLiteral("before"));
    commands.copy({a, onServer});
    // At once, with nothing fetched: the program reads its items back as they are.
    EXPECT_TRUE(pane.fetches.empty());
    ASSERT_TRUE(clipboard.contents());
    EXPECT_EQ(clipboard.contents()->urls, (std::vector<URL> {a, onServer}));
    EXPECT_EQ(clipboard.read().urls, (std::vector<URL> {a, onServer}));
    EXPECT_TRUE(clipboard.hasFiles());
    EXPECT_TRUE(pane.fetches.empty()) << "reading its own items fetches nothing";

    // Another program asks: the fetch starts, and it gets files once the fetch has ended.
    EXPECT_TRUE(filesForOthers().empty());
    ASSERT_EQ(pane.fetches.size(), 1u);
    EXPECT_EQ(pane.fetches[0]->urls(), std::vector<URL> {onServer});
    EXPECT_TRUE(filesForOthers().empty());
    EXPECT_EQ(pane.fetches.size(), 1u) << "one fetch while it runs";
    pane.fetches[0]->start();
    std::vector<URL> urls;
    // Each poll asks again, and the assignment keeps the list that ended the wait. The job count
    // checked at the end shows that these repeated requests added no further fetch.
    ASSERT_TRUE(waitUntil([&] { return !(urls = filesForOthers()).empty(); }));
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], a);
    EXPECT_EQ(urls[1].lastPathComponent(), "report.pdf");
    // Removing two components from "Clipboard.noindex/<own folder>/report.pdf" leaves the staging
    // folder.
    EXPECT_EQ(urls[1].deletingLastPathComponent().deletingLastPathComponent().lexicallyStandardized(),
              URL::fileURL(tree.path("Clipboard.noindex"), true).lexicallyStandardized())
        << "a staged file, in a staging folder of its own";
    QFile staged(QString::fromStdString(urls[1].path()));
    ASSERT_TRUE(staged.open(QIODevice::ReadOnly));
    EXPECT_EQ(staged.readAll(), "the report");
    // The bytes are the copy's own, not a second copy of them.
    struct stat copy {}, stagedFacts {};
    ASSERT_EQ(::stat(onServer.path().c_str(), &copy), 0);
    ASSERT_EQ(::stat(urls[1].path().c_str(), &stagedFacts), 0);
    EXPECT_TRUE(copy.st_ino == stagedFacts.st_ino || copy.st_nlink == 1) << "a hard link, or a clone of its own";
    EXPECT_EQ(filesForOthers(), urls) << "staged once";
    EXPECT_EQ(pane.fetches.size(), 1u);
}

TEST_F(ClipboardCommandsTest, AFetchThatDoesNotSucceedGivesOtherProgramsNothingAndIsTriedOnTheNextAsk)
{
    commands.copy({onServer});
    EXPECT_TRUE(filesForOthers().empty());
    ASSERT_EQ(pane.fetches.size(), 1u);
    // Cancelled or failed: the job never runs the follow-up.
    pane.fetches[0]->start();
    pane.fetches[0]->cancel();
    // The wait matters: a request made while the job still runs adds no new one, so the count
    // below would stay at 1.
    ASSERT_TRUE(test::waitUntil([&] { return pane.fetches[0]->state() == TransferState::cancelled; }));
    EXPECT_TRUE(filesForOthers().empty());
    EXPECT_EQ(pane.fetches.size(), 2u) << "asked again, fetched again";
    EXPECT_EQ(clipboard.read().urls, std::vector<URL> {onServer}) << "the program's own items stay";
}

// Pasting copied items of a copy into a local folder fetches them with a job first, then copies
// them in (never moves the copy's own files); onto a server they go as they are.
TEST_F(ClipboardCommandsTest, PastingCopiedItemsOfACopyFetchesThemFirst)
{
    commands.copy({a, onServer});
    // Paste and Move: the plain item moves at once; the server's item is copied once fetched.
    commands.paste(folder, true);
    ASSERT_EQ(pane.transfers.size(), 1u);
    EXPECT_EQ(pane.transfers[0], (RecordingPane::Transfer {{a}, folder, true, false}));
    ASSERT_EQ(pane.fetches.size(), 1u);
    EXPECT_EQ(pane.fetches[0]->urls(), std::vector<URL> {onServer});
    pane.fetches[0]->start();
    ASSERT_TRUE(waitUntil([&] { return pane.transfers.size() == 2; }));
    // The paste asked for a move, yet this second transfer has move false, unlike the one for the
    // plain item.
    EXPECT_EQ(pane.transfers[1], (RecordingPane::Transfer {{onServer}, folder, false, false}));

    pane.transfers.clear();
    const URL serverFolder = URL::fileURL(copyRoot + "/in", true);
    // The clipboard still holds both items from the single copy above, since pasting copied items
    // leaves them there.
    commands.paste(serverFolder, false);
    ASSERT_EQ(pane.transfers.size(), 1u);
    EXPECT_EQ(pane.transfers[0], (RecordingPane::Transfer {{a, onServer}, serverFolder, false, true}));
    EXPECT_EQ(pane.fetches.size(), 1u);
}

// Whether a paste moves, where it goes, and what it leaves on the clipboard.
TEST_F(ClipboardCommandsTest, PasteMovesCutItemsAndCopiesCopiedOnes)
{
    const URL serverFolder = URL::fileURL(copyRoot + "/in", true);
    struct Case {
        const char* name;
        bool cut;
        bool foreign;   // written by another program
        URL into;
        bool forceMove;
        RecordingPane::Transfer expected;
        bool cutMarksAfter;
        bool filesAfter;
    };
    // The move flag expected is true if the items were cut or forceMove is set. After a local
    // paste, the program's own cut turns into a copy, while another program's cut is taken off the
    // clipboard. A cut pasted onto a server keeps its marks and its files.
    const std::vector<Case> cases {
        {"own copy", false, false, folder, false, {{a, b}, folder, false, false}, false, true},
        {"own copy, paste and move", false, false, folder, true, {{a, b}, folder, true, false}, false, true},
        {"own cut", true, false, folder, false, {{a, b}, folder, true, false}, false, true},
        {"foreign cut", true, true, folder, false, {{a, b}, folder, true, false}, false, false},
        {"foreign copy", false, true, folder, false, {{a, b}, folder, false, false}, false, true},
        {"own cut onto a server", true, false, serverFolder, false, {{a, b}, serverFolder, true, true}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pane.transfers.clear();
        if (c.foreign)
            system()->setMimeData(Clipboard::mimeData({a, b}, c.cut));
        else
            clipboard.write({a, b}, c.cut);
        commands.paste(c.into, c.forceMove);
        ASSERT_EQ(pane.transfers.size(), 1u);
        EXPECT_EQ(pane.transfers[0], c.expected);
        EXPECT_EQ(clipboard.isCut(a), c.cutMarksAfter);
        EXPECT_EQ(clipboard.hasFiles(), c.filesAfter);
        // The server case is left out because its record is still a cut after the paste.
        if (c.cut && !c.foreign && c.into == folder) {
            // Pasted: the record stays, as a copy.
            ASSERT_TRUE(clipboard.contents());
            EXPECT_FALSE(clipboard.contents()->isCut);
            EXPECT_FALSE(clipboard.read().isCut);
        }
    }
}

TEST_F(ClipboardCommandsTest, PasteWithoutFilesDoesNothing)
{
    // Text that looks like a path is still not a list of files, so even a forced move finds
    // nothing to paste.
    system()->setText(QStringLiteral("/home/u/a.txt"));
    commands.paste(folder, true);
    EXPECT_TRUE(pane.transfers.empty());
}

TEST_F(ClipboardCommandsTest, CopyPathWritesOneLinePerItemAndBeepsWhenNoneHasAPath)
{
    // A lone E9 byte followed by a space is not valid UTF-8. In the text the byte becomes the four
    // characters \xE9 and the single backslash becomes two, so a name that really contains "\xE9"
    // as characters gives a different text.
    const std::string odd = std::string("/home/u/caf\xE9 \\x.txt");
    struct Case {
        const char* name;
        std::vector<URL> items;
        // Without a value, the clipboard must keep its earlier text and one beep is expected. An
        // item without a path next to one that has a path is left out with no beep.
        std::optional<QString> text;
    };
    const std::vector<Case> cases {
        {"two local items", {a, b}, QStringLiteral("/home/u/a.txt\n/home/u/b.txt")},
        {"an item of a server copy", {onServer}, QStringLiteral("/srv/data/report.pdf")},
        // The invalid byte is escaped, and with it the backslash, so the text stays one to one.
        {"a name that is not UTF-8", {URL::fileURL(odd)}, QStringLiteral("/home/u/caf\\xE9 \\\\x.txt")},
        {"one item without a path", {a, pathless}, QStringLiteral("/home/u/a.txt")},
        {"no item with a path", {pathless}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system()->setText(QStringLiteral("before"));
        // The pane's counter runs on through all cases, so each case compares with its value
        // beforehand.
        const int beeps = pane.beeps;
        commands.copyPaths(c.items);
        EXPECT_EQ(system()->text(), c.text.value_or(QStringLiteral("before")));
        EXPECT_EQ(pane.beeps, beeps + (c.text ? 0 : 1));
    }
}

TEST_F(ClipboardCommandsTest, NothingHappensOnceThePaneIsGone)
{
    auto gone = std::make_unique<QObject>();
    // Only the guard object dies; the pane lives on, so any call the commands still made would be
    // recorded and seen below.
    ClipboardCommands orphan(pane, gone.get());
    gone.reset();
    // A cut item gives each command something to disturb: copy and copyPaths would replace it, and
    // paste would hand over a transfer.
    clipboard.write({a}, true);
    orphan.copy({b});
    orphan.paste(folder, false);
    orphan.copyPaths({b});
    EXPECT_EQ(clipboard.read().urls, std::vector<URL> {a});
    EXPECT_TRUE(pane.transfers.empty());
    EXPECT_EQ(pane.beeps, 0);
}

} // namespace
} // namespace vf
