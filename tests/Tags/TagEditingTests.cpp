#include "TagFixtures.h"

#include "FileOps/FileOps.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "TestSupport/OwnMountsProcess.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QObject>
#include <QVariant>

#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vf {
namespace {

using test::TempTree;
using test::waitUntil;
using Tags = TagStore::Tags;

class TagEditing : public ::testing::Test {
protected:
    TempTree tree;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(QString::fromStdString(tree.path("defaults")));
    Prefs prefs {defaults, QStringLiteral("vf.tagedits.tests")};
    TagStore store {prefs, CopyProviders(), NotificationCenter::shared()};
    QObject receiver;
    std::vector<TagStore::URLList> changed;

    void SetUp() override
    {
        if (!test::keepsUserAttributes(tree.file("probe", "")))
            GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
        NotificationCenter::shared().observe(QLatin1String(TagStore::tagsChanged), &receiver, [this](const Notification& n) {
            changed.push_back(n.userInfo.value(QStringLiteral("urls")).value<TagStore::URLList>());
        });
    }

    URL file(const std::string& name, const Tags& tags = {})
    {
        const std::string path = tree.file(name, "x");
        if (!tags.empty())
            put(path, tags);
        return URL::fileURL(path);
    }

    static void put(const std::string& path, const Tags& tags)
    {
        const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        TagStore::write(tags, fd);
        ::close(fd);
    }

    static Tags on(const URL& url) { return TagStore::read(url.path(), FinderTag::systemLabels()); }

    QStringList recent() const { return defaults->stringArray(TagStore::recentTagsKey).value_or(QStringList {}); }

    void toggle(const FinderTag& tag, std::vector<URL> urls, UndoManager* undo = nullptr)
    {
        test::runTask(store.toggle(tag, std::move(urls), undo));
    }
    void update(std::vector<URL> urls, QStringList adding, QSet<QString> removing, UndoManager* undo = nullptr)
    {
        test::runTask(store.update(std::move(urls), std::move(adding), std::move(removing), undo));
    }
    static void finishUndoWork()
    {
        ASSERT_TRUE(waitUntil([] { return !FileOps::undoWorkPending(); }));
    }
};

TEST_F(TagEditing, ToggleAddsTheTagLastOrRemovesItEverywhere)
{
    const URL plain = file("plain", {{"Work", 0}});
    const URL red = file("red", {{"red", 0}, {"Home", 4}});
    const URL done = file("done", {{"Home", 4}, {"Red", 6}});
    toggle({"Red", 6}, {plain, red});
    EXPECT_EQ(on(plain), (Tags {{"Work", 0}, {"Red", 6}}));
    EXPECT_EQ(on(red), (Tags {{"Home", 4}, {"Red", 6}}));
    EXPECT_EQ(recent(), QStringList {"Red"});
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], (TagStore::URLList {plain, red}));

    // A file already ending in exactly that tag is not written again.
    changed.clear();
    const URL other = file("other");
    toggle({"Red", 6}, {other, done});
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], (TagStore::URLList {other}));
    toggle({"Red", 6}, {done});
    EXPECT_EQ(on(done), (Tags {{"Home", 4}}));
    toggle({"Red", 6}, {done});
    EXPECT_EQ(on(done), (Tags {{"Home", 4}, {"Red", 6}}));

    // Every file has it: it goes from all of them and the recent names stay.
    defaults->set(TagStore::recentTagsKey, QStringList {"x"});
    toggle({"RED", 6}, {plain, red});
    EXPECT_EQ(on(plain), (Tags {{"Work", 0}}));
    EXPECT_EQ(on(red), (Tags {{"Home", 4}}));
    EXPECT_EQ(recent(), QStringList {"x"});
}

TEST_F(TagEditing, ItemsThatCannotBeTaggedAreLeftAloneSilently)
{
    const std::string target = tree.file("target", "x");
    const URL link = URL::fileURL(tree.symlink("link", target));
    const URL fifo = URL::fileURL(tree.fifo("pipe"));
    const std::string socketPath = tree.path("socket");
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const URL socket = URL::fileURL(socketPath);
    const URL device = URL::fileURL("/dev/null");

    for (const URL& url : {link, fifo, socket, device})
        EXPECT_FALSE(TagStore::canTag(url, CopyProviders())) << url.path();
    EXPECT_TRUE(TagStore::canTag(URL::fileURL(target), CopyProviders()));
    EXPECT_TRUE(TagStore::canTag(URL::fileURL(tree.root(), true), CopyProviders()));

    // A FIFO without a writer would block any open for reading: the toggle returns at once.
    toggle({"Red", 6}, {link, fifo, socket, device});
    update({link, fifo, socket, device}, {"Work"}, {});
    EXPECT_TRUE(changed.empty());
    EXPECT_TRUE(recent().isEmpty());
    EXPECT_TRUE(on(URL::fileURL(target)).empty());
    EXPECT_FALSE(test::attributeOf(fifo.path(), TagStore::attribute));
    ::close(s);
}

TEST_F(TagEditing, UpdateCleansAddsOnceAndRemovesByLowercasedName)
{
    const URL a = file("a");
    update({a}, {"Work", " work ", "Plans", "Work\nPlans", "  "}, {});
    EXPECT_EQ(on(a), (Tags {{"Work", 0}, {"Plans", 0}, {"Work Plans", 0}}));
    EXPECT_EQ(recent().mid(0, 2), (QStringList {"Work", "Plans"}));

    const URL b = file("b", {{"Red", 6}, {"Blue", 4}});
    const URL c = file("c", {{"RED", 2}});
    update({b, c}, {}, {"Red"});
    EXPECT_EQ(on(b), (Tags {{"Red", 6}, {"Blue", 4}}));
    EXPECT_EQ(on(c), (Tags {{"RED", 2}}));
    update({b, c}, {"orange", "Projects"}, {"red"});
    EXPECT_EQ(on(b), (Tags {{"Blue", 4}, {"orange", 7}, {"Projects", 0}}));
    EXPECT_EQ(on(c), (Tags {{"orange", 7}, {"Projects", 0}}));
}

TEST_F(TagEditing, NamesAreCleanedAndDeduplicatedOnWrite)
{
    EXPECT_EQ(TagStore::clean(" Work\nPlans\t"), "Work Plans");
    EXPECT_EQ(TagStore::clean("a\r\nb"), "a  b");
    const URL a = file("a");
    update({a}, {"A", "a"}, {});
    EXPECT_EQ(on(a), (Tags {{"A", 0}}));
}

TEST_F(TagEditing, ChangesReachTheDiskInTheOrderStarted)
{
    const URL a = file("a");
    auto first = store.toggle({"Red", 6}, {a}, nullptr);
    auto second = store.toggle({"Red", 6}, {a}, nullptr);
    auto third = store.update({a}, {"Blue"}, {}, nullptr);
    test::runTask(std::move(first));
    test::runTask(std::move(second));
    test::runTask(std::move(third));
    EXPECT_EQ(on(a), (Tags {{"Blue", 4}}));
}

TEST_F(TagEditing, UndoRestoresRedoReappliesAndAReplacedFileIsLeftAlone)
{
    UndoManager undo;
    const URL a = file("a", {{"Home", 4}});
    const URL b = file("b");
    toggle({"Red", 6}, {a, b}, &undo);
    ASSERT_TRUE(waitUntil([&] { return undo.canUndo(); }));
    EXPECT_EQ(undo.undoActionName(), "Tags");

    // b is replaced by another file of the same name.
    const std::string replacement = tree.file("b.new", "y");
    put(replacement, {{"Mine", 0}});
    ASSERT_EQ(::rename(replacement.c_str(), b.path().c_str()), 0);

    undo.undo();
    finishUndoWork();
    ASSERT_TRUE(waitUntil([&] { return on(a) == Tags {{"Home", 4}}; }));
    EXPECT_EQ(on(b), (Tags {{"Mine", 0}}));
    EXPECT_TRUE(undo.canRedo());
    EXPECT_EQ(undo.redoActionName(), "Tags");

    undo.redo();
    finishUndoWork();
    ASSERT_TRUE(waitUntil([&] { return on(a) == Tags {{"Home", 4}, {"Red", 6}}; }));
    EXPECT_EQ(on(b), (Tags {{"Mine", 0}}));
}

TEST_F(TagEditing, AWriteDropsAReadAskedForBeforeIt)
{
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        bool reading = false;
    };
    auto gate = std::make_shared<Gate>();
    TagStore gated {prefs, CopyProviders(), NotificationCenter::shared(), [gate](const std::vector<std::string>& paths, const QStringList& labels) {
                        std::unique_lock guard(gate->lock);
                        gate->reading = true;
                        gate->opened.wait(guard, [&] { return gate->open; });
                        guard.unlock();
                        return TagStore::readAll(paths, labels);
                    }};
    const URL a = file("a", {{"Old", 0}});
    gated.tags(a);   // its read is under way before the change below and answers after it
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard guard(gate->lock);
        return gate->reading;
    }));
    test::runTask(gated.update({a}, {"New"}, {"old"}, nullptr));
    {
        std::lock_guard guard(gate->lock);
        gate->open = true;
    }
    gate->opened.notify_all();
    test::runTask(gated.settled());
    EXPECT_TRUE(gated.cachedTags(a).empty());
    gated.tags(a);
    test::runTask(gated.settled());
    EXPECT_EQ(gated.cachedTags(a), (Tags {{"New", 0}}));
}

TEST_F(TagEditing, RecentNamesAndSuggestions)
{
    defaults->set(TagStore::recentTagsKey, QStringList {"x"});
    const URL a = file("a");
    update({a}, {"a", "b"}, {});
    EXPECT_EQ(recent(), (QStringList {"a", "b", "x"}));

    QStringList thirty;
    for (int i = 0; i < 30; ++i)
        thirty.push_back(QStringLiteral("n%1").arg(i));
    defaults->set(TagStore::recentTagsKey, thirty);
    update({a}, {"fresh"}, {});
    EXPECT_EQ(recent().size(), 30);
    EXPECT_EQ(recent().front(), "fresh");
    EXPECT_FALSE(recent().contains("n29"));

    defaults->set(TagStore::recentTagsKey, QStringList {"Work", "red", "Plans"});
    const Tags suggested = store.suggestions();
    ASSERT_EQ(suggested.size(), 9u);
    EXPECT_EQ(suggested[0], (FinderTag {"Work", 0}));
    EXPECT_EQ(suggested[1], (FinderTag {"Plans", 0}));
    EXPECT_EQ(suggested[2], (FinderTag {"Red", 6}));

    defaults->set(TagStore::recentTagsKey, QVariantList {QStringLiteral("Work"), 7});
    EXPECT_EQ(store.suggestions().size(), 7u);

    defaults->set(TagStore::recentTagsKey, QStringList {"Work", "red", "Plans"});
    changed.clear();
    store.forget("work");
    EXPECT_EQ(recent(), (QStringList {"red", "Plans"}));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_TRUE(changed[0].empty());
}

TEST(TagFailure, NamesOneFileOrCountsThem)
{
    EXPECT_EQ(TagStore::Failure({URL::fileURL("/d/x.txt")}).message(), QString::fromUtf8("The tags of “x.txt” couldn’t be changed."));
    EXPECT_EQ(TagStore::Failure({URL::fileURL("/d/a"), URL::fileURL("/d/b"), URL::fileURL("/d/c")}).message(),
              QString::fromUtf8("The tags of 3 items couldn’t be changed."));
    EXPECT_EQ(TagStore::Failure({}).failureReason(),
              QString::fromUtf8("They’re locked, or you don’t have permission to change them."));
}

// A failed file is reported by name after the others were written; nothing of it is half-written.
// As root, on a ramfs of its own (no user attributes there); otherwise on a file without write
// permission.
int failingWrites(const std::string& folder)
{
    TempTree tree;
    auto defaults = std::make_shared<UserDefaults>(QString::fromStdString(tree.path("defaults")));
    Prefs prefs {defaults, QStringLiteral("vf.tagfail.tests")};
    TagStore store {prefs, CopyProviders(), NotificationCenter::shared()};
    const std::string good = tree.file("good", "x");
    const std::string bad = folder + "/x";
    {
        const int fd = ::open(bad.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return 2;
        ::close(fd);
    }
    if (::geteuid() != 0)
        ::chmod(bad.c_str(), 0444);
    try {
        test::runTask(store.update({URL::fileURL(good), URL::fileURL(bad)}, {"Work"}, {}, nullptr));
        return 3;
    } catch (const TagStore::Failure& failure) {
        if (failure.message() != QString::fromUtf8("The tags of “x” couldn’t be changed."))
            return 4;
    }
    if (TagStore::read(good, FinderTag::systemLabels()) != Tags {{"Work", 0}})
        return 5;
    char names[256];
    if (::llistxattr(bad.c_str(), names, sizeof names) > 0)
        return 6;
    return 0;
}

TEST(TagFailureOnDisk, AFileSystemWithoutUserAttributesGivesTheFailureText)
{
    if (::geteuid() != 0) {
        TempTree tree;
        EXPECT_EQ(failingWrites(tree.folder("locked")), 0);
        return;
    }
    const auto run = test::runWithOwnMounts("TagFailureOnDisk.DISABLED_OnARamfs");
    if (!run)
        GTEST_SKIP() << "a ramfs of its own needs unshare -m";
    EXPECT_TRUE(run->passed()) << run->output.toStdString();
}

// Runs only inside runWithOwnMounts.
TEST(TagFailureOnDisk, DISABLED_OnARamfs)
{
    if (!test::mountsOwned())
        GTEST_SKIP();
    TempTree tree;
    const std::string disk = tree.folder("ramfs");
    ASSERT_EQ(::mount("ramfs", disk.c_str(), "ramfs", 0, nullptr), 0);
    ASSERT_EQ(::lsetxattr((disk).c_str(), "user.probe", "1", 1, 0), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    EXPECT_EQ(failingWrites(disk), 0);
    ::umount2(disk.c_str(), MNT_DETACH);
}

} // namespace
} // namespace vf
