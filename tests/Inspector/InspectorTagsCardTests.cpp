/*
 * Checks the tags card against real extended attributes in a temporary folder: typing into its
 * field, which items let it show, and changes made elsewhere. Tests drive it by selecting files in
 * the inspector or by changing tags through the store. Writes and refreshes can finish after the
 * call that causes them, so results are polled for, and written tags are read back from the files
 * themselves.
 */
#include "Copies/CopyProviders.h"
#include "Inspector/FlippedView.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorTagsCard.h"
#include "Inspector/InspectorViewController.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Tags/TagStore.h"
#include "TestSupport/FakeCopyProvider.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "Views/TagField.h"

#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/xattr.h>

namespace vf {
namespace {

class InspectorTagsCardTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Some file systems refuse user attributes, and without them no tag could be stored.
        // Skipping in SetUp keeps the test body from running.
        if (::lsetxattr(tree.file("probe", "").c_str(), "user.vellfiles.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
        inspector.setDefaults(*defaults);
        inspector.setCopies(copies, nullptr);
        inspector.setTags(store, *defaults, [this] { return &undo; }, [] { return std::shared_ptr<AlertWindow>(); });
        inspector.resize(260, 700);
        inspector.QWidget::show();
        // Typed keys need a focused field in a window that is up; a failed assertion here also
        // keeps the body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
        inspector.activateWindow();
    }

    FileEntry entry(const std::string& path) const { return *FileEntry::fromURL(URL::fileURL(path)); }
    static QStringList namesOn(const std::string& path)
    {
        QStringList names;
        for (const FinderTag& tag : TagStore::read(path, FinderTag::systemLabels()))
            names << tag.name;
        return names;
    }
    static QByteArray mirrorOf(const std::string& path)
    {
        // An attribute has no terminating zero, so the returned length sets the size. A missing
        // attribute and one larger than the buffer both give -1, and so an empty array.
        char buffer[4096];
        const ssize_t size = ::lgetxattr(path.c_str(), TagStore::mirrorAttribute, buffer, sizeof buffer);
        return size < 0 ? QByteArray() : QByteArray(buffer, qsizetype(size));
    }
    void show(const std::vector<FileEntry>& entries) { inspector.show(entries, std::nullopt, {}, {}); }
    TagField& field() const { return *inspector.tagsCard()->field(); }
    bool cardShown() const { return inspector.tagsCard()->card()->isVisibleTo(&inspector); }

    // Members are built in this order and destroyed in reverse: the defaults and copies need paths
    // in the tree, the store needs prefs and center, and the inspector comes last because SetUp
    // hands it the store and the undo manager.
    test::TempTree tree;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(QString::fromStdString(tree.path("defaults")));
    Prefs prefs {defaults, QStringLiteral("vf.inspector.tags.tests")};
    NotificationCenter center;
    CopyProviders copies {{std::make_shared<test::FakeCopyProvider>(tree.folder("server"))},
                          std::make_shared<ContainerCopyStore>()};
    // The store gets no copy providers; only the inspector is told of the server folder, so hiding
    // the card for its items is the inspector's doing.
    TagStore store {prefs, CopyProviders(), center};
    UndoManager undo;
    InspectorViewController inspector {nullptr, [](std::function<void()>) {}};
};

TEST_F(InspectorTagsCardTests, ATagTypedThenLeftForOtherFilesIsWrittenToTheFilesShownBefore)
{
    const std::string a = tree.file("a.txt", "a");
    const std::string b = tree.file("b.txt", "b");
    const std::string c = tree.file("c.txt", "c");
    show({entry(a), entry(b)});
    ASSERT_TRUE(cardShown());
    // The field wraps within the column instead of widening it past the inspector.
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(inspector.column()->width(), inspector.scrollView()->viewport()->width());
    field().setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return field().isEditing(); }));
    QTest::keyClicks(&field(), "Urgent");
    // The window showing the same files again leaves the typing alone.
    show({entry(a), entry(b)});
    EXPECT_TRUE(field().isEditing());
    EXPECT_EQ(field().tokens(true), QStringList {"Urgent"});
    EXPECT_EQ(field().pendingWrites(), 0);
    // Return was not pressed: changing the selection ends the editing and commits the word to a
    // and b, the files it was typed for, and not to c.
    show({entry(c)});
    EXPECT_FALSE(field().isEditing());
    ASSERT_TRUE(test::waitUntil([&] { return field().pendingWrites() == 0 && namesOn(b).contains("Urgent"); }));
    EXPECT_EQ(namesOn(a), QStringList {"Urgent"});
    EXPECT_EQ(mirrorOf(a), QByteArray("Urgent"));
    EXPECT_TRUE(namesOn(c).isEmpty());
    EXPECT_EQ(field().urls, std::vector<URL> {URL::fileURL(c)});
    EXPECT_TRUE(field().shown().isEmpty());
    // One undo step takes the tag off both again.
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_TRUE(test::waitUntil([&] { return namesOn(a).isEmpty() && namesOn(b).isEmpty(); }));
}

TEST_F(InspectorTagsCardTests, ItemsThatCannotCarryTagsHideTheCard)
{
    const FileEntry file = entry(tree.file("a.txt", "a"));
    const FileEntry folder = entry(tree.folder("folder"));
    const std::string volume = tree.folder("volume");
    // The link case also holds a file that can carry tags, so a single unfit item is enough to
    // hide the card.
    const struct Case {
        const char* name;
        std::vector<FileEntry> items;
        bool shown;
    } cases[] = {
        {"a file and a folder", {file, folder}, true},
        {"nothing", {}, false},
        {"a link", {file, entry(tree.symlink("link", "a.txt"))}, false},
        {"a volume", {FileEntry(URL::fileURL(volume, true), "volume", true, false, false, false, true, std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Volume"), std::nullopt,
                                std::nullopt)},
         false},
        {"an item of a server copy", {entry(tree.file("server/remote.txt", "r"))}, false},
        {"a named pipe", {entry(tree.fifo("pipe"))}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.items);
        EXPECT_EQ(cardShown(), c.shown);
    }
}

TEST_F(InspectorTagsCardTests, ATagsChangeFromElsewhereShowsInTheField)
{
    const std::string a = tree.file("a.txt", "a");
    const std::string b = tree.file("b.txt", "b");
    show({entry(a)});
    // Lets the store finish what it has under way, so an empty field means that a has no tags, not
    // that they are still being read.
    test::runTask(store.settled());
    ASSERT_TRUE(field().shown().isEmpty());
    FinderTag red;
    for (const FinderTag& tag : FinderTag::standard())
        if (tag.name == QStringLiteral("Red"))
            red = tag;
    // The toggle goes through the store, not the field, and takes in b as well, which is not
    // shown; the field must follow from the change to a.
    test::runTask(store.toggle(red, {URL::fileURL(a), URL::fileURL(b)}, nullptr));
    EXPECT_TRUE(test::waitUntil([&] { return field().shown() == QStringList {"Red"}; }));
}

} // namespace
} // namespace vf
