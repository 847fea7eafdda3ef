/*
 * Drives a PreviewSession through scripted folder and archive readers, then checks what it lists,
 * which error it keeps and which changes it reports. In the folder tests the session calls read(),
 * which counts the call, waits if the path has a gate, and answers from the Disk's map or throws.
 * A test therefore fills the map first, sets a gate before the show() or expand() it should hold,
 * and opens it with answer() once the overtaking step is done. The archive tests use a reader that
 * throws a password error until the right password is given. Reported changes collect in a vector,
 * which tests clear when only later ones should count.
 */
#include "Previewing/PreviewSession.h"

#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Platform/OneShot.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <map>

namespace vf {
namespace {

using Kind = PreviewSession::Change::Kind;

// Makes "/preview/f/" and "/preview/f" the same key, since Disk's maps are keyed without a
// trailing slash. The size test keeps "/" whole and stops before back() could be called on an
// empty string.
std::string withoutSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A given name overrides the one taken from the path. That is how the tests build entries a real
// listing should not hold, such as one named "a/b", or one whose path "/preview/f/y/../x" goes by
// the name "x".
FileEntry entry(const std::string& path, bool folder = false, std::optional<std::string> name = std::nullopt)
{
    const URL url = URL::fileURL(path, folder);
    return FileEntry(url, name ? *name : url.lastPathComponent(), folder, false, false, false, false,
                     folder ? std::nullopt : std::optional<std::int64_t>(1), std::nullopt, std::nullopt,
                     std::nullopt, QStringLiteral("Document"), std::nullopt, std::nullopt);
}

// Folders the fake reader lists, by path; a gated folder's read waits until its gate opens.
struct Disk {
    // A path missing here makes read() throw noSuchFile; a path with an empty vector is a folder
    // that lists nothing.
    std::map<std::string, std::vector<FileEntry>> folders;
    std::map<std::string, std::shared_ptr<OneShot<bool>>> gates;
    // Counted before the gate, so a read that is still held, or whose result is later dropped, is
    // included.
    std::map<std::string, int> reads;

    // Replaces the path's gate with a new one. The earlier gate stays with whoever kept its
    // pointer, so two reads of one path can be held and released in either order.
    std::shared_ptr<OneShot<bool>> gate(const std::string& path)
    {
        return gates[path] = std::make_shared<OneShot<bool>>();
    }
};

// Takes its arguments by value because it suspends at the gate: the coroutine frame then owns the
// URL and a share of the disk, whatever becomes of the caller's copies.
QCoro::Task<Listing> read(std::shared_ptr<Disk> disk, URL folder)
{
    const std::string path = withoutSlash(folder.path());
    ++disk->reads[path];
    if (const auto gate = disk->gates.find(path); gate != disk->gates.end()) {
        auto nothing = [] {};
        co_await OneShot<bool>::wait(gate->second, nothing);
    }
    // Looked up after the gate, so a held read answers with what the map contains when it goes on,
    // not when it was called.
    const auto found = disk->folders.find(path);
    if (found == disk->folders.end())
        throw FileError(FileError::Code::noSuchFile);
    co_return Listing {URL::fileURL(path, true), found->second};
}

// The int behind woken must live until the coroutine has resumed; the test that spawns two of
// these waits for a count of 2 before it ends.
QCoro::Task<void> awaitRead(SharedTask<void> read, int* woken)
{
    co_await read.completion();
    ++*woken;
}

class PreviewSessionTest : public ::testing::Test {
protected:
    // Declared before session, because members are initialised in order and the session's reader
    // copies this pointer.
    std::shared_ptr<Disk> disk = std::make_shared<Disk>();
    PreviewSession session {[disk = disk](URL folder, bool, ApplicationsFolders, CancelToken) {
        return read(disk, std::move(folder));
    }};
    std::vector<PreviewSession::Change> changes;

    void SetUp() override
    {
        session.onChange = [this](const PreviewSession::Change& change) { changes.push_back(change); };
    }
    void show(const std::string& path)
    {
        session.show(entry(path, true), false, ApplicationsFolders::standard());
    }
    int count(Kind kind) const
    {
        return static_cast<int>(std::ranges::count(changes, kind, &PreviewSession::Change::kind));
    }
    // An exception_ptr can only be examined by rethrowing it. No error gives nullopt, and an error
    // of another type gives readUnknown, so it fails the comparison instead of escaping the test.
    std::optional<FileError::Code> errorCode() const
    {
        if (!session.error())
            return std::nullopt;
        try {
            std::rethrow_exception(session.error());
        } catch (const FileError& error) {
            return error.code;
        } catch (...) {
            return FileError::Code::readUnknown;
        }
    }
    // Names run from f0 to f(count - 1), all distinct, so a long listing breaks no rule except
    // possibly the budget.
    std::vector<FileEntry> numbered(const std::string& folder, int count) const
    {
        std::vector<FileEntry> entries;
        entries.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            entries.push_back(entry(folder + "/f" + std::to_string(i)));
        return entries;
    }
};

TEST_F(PreviewSessionTest, ShowsAListingThatKeepsItsRulesAndNothingOfOneThatBreaksThem)
{
    const std::string f = "/preview/f";
    // The budget is 50,000 items: f0 to f49999 pass, and one more is tooLarge. The length 4 keeps
    // the zero byte inside "/a\0b", where a plain literal would end. In the last case "x" and
    // "y/../x" are two spellings of one path. Where a good entry stands beside a bad one, the good
    // one is not shown either.
    const struct {
        const char* what;
        std::vector<FileEntry> entries;
        std::optional<FileError::Code> error;
        std::size_t shown;
    } cases[] = {
        {"exactly the budget", numbered(f, 50'000), std::nullopt, 50'000},
        {"one past the budget", numbered(f, 50'001), FileError::Code::tooLarge, 0},
        {"a dot", {entry(f + "/a"), entry(f + "/.", false, ".")}, FileError::Code::corrupt, 0},
        {"two dots", {entry(f + "/..", false, ".."), entry(f + "/a")}, FileError::Code::corrupt, 0},
        {"a slash in a name", {entry(f + "/a/b", false, "a/b")}, FileError::Code::corrupt, 0},
        {"a zero byte", {entry(f + std::string("/a\0b", 4))}, FileError::Code::corrupt, 0},
        {"an item of another folder", {entry("/preview/g/a")}, FileError::Code::corrupt, 0},
        {"one item twice", {entry(f + "/x"), entry(f + "/y/../x", false, "x")}, FileError::Code::corrupt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        disk->folders[f] = c.entries;
        // Cleared before show(), which reports a change of its own; otherwise the count of 2 would
        // include the previous case.
        changes.clear();
        show(f);
        ASSERT_TRUE(test::waitUntil([&] { return !session.isLoading(); }));
        EXPECT_EQ(errorCode(), c.error);
        EXPECT_EQ(session.roots().size(), c.shown);
        // Holds for refused listings as well: the error arrives with a second root change, just as
        // a listing does.
        EXPECT_EQ(count(Kind::root), 2);   // shown, then listed
    }
}

TEST_F(PreviewSessionTest, TheApplicationsFolderListsTheItemsOfBothItsFolders)
{
    const ApplicationsFolders applications {URL::fileURL("/preview/installed", true),
                                            URL::fileURL("/preview/mine", true)};
    // The second item lies outside the folder being listed, which would be corrupt for an ordinary
    // folder. It is accepted because the root is the first folder of the pair and the item belongs
    // to the second.
    disk->folders["/preview/installed"] = {entry("/preview/installed/a.desktop"), entry("/preview/mine/b.desktop")};
    disk->folders["/preview/other"] = {entry("/preview/other/a.desktop"), entry("/preview/mine/b.desktop")};
    session.show(entry("/preview/installed", true), false, applications);
    ASSERT_TRUE(test::waitUntil([&] { return !session.isLoading(); }));
    EXPECT_EQ(session.roots().size(), 2u);
    EXPECT_FALSE(session.error());
    // Only the installed folder speaks for the other one.
    session.show(entry("/preview/other", true), false, applications);
    ASSERT_TRUE(test::waitUntil([&] { return !session.isLoading(); }));
    EXPECT_EQ(errorCode(), FileError::Code::corrupt);
}

TEST_F(PreviewSessionTest, FoldersComeFirstThenNamesByTheirNumbers)
{
    const std::string f = "/preview/f";
    // By name alone "zoo" would come last, but it is the only folder. The files follow as 1, 2,
    // 10, whereas comparing characters would put "name10" before "name2".
    disk->folders[f] = {entry(f + "/name10"), entry(f + "/name2"), entry(f + "/zoo", true), entry(f + "/Name1")};
    show(f);
    ASSERT_TRUE(test::waitUntil([&] { return !session.isLoading(); }));
    QStringList names;
    for (const auto& item : session.roots())
        names.push_back(item->name());
    EXPECT_EQ(names, QStringList({"zoo", "Name1", "name2", "name10"}));
    EXPECT_TRUE(session.isContainer());
}

TEST_F(PreviewSessionTest, NothingIsReportedOfWorkThatCloseOrANewRootOvertook)
{
    const std::string f = "/preview/f";
    disk->folders[f] = {entry(f + "/sub", true)};
    disk->folders[f + "/sub"] = {entry(f + "/sub/a")};
    disk->folders["/preview/other"] = {};
    show(f);
    ASSERT_TRUE(test::waitUntil([&] { return !session.isLoading(); }));

    // A child read overtaken by close, and a root read overtaken by another root.
    const std::shared_ptr<OneShot<bool>> child = disk->gate(f + "/sub");
    // Kept beyond close(), so the test can see that the dropped read writes nothing into it and
    // can offer it to a later root.
    const std::shared_ptr<PreviewItem> sub = session.roots().front();
    ASSERT_TRUE(session.expand(sub).isValid());
    session.close();
    // The first read of this folder is over, so the gate holds only the one started by the next
    // show().
    const std::shared_ptr<OneShot<bool>> root = disk->gate(f);
    show(f);
    // This folder has no gate, so it finishes loading while the read of the root before it is
    // still held.
    show("/preview/other");
    ASSERT_TRUE(test::waitUntil([&] { return !session.isLoading(); }));
    changes.clear();
    child->answer(true);
    root->answer(true);
    // The woken reads need a chance to run first; without this, changes would be empty merely
    // because nothing had resumed yet.
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_TRUE(changes.empty());
    // No value means never listed, which differs from a listed folder that holds nothing.
    EXPECT_FALSE(sub->children.has_value());
    // The stale item of the earlier root can be neither selected nor expanded.
    session.select(sub);
    EXPECT_FALSE(session.expand(sub).isValid());
    EXPECT_EQ(session.selected(), nullptr);
}

// Closing while the root is still being read: its listing, when it comes, shows nothing.
TEST_F(PreviewSessionTest, CloseDuringTheRootsReadReportsNothing)
{
    const std::string f = "/preview/f";
    disk->folders[f] = {entry(f + "/a"), entry(f + "/b")};
    const std::shared_ptr<OneShot<bool>> gate = disk->gate(f);
    show(f);
    // The gate guarantees that close() meets a running read and not a finished one.
    ASSERT_TRUE(session.isLoading());
    session.close();
    changes.clear();
    gate->answer(true);
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(session.roots().empty());
}

TEST_F(PreviewSessionTest, ExpandingOneFolderTwiceReadsItOnceAndWakesBothWaiters)
{
    const std::string f = "/preview/f";
    disk->folders[f] = {entry(f + "/sub", true)};
    disk->folders[f + "/sub"] = {entry(f + "/sub/b"), entry(f + "/sub/a")};
    show(f);
    ASSERT_TRUE(test::waitUntil([&] { return !session.isLoading(); }));
    const std::shared_ptr<OneShot<bool>> gate = disk->gate(f + "/sub");
    const std::shared_ptr<PreviewItem> sub = session.roots().front();

    const SharedTask<void> first = session.expand(sub);
    // The first read is still at its gate, so this call joins it and gets the same task.
    const SharedTask<void> second = session.expand(sub);
    ASSERT_TRUE(first.isValid());
    EXPECT_TRUE(first == second);
    int woken = 0;
    spawn(awaitRead(first, &woken), "first waiter");
    // Both wait before the gate opens, so a single completion has to resume two coroutines.
    spawn(awaitRead(second, &woken), "second waiter");
    gate->answer(true);
    ASSERT_TRUE(test::waitUntil([&] { return woken == 2; }));
    EXPECT_EQ(disk->reads[f + "/sub"], 1);
    ASSERT_TRUE(sub->children.has_value());
    EXPECT_EQ(sub->children->size(), 2u);
    EXPECT_EQ(count(Kind::children), 1);
    // Listed once: no further read.
    EXPECT_FALSE(session.expand(sub).isValid());
}

TEST_F(PreviewSessionTest, CollapsingStopsTheReadAndExpandingAgainReadsAnew)
{
    const std::string f = "/preview/f";
    disk->folders[f] = {entry(f + "/sub", true)};
    disk->folders[f + "/sub"] = {entry(f + "/sub/a")};
    show(f);
    ASSERT_TRUE(test::waitUntil([&] { return !session.isLoading(); }));
    const std::shared_ptr<OneShot<bool>> gate = disk->gate(f + "/sub");
    const std::shared_ptr<PreviewItem> sub = session.roots().front();

    const SharedTask<void> stopped = session.expand(sub);
    session.collapse(*sub);
    // The task counts as cancelled at once, although its read still sits at the gate and ends only
    // when that is answered.
    EXPECT_TRUE(stopped.isCancelled());
    // The new read waits here, while `gate` still controls the stopped one, which lets the test
    // finish them in reverse order.
    const std::shared_ptr<OneShot<bool>> second = disk->gate(f + "/sub");
    const SharedTask<void> again = session.expand(sub);
    EXPECT_FALSE(again == stopped);
    // The stopped read ends last: it must not count.
    second->answer(true);
    test::runTask(again.completion());
    gate->answer(true);
    test::runTask(stopped.completion());
    ASSERT_TRUE(test::drainQueued(2));
    // Both reads reached the reader, yet only the second may fill the children and report a
    // change.
    EXPECT_EQ(disk->reads[f + "/sub"], 2);
    EXPECT_EQ(count(Kind::children), 1);
    ASSERT_TRUE(sub->children.has_value());
    // Collapsing keeps what was listed.
    session.collapse(*sub);
    EXPECT_EQ(sub->children->size(), 1u);
}

TEST_F(PreviewSessionTest, AChildListingPastTheBudgetLeavesTheFolderUnexpanded)
{
    const std::string f = "/preview/f";
    // 49,999 files and one folder make exactly 50,000 roots, so the folder's single child would be
    // item 50,001: the budget covers the whole session, not each listing.
    std::vector<FileEntry> top = numbered(f, 49'999);
    top.push_back(entry(f + "/sub", true));
    disk->folders[f] = top;
    disk->folders[f + "/sub"] = {entry(f + "/sub/a")};
    show(f);
    ASSERT_TRUE(test::waitUntil([&] { return !session.isLoading(); }));
    ASSERT_EQ(session.roots().size(), 50'000u);
    // Added last, but folders sort first, so it is at the front.
    const std::shared_ptr<PreviewItem> sub = session.roots().front();
    ASSERT_TRUE(sub->isFolder());
    // The completion returns normally although the listing is refused; the failure is found in the
    // session's error.
    test::runTask(session.expand(sub).completion());
    EXPECT_FALSE(sub->children.has_value());
    EXPECT_EQ(errorCode(), FileError::Code::tooLarge);
    // A refused child listing is reported as a change of children too.
    EXPECT_EQ(count(Kind::children), 1);
}

TEST_F(PreviewSessionTest, CancellingReportsOnlyALoadThatRan)
{
    const std::string f = "/preview/f";
    disk->folders[f] = {entry(f + "/a")};
    const std::shared_ptr<OneShot<bool>> gate = disk->gate(f);
    show(f);
    changes.clear();
    session.cancelLoading();
    // With no load running any more, the second call adds no change, so the count stays at 1.
    session.cancelLoading();
    EXPECT_EQ(count(Kind::root), 1);
    gate->answer(true);
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_EQ(count(Kind::root), 1);
    EXPECT_TRUE(session.roots().empty());
    EXPECT_FALSE(session.error());
}

TEST_F(PreviewSessionTest, PlainFilesPackagesAndLinksToFoldersLoadNothing)
{
    // Used instead of entry(), which leaves the package and link flags false.
    const auto made = [](const char* name, bool directory, bool package, bool link) {
        return FileEntry(URL::fileURL(std::string("/preview/f/") + name, directory), name, directory, package, false,
                         link, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Item"),
                         std::nullopt, std::nullopt);
    };
    // Both folders have contents, so reading them by mistake would succeed and leave a count in
    // reads.
    disk->folders["/preview/f/Tool.app"] = {entry("/preview/f/Tool.app/inner")};
    disk->folders["/preview/f/link"] = {entry("/preview/f/link/inner")};
    const FileEntry items[] = {made("a.txt", false, false, false), made("Tool.app", true, true, false),
                               made("link", true, false, true)};
    for (const FileEntry& item : items) {
        SCOPED_TRACE(item.name());
        changes.clear();
        session.show(item, false, ApplicationsFolders::standard());
        // Checked straight after show(), without waiting: no load may even begin.
        EXPECT_FALSE(session.isLoading());
        EXPECT_FALSE(session.isContainer());
        ASSERT_TRUE(test::drainQueued(2));
        // One change for being shown and, unlike for a folder, none for a listing.
        EXPECT_EQ(count(Kind::root), 1);
    }
    EXPECT_TRUE(disk->reads.empty());
}

// Owns its shot by value, so a prompt still waiting is unaffected when `pending` is pointed at a
// newer one.
QCoro::Task<std::optional<QString>> answerOf(std::shared_ptr<OneShot<std::optional<QString>>> shot)
{
    auto nothing = [] {};
    co_return co_await OneShot<std::optional<QString>>::wait(std::move(shot), std::move(nothing));
}

// An archive root listed by a scripted access: the listing wants a password (until `password`
// is given) and asks a prompt that answers only when dismissed.
class ArchiveSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto reader = [this](PreviewArchiveAccess::Source, std::optional<PreviewArchiveLease::Path>, bool,
                             std::optional<QString> given, CancelToken) -> QCoro::Task<PreviewArchiveAccess::Records> {
            ++reads;
            // Compares two optionals. With no password set, a first attempt that gives none
            // matches and lists at once; with "secret" set, the same attempt throws and leads to
            // the prompt.
            if (given != password)
                throw ArchiveReadError(ArchiveReadError::Code::password);
            // No record names "docs" itself; it exists only as the first part of "docs/a.txt", and
            // the session has to make a folder of it.
            co_return PreviewArchiveAccess::Records {{{"docs", "a.txt"}, 1, 1, {}, std::nullopt},
                                                     {{"b.txt"}, 1, 1, {}, std::nullopt}};
        };
        access = std::make_shared<PreviewArchiveAccess>(reader);
        access->requestPassword = [this](QString name) {
            asked.push_back(name);
            // Each prompt gets its own shot, so a dismissal that settled an earlier one leaves
            // this one open.
            pending = std::make_shared<OneShot<std::optional<QString>>>();
            return answerOf(pending);
        };
        // May be called with no prompt up; it is counted all the same.
        access->cancelPassword = [this] {
            ++dismissed;
            if (pending)
                pending->answer(std::nullopt);
        };
        session = std::make_unique<PreviewSession>(PreviewSession::ListingFunction {}, PreviewSession::IsPlaceholder {},
                                                   access);
        session->onChange = [this](const PreviewSession::Change& change) { changes.push_back(change.kind); };
    }
    void show()
    {
        // The reader ignores its source, so the file has to exist but needs no archive data.
        session->show(*FileEntry::fromURL(URL::fileURL(tree.file("a.zip", "scripted"))), false, {});
    }
    int roots() const { return int(std::ranges::count(changes, Kind::root)); }

    test::TempTree tree;
    std::optional<QString> password;
    int reads = 0;
    std::vector<QString> asked;
    int dismissed = 0;
    std::shared_ptr<OneShot<std::optional<QString>>> pending;
    std::shared_ptr<PreviewArchiveAccess> access;
    std::unique_ptr<PreviewSession> session;
    std::vector<Kind> changes;
};

TEST_F(ArchiveSessionTest, AnArchiveRootListsItsTopLevelAsMembers)
{
    password = std::nullopt;
    show();
    EXPECT_TRUE(session->isContainer());
    EXPECT_TRUE(session->isLoading());
    ASSERT_TRUE(test::waitUntil([&] { return !session->isLoading(); }));
    // Two records give two roots, the folder "docs" and the file "b.txt"; "docs/a.txt" is not a
    // root itself.
    ASSERT_EQ(session->roots().size(), 2u);
    EXPECT_EQ(session->roots()[0]->name(), "docs");
    EXPECT_TRUE(session->roots()[0]->isFolder());
    EXPECT_EQ(session->roots()[1]->member()->path, std::vector<QString> {"b.txt"});
    EXPECT_EQ(roots(), 2) << "after show and after the listing";
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(reads, 1);
}

TEST_F(ArchiveSessionTest, CancellingWhileThePromptShowsDismissesItAndReportsTheRootOnce)
{
    password = QStringLiteral("secret");
    show();
    ASSERT_TRUE(test::waitUntil([&] { return !asked.empty(); }));
    EXPECT_EQ(asked, std::vector<QString> {"a.zip"});
    changes.clear();
    dismissed = 0;
    session->cancelLoading();
    // Checked before any queued work runs: the prompt is dismissed within the call to
    // cancelLoading().
    EXPECT_EQ(dismissed, 1);
    ASSERT_TRUE(test::drainQueued(4));
    // The dismissed prompt then ends the held load, which must not add a second change to that of
    // the cancel.
    EXPECT_EQ(roots(), 1);
    EXPECT_TRUE(session->roots().empty());
    EXPECT_FALSE(session->error()) << "a dismissed prompt is no error";

    show();
    // The list was not cleared, so 2 means that showing the archive again asks anew.
    ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 2; }));
    changes.clear();
    session->close();
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_TRUE(changes.empty()) << "nothing is reported after close";
    // Closing also makes the access let go of its archive.
    EXPECT_EQ(access->source(), nullptr);
}

} // namespace
} // namespace vf
