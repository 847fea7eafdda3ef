/*
 * Drives an InfoEditor's comment box, access menus and lock switch with simulated input, then
 * checks both what the widgets show and what the file on disk holds: its extended attributes, mode
 * bits and inode flags. The fixture puts the editor's contents in a shown window over a temporary
 * tree. A test shows an item, waits for it to load, acts, and polls for the outcome, because saves
 * and permission changes finish later. Cases that depend on the host's abilities are skipped where
 * those are lacking. Two cases need another identity or fewer capabilities, so a parent test
 * prepares a file and runs them in a child process.
 */
#include "Desktop/GuardedOpener.h"
#include "Files/FileInfoEditing.h"
#include "Inspector/InfoEditor.h"
#include "Inspector/InfoEditorPermissions.h"
#include "Inspector/InspectorRows.h"
#include "Platform/AlertWindow.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/SystemMimeTypes.h"
#include "TestSupport/TempTree.h"
#include "Views/WheelFocus.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QComboBox>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {
namespace {

using FileInfoEditing::Access;
using FileInfoEditing::Who;

// A window that keeps the alerts shown on it and answers them when the test says.
class RecordingAlerts final : public AlertWindow {
public:
    bool isVisible() const override { return true; }
    // A sheet counts as open from showSheet until answer empties the stored response.
    bool hasSheet() const override { return bool(pending); }
    void showSheet(Alert alert, Response response) override
    {
        shown.push_back(std::move(alert));
        pending = std::move(response);
    }
    // Only records the alert: there is no response to keep, so answer has nothing to call
    // afterwards.
    void runModal(Alert alert) override { shown.push_back(std::move(alert)); }
    // Call only while a sheet is pending. The index is that of the alert's buttons, so for the
    // folder question 0 removes access and 1 cancels. The response is moved out before it runs, so
    // hasSheet is already false inside it, and a new sheet shown from there keeps its own
    // response.
    void answer(int button) { std::exchange(pending, {})(button); }

    std::vector<Alert> shown;
    Response pending;
};

// Reads the attribute of the path itself, without following a symbolic link. Every failure gives
// nullopt, a missing attribute included, while an attribute stored with no bytes gives an empty
// string, so the tests can tell "removed" from "emptied".
std::optional<std::string> attribute(const std::string& path, const char* name)
{
    // Linux limits an attribute value to 64 KiB, so this buffer takes any value in one call, with
    // no need to ask for the size first.
    char buffer[70000];
    const ssize_t size = ::lgetxattr(path.c_str(), name, buffer, sizeof buffer);
    if (size < 0)
        return std::nullopt;
    // The length is passed on because an attribute value carries no terminating zero.
    return std::string(buffer, std::size_t(size));
}

// Finds out by writing, since support depends on the file system under the temporary tree. The
// probe is removed again so that the tests start with only the attributes they set.
bool userAttributesWork(const std::string& path)
{
    if (::lsetxattr(path.c_str(), "user.vf-probe", "1", 1, 0) != 0)
        return false;
    ::lremovexattr(path.c_str(), "user.vf-probe");
    return true;
}

// Keeps the set-user-ID, set-group-ID and sticky bits along with the nine permission bits and
// drops the file type: 0100644 becomes 0644, and 0102755 becomes 02755.
mode_t modeOf(const std::string& path)
{
    // Zeroed first, so a path that cannot be read gives mode 0 and not stray stack contents.
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Gives the exit code, or -1 when the program could not be started, crashed or ran past 30
// seconds. A caller comparing with 0 therefore treats a tool that isn't installed like one that
// failed.
int run(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30'000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Sets or clears one inode flag and leaves the others as they were. False means the file could not
// be opened, its file system has no such flags, or the process lacks the capability to change this
// one; callers use that to skip.
bool setImmutable(const std::string& path, bool on)
{
    // Reading is enough for these ioctls, and an immutable file could not be opened for writing
    // anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    // Skipped when the flags could not be read; otherwise a value built from the initial 0 would
    // wipe the file's other flags.
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// The editor's three contents in a shown window, over a temporary tree.
class InfoEditorTest : public ::testing::Test {
protected:
    InfoEditorTest()
    {
        // The editor asks for its window through this callback, so its questions reach the
        // recorder and no real dialog waits for a click.
        editor->alertWindow = [this] { return alerts; };
        auto* layout = new QVBoxLayout(&host);
        for (QWidget* content : {editor->commentsContent(), editor->openWithContent(), editor->permissionsContent()})
            layout->addWidget(content);
        host.resize(300, 700);
        host.show();
        // The visibility and focus checks in the tests need a window that is really on screen, and
        // activating it lets the comment box take the keyboard.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        host.activateWindow();
    }
    // The editor goes first, while the host window that holds its contents and the recorder its
    // callback returns are both still alive.
    ~InfoEditorTest() override { editor.reset(); }

    // Returns once the item has loaded, so a test can read the widgets straight away. A failed
    // ASSERT_ in here ends only this helper; the calling test is marked failed but runs on.
    void showItem(const std::string& path)
    {
        const std::optional<FileEntry> entry = FileEntry::fromURL(URL::fileURL(path));
        ASSERT_TRUE(entry);
        editor->show(*entry);
        ASSERT_TRUE(test::waitUntil([&] { return editor->isLoaded(); }));
    }
    // Appends to what the box holds: with "before" shown, typing " and after" leaves "before and
    // after". No Return is sent, so the text is still an unfinished edit afterwards.
    void type(const QString& text)
    {
        editor->comments()->setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return editor->comments()->hasFocus(); }));
        // Control+End puts the caret behind the existing text, wherever it stood when the focus
        // arrived.
        QTest::keyClick(editor->comments(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor->comments(), text);
    }
    // An empty list also stands for a missing menu, so a check that a title is absent would pass
    // without one.
    QStringList titles(Who who) const
    {
        QStringList out;
        if (QComboBox* menu = editor->permissions().accessMenu(who))
            for (int i = 0; i < menu->count(); ++i)
                out << menu->itemText(i);
        return out;
    }
    // Picks an access as a user would in the pop-up.
    void choose(Who who, Access access)
    {
        QComboBox* menu = editor->permissions().accessMenu(who);
        ASSERT_NE(menu, nullptr);
        // Looked up by the access stored with each entry and not by its title. An access the menu
        // doesn't offer gives -1, which the next check turns into a failure.
        const int index = menu->findData(int(access));
        ASSERT_GE(index, 0);
        menu->setCurrentIndex(index);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
        // signal is sent by hand.
        Q_EMIT menu->activated(index);
    }
    // Says only that no change is under way, not that one succeeded. The waits therefore join it
    // with the mode, message or menu value they expect.
    bool settled() const { return !editor->isChanging(); }
    // A hidden label counts as no message, so text left in it from earlier is not mistaken for a
    // new one.
    QString permissionsMessage() const
    {
        return editor->permissions().message()->isVisible() ? editor->permissions().message()->text() : QString();
    }

    // The program's rule for the wheel over controls.
    WheelFocus wheelRule;
    test::TempTree tree;
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    QWidget host;
    std::unique_ptr<InfoEditor> editor = std::make_unique<InfoEditor>();
};

// Comments ---------------------------------------------------------------------------------

TEST_F(InfoEditorTest, ACommentTypedIsWrittenAtOnceWhenAnotherItemIsShown)
{
    const std::string a = tree.file("a.txt", "a");
    const std::string b = tree.file("b.txt", "b");
    if (!userAttributesWork(a))
        GTEST_SKIP() << "no user attributes on " << tree.root();
    ::lsetxattr(b.c_str(), FileInfoEditing::commentAttribute, "kept", 4, 0);
    showItem(a);
    type(QStringLiteral("first words"));
    // Neither Return nor the delay has ended the edit on the first item; showing the second one
    // has to. The pending words must go to the item they were typed for.
    showItem(b);
    EXPECT_EQ(editor->comments()->toPlainText(), QStringLiteral("kept"));
    ASSERT_TRUE(test::waitUntil([&] { return attribute(a, FileInfoEditing::commentAttribute) == "first words"; }));
    // Guards against the pending text being written to the item now shown.
    EXPECT_EQ(attribute(b, FileInfoEditing::commentAttribute), "kept");
}

// "Saved" is a note, not a failure: it is drawn in a grey, not in a shade of the error colour the
// same label uses for failures.
TEST_F(InfoEditorTest, SavedIsShownInTheSecondaryColourNotTheErrorTint)
{
    const std::string a = tree.file("a.txt", "a");
    if (!userAttributesWork(a))
        GTEST_SKIP() << "no user attributes on " << tree.root();
    showItem(a);
    type(QStringLiteral("first"));
    ASSERT_TRUE(test::waitUntil([&] { return editor->commentsMessage()->isVisible(); }));
    // An ASSERT_, because the colour below says nothing unless the label is showing the note and
    // not a failure.
    ASSERT_EQ(editor->commentsMessage()->text(), QStringLiteral("Saved"));
    const QColor shown = editor->commentsMessage()->palette().color(QPalette::WindowText);
    // HSL saturation runs from 0 to 255 and is 0 for a pure grey. The limit of 40 leaves room for
    // a slightly tinted theme grey but not for a vivid error colour.
    EXPECT_LT(shown.hslSaturation(), 40) << shown.name(QColor::HexArgb).toStdString();
}

TEST_F(InfoEditorTest, EscapeRestoresTheCommentAndTheDebouncedSaveShowsSaved)
{
    const std::string a = tree.file("a.txt", "a");
    if (!userAttributesWork(a))
        GTEST_SKIP() << "no user attributes on " << tree.root();
    ::lsetxattr(a.c_str(), FileInfoEditing::commentAttribute, "before", 6, 0);
    showItem(a);
    type(QStringLiteral(" and after"));
    // No Return was typed, so this wait is met by the save that follows a pause in typing.
    ASSERT_TRUE(test::waitUntil([&] { return attribute(a, FileInfoEditing::commentAttribute) == "before and after"; }));
    ASSERT_TRUE(test::waitUntil([&] { return editor->commentsMessage()->isVisible(); }));
    EXPECT_EQ(editor->commentsMessage()->text(), QStringLiteral("Saved"));
    // The note has to go away by itself, with no further input.
    ASSERT_TRUE(test::waitUntil([&] { return !editor->commentsMessage()->isVisible(); }));
    // The longer text is already on disk by now. Escape still goes back to the comment the item
    // had when it was shown, and that has to be written out again.
    QTest::keyClick(editor->comments(), Qt::Key_Escape);
    EXPECT_EQ(editor->comments()->toPlainText(), QStringLiteral("before"));
    ASSERT_TRUE(test::waitUntil([&] { return attribute(a, FileInfoEditing::commentAttribute) == "before"; }));
}

TEST_F(InfoEditorTest, SpacesOnlyOnAnItemWithoutACommentWriteNothing)
{
    const std::string a = tree.file("a.txt", "a");
    if (!userAttributesWork(a))
        GTEST_SKIP() << "no user attributes on " << tree.root();
    showItem(a);
    type(QStringLiteral("   "));
    // Return asks for the save at once, without the pause.
    QTest::keyClick(editor->comments(), Qt::Key_Return);
    // The field shows what is stored once the save and the read after it are done.
    ASSERT_TRUE(test::waitUntil([&] { return editor->comments()->toPlainText().isEmpty(); }));
    // Waits beyond the typing delay too, so that a timer still running from the typed spaces would
    // have fired before the attribute is checked.
    ASSERT_TRUE(test::waitPastTimers(std::chrono::milliseconds(InfoEditor::commentSaveDelayMilliseconds)));
    // Not merely empty: no attribute may have been created at all.
    EXPECT_EQ(attribute(a, FileInfoEditing::commentAttribute), std::nullopt);
    EXPECT_FALSE(editor->commentsMessage()->isVisible());
}

TEST_F(InfoEditorTest, ClearingACommentAlsoRemovesTheOtherPlatformsComment)
{
    const std::string a = tree.file("a.txt", "a");
    if (!userAttributesWork(a))
        GTEST_SKIP() << "no user attributes on " << tree.root();
    ::lsetxattr(a.c_str(), FileInfoEditing::commentAttribute, "new", 3, 0);
    ::lsetxattr(a.c_str(), FileInfoEditing::finderCommentAttribute, "old", 3, 0);
    showItem(a);
    // Both attributes are set, and the editor's own one wins over the other platform's.
    ASSERT_EQ(editor->comments()->toPlainText(), QStringLiteral("new"));
    editor->comments()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return editor->comments()->hasFocus(); }));
    QTest::keyClick(editor->comments(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor->comments(), Qt::Key_Delete);
    QTest::keyClick(editor->comments(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !attribute(a, FileInfoEditing::commentAttribute); }));
    // Checked without another wait, so this attribute must be gone no later than the editor's own.
    // If it stayed behind, "old" could come back as the item's comment.
    EXPECT_EQ(attribute(a, FileInfoEditing::finderCommentAttribute), std::nullopt);
    // Showing another item in between makes the editor read the first one afresh, so the empty box
    // reflects the disk and not the text just deleted.
    showItem(tree.file("b.txt"));
    showItem(a);
    EXPECT_EQ(editor->comments()->toPlainText(), QString());
}

TEST_F(InfoEditorTest, ACommentTooLongForTheDiskSaysSo)
{
    const std::string a = tree.file("a.txt", "a");
    if (!userAttributesWork(a))
        GTEST_SKIP() << "no user attributes on " << tree.root();
    // This character takes two bytes in UTF-8, so 2500 of them make 5000 bytes: the limit is met
    // by bytes, not by characters.
    const QString cyrillic = QString(2500, QChar(0x0416));
    const QByteArray bytes = cyrillic.toUtf8();
    // Tries the very same bytes first. Where the file system accepts them the expected failure
    // cannot happen, so the test is skipped.
    if (::lsetxattr(a.c_str(), "user.vf-probe", bytes.constData(), std::size_t(bytes.size()), 0) == 0) {
        ::lremovexattr(a.c_str(), "user.vf-probe");
        GTEST_SKIP() << "this file system keeps 5 KB attributes";
    }
    showItem(a);
    editor->comments()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return editor->comments()->hasFocus(); }));
    // Inserted in one step; sending 2500 separate key events would gain nothing here.
    editor->comments()->insertPlainText(cyrillic);
    QTest::keyClick(editor->comments(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return editor->commentsMessage()->isVisible(); }));
    EXPECT_EQ(editor->commentsMessage()->text(),
              QStringLiteral("Couldn’t change that: The comment is too long to store on this disk."));
}

// Sharing & Permissions ---------------------------------------------------------------------

TEST_F(InfoEditorTest, WriteOnlyIsOfferedForFoldersAndForFilesThatAreWriteOnly)
{
    // One item to create, the mode it gets, and whether the owner's menu should offer write only.
    struct Case {
        const char* name;
        bool folder;
        mode_t mode;
        bool offersWriteOnly;
    };
    // In 0244 the owner's digit is 2, write without read. The menu must offer that entry for a
    // file too, or it could not show the access the file really has. A file with 0644 doesn't get
    // the entry, and a folder gets it whatever its mode, as with 0755 here.
    for (const Case& item : {Case {"folder", true, 0755, true}, Case {"plain.txt", false, 0644, false},
                             Case {"dropped.txt", false, 0244, true}}) {
        const std::string path = item.folder ? tree.folder(item.name) : tree.file(item.name, "x");
        ::chmod(path.c_str(), item.mode);
        showItem(path);
        EXPECT_EQ(titles(Who::owner).contains(QStringLiteral("Write Only (Drop Box)")), item.offersWriteOnly) << item.name;
        EXPECT_EQ(editor->permissions().accessMenu(Who::owner)->currentData().toInt(),
                  int(FileInfoEditing::access(std::uint16_t(item.mode), Who::owner))) << item.name;
    }
}

// The inspector scrolls under the pointer: a wheel passing over a pop-up scrolls on and changes
// no one's access.
TEST_F(InfoEditorTest, TheWheelOverAnAccessMenuChangesNothing)
{
    const std::string path = tree.folder("shared");
    ::chmod(path.c_str(), 0755);
    showItem(path);
    for (const Who who : FileInfoEditing::allWho) {
        QComboBox* menu = editor->permissions().accessMenu(who);
        ASSERT_NE(menu, nullptr);
        const int before = menu->currentIndex();
        // A wheel notch is 120 units, so these are one notch down, one up and three down. Trying
        // both directions matters because a menu resting on its first or last entry could not move
        // one way in any case.
        for (const int delta : {-120, 120, -360}) {
            const QPointF at = QRectF(menu->rect()).center();
            QWheelEvent wheel(at, menu->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            // Delivered directly and at once, so the acceptance and the menu's index can be
            // checked without waiting.
            QCoreApplication::sendEvent(menu, &wheel);
            EXPECT_FALSE(wheel.isAccepted()) << "the wheel is left to the scrolling column";
        }
        EXPECT_EQ(menu->currentIndex(), before);
    }
    struct stat status {};
    // The disk is checked as well, since a menu that moved and came back could still have changed
    // the mode.
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

TEST_F(InfoEditorTest, TheOwnersRowNamesThemAndOthersItemsCannotBeChanged)
{
    const std::string own = tree.file("own.txt", "x");
    const std::string other = tree.file("other.txt", "x");
    // Giving a file away takes root, so the later checks run as root and still expect another
    // user's item to be locked against changes.
    if (::geteuid() != 0 || ::chown(other.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    showItem(own);
    const FileInfoEditing::Names names = FileInfoEditing::names(::getuid(), ::getgid());
    ASSERT_FALSE(editor->permissions().rows()->shown().empty());
    // The owner is the second row. The check above proves only that there are rows; at() throws if
    // this one is missing.
    EXPECT_EQ(editor->permissions().rows()->shown().at(1).first, names.owner + QStringLiteral(" (Me)"));
    EXPECT_TRUE(editor->permissions().accessMenu(Who::owner)->isEnabled());
    showItem(other);
    EXPECT_EQ(editor->permissions().rows()->shown().at(1).first, FileInfoEditing::names(65534, 65534).owner);
    for (const Who who : FileInfoEditing::allWho)
        EXPECT_FALSE(editor->permissions().accessMenu(who)->isEnabled());
    // The lock switch follows the same ownership rule as the menus.
    EXPECT_FALSE(editor->permissions().locked()->isEnabled());
}

TEST_F(InfoEditorTest, TakingAwayOwnAccessToAFolderAsksFirst)
{
    const std::string folder = tree.folder("box");
    ::chmod(folder.c_str(), 0755);
    showItem(folder);
    choose(Who::owner, Access::none);
    // No wait here: the question has to be up by the time the choice returns, before anything is
    // changed.
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown.back().message, QStringLiteral("Remove your own access to “box”?"));
    EXPECT_EQ(alerts->shown.back().buttons, (QStringList {QStringLiteral("Remove Access"), QStringLiteral("Cancel")}));
    // Cancel. The menu already shows the refused choice, so it must return to read and write while
    // the folder keeps 0755.
    alerts->answer(1);
    ASSERT_TRUE(test::waitUntil([&] { return settled() && editor->permissions().accessMenu(Who::owner)->currentData().toInt() == int(Access::readWrite); }));
    EXPECT_EQ(modeOf(folder), 0755u);

    // Write only also asks, because it takes away the owner's own reading.
    choose(Who::owner, Access::writeOnly);
    ASSERT_EQ(alerts->shown.size(), 2u);
    alerts->answer(0);
    // The owner's 7 becomes 3: read is dropped, while write and search stay so that items can
    // still be put into the folder.
    ASSERT_TRUE(test::waitUntil([&] { return settled() && modeOf(folder) == 0355u; }));
    EXPECT_EQ(editor->permissions().accessMenu(Who::owner)->currentData().toInt(), int(Access::writeOnly));
    // Others' access and a file's are changed without asking.
    choose(Who::everyone, Access::none);
    // The last digit goes from 5 to 0, search included, and the owner's 3 and the group's 5 are
    // untouched: 0355 becomes 0350.
    ASSERT_TRUE(test::waitUntil([&] { return settled() && modeOf(folder) == 0350u; }));
    const std::string file = tree.file("f.txt", "x");
    ::chmod(file.c_str(), 0644);
    showItem(file);
    choose(Who::owner, Access::none);
    ASSERT_TRUE(test::waitUntil([&] { return settled() && modeOf(file) == 0044u; }));
    // Still the two questions about the folder; neither later change added one.
    EXPECT_EQ(alerts->shown.size(), 2u);
    ::chmod(folder.c_str(), 0755);
}

TEST_F(InfoEditorTest, AnAccessControlListIsNotedUnderTheRows)
{
    const std::string file = tree.file("shared.txt", "x");
    ::chmod(file.c_str(), 0640);
    showItem(file);
    // Asks whether the note would show within the host, the state that the editor itself controls.
    EXPECT_FALSE(editor->permissions().accessNote()->isVisibleTo(&host));
    // Adding a named user makes setfacl recompute the list's mask as the union of the group-class
    // entries: read from 0640 joined with nobody's read and write gives read and write. Linux
    // reports that mask in the mode's group bits, so the mode then reads 0660.
    if (run(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:nobody:rw"), QString::fromStdString(file)}) != 0)
        GTEST_SKIP() << "setfacl could not add an entry on " << tree.root();
    // The list was added after the file was shown, so another item is shown in between to have the
    // file read again.
    showItem(tree.file("other.txt"));
    showItem(file);
    EXPECT_TRUE(editor->permissions().accessNote()->isVisibleTo(&host));
    EXPECT_EQ(editor->permissions().accessNote()->text(),
              QStringLiteral("Extra access rules (ACL) also apply; the group row shows their limit."));
    // The group row shows the rules' limit: read and write for the named user.
    EXPECT_EQ(editor->permissions().accessMenu(Who::group)->currentData().toInt(), int(Access::readWrite));
}

TEST_F(InfoEditorTest, AnItemSwappedAfterItWasShownIsLeftAloneAndTheRefusalShown)
{
    const std::string shown = tree.file("shown.txt", "x");
    const std::string other = tree.file("other.txt", "y");
    ::chmod(shown.c_str(), 0644);
    ::chmod(other.c_str(), 0644);
    showItem(shown);
    // Exchanges the two names in one step. Both paths still exist, but the shown path now leads to
    // a different file, which only a check of the file's identity can notice, not one of the path.
    ASSERT_EQ(::renameat2(AT_FDCWD, shown.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);
    choose(Who::everyone, Access::none);
    ASSERT_TRUE(test::waitUntil([&] { return settled() && !permissionsMessage().isEmpty(); }));
    EXPECT_EQ(permissionsMessage(), QStringLiteral("Couldn’t change that: ") + PosixError(ESTALE).message());
    // Both files must keep 0644: the one now at the shown path and the one that was moved away.
    EXPECT_EQ(modeOf(shown), 0644u);
    EXPECT_EQ(modeOf(other), 0644u);
}

TEST_F(InfoEditorTest, LockedShowsTheImmutableFlagAndCanBeChangedWithTheCapability)
{
    const std::string file = tree.file("kept.txt", "x");
    if (!setImmutable(file, true))
        GTEST_SKIP() << "the immutable flag cannot be set here (capability or file system)";
    showItem(file);
    // The states are copied before the click changes them and are checked only at the end, after
    // the flag has been cleared.
    const bool locked = editor->permissions().locked()->isChecked();
    const bool commentsEnabled = editor->comments()->isEnabled();
    const bool switchEnabled = editor->permissions().locked()->isEnabled();
    const bool accessEnabled = editor->permissions().accessMenu(Who::owner)->isEnabled();
    // Unlocked from the switch, as the capability allows.
    editor->permissions().locked()->click();
    // Stored and not asserted, so that a timeout here cannot return from the test before the
    // clean-up on the next line.
    const bool cleared = test::waitUntil([&] { return settled() && !editor->permissions().locked()->isChecked(); });
    // Clears the flag even if the click did not, because an immutable file cannot be deleted and
    // would stay behind with its tree.
    setImmutable(file, false);
    EXPECT_TRUE(locked);
    EXPECT_FALSE(commentsEnabled);
    EXPECT_FALSE(accessEnabled);
    // The switch stays usable while the lock disables the comments and the access menus; otherwise
    // a locked item could not be unlocked here.
    EXPECT_TRUE(switchEnabled);
    EXPECT_TRUE(InfoEditor::canChangeLocked());
    EXPECT_TRUE(cleared);
}

// Runs one of the DISABLED_ cases below in a child process: as nobody, or as root without the
// capability to lock files.
constexpr char fixtureVariable[] = "VF_INFO_EDITOR_FIXTURE";

class InfoEditorChildTest : public ::testing::Test {
protected:
    // The launcher's own options come first, followed by this test binary and its flags, so the
    // launcher drops the privileges and then starts the binary. Returns everything the child
    // printed, which the caller searches for the result.
    QString runChild(const QString& program, QStringList arguments, const std::string& test)
    {
        // A DISABLED_ case is left out of ordinary runs, so the child needs the flag that admits
        // it as well as a filter naming that one case.
        arguments << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_also_run_disabled_tests")
                  << QStringLiteral("--gtest_filter=InfoEditorTest.DISABLED_") + QString::fromStdString(test);
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child's fixture makes a temporary tree of its own, so the path of the prepared one
        // has to be handed over.
        env.insert(QLatin1String(fixtureVariable), QString::fromStdString(tree.root()));
        child.setProcessEnvironment(env);
        child.start(program, arguments);
        // An EXPECT_, since ASSERT_ cannot be used in a function that returns a value; after a
        // timeout the output so far is still returned.
        EXPECT_TRUE(child.waitForFinished(60'000));
        return QString::fromLocal8Bit(child.readAll());
    }

    test::TempTree tree;
};

TEST_F(InfoEditorChildTest, ADroppedSetGroupIDBitIsReported)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the case as nobody";
    ::chmod(tree.root().c_str(), 0755);
    const std::string file = tree.file("shared.txt", "x");
    // Owned by nobody, in a group nobody is not in.
    ASSERT_EQ(::chown(file.c_str(), 65534, 0), 0);
    // Must follow the chown: changing the owner of an executable file clears its set-group-ID bit
    // on Linux, even for root.
    ASSERT_EQ(::chmod(file.c_str(), 02755), 0);
    // Clearing the supplementary groups matters. A process still in the file's group 0 would be
    // allowed to keep the bit, and nothing would be dropped.
    const QString output = runChild(QStringLiteral("setpriv"),
                                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                     QStringLiteral("--clear-groups")},
                                    "ASetGroupIDBitDroppedByTheSystemIsReported");
    // The count is part of the check, because a filter that matches no test also ends in success,
    // with "0 tests".
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST_F(InfoEditorTest, DISABLED_ASetGroupIDBitDroppedByTheSystemIsReported)
{
    const std::string file = qEnvironmentVariable(fixtureVariable).toStdString() + "/shared.txt";
    // Makes sure the launcher really changed the user; as root the system would not drop the bit.
    ASSERT_EQ(::geteuid(), 65534u);
    showItem(file);
    EXPECT_TRUE(editor->permissions().accessMenu(Who::everyone)->isEnabled());
    // Asks for 02750 from 02755. Linux clears set-group-ID when the caller is neither in the
    // file's group nor privileged, yet the call itself succeeds, so the loss shows only when the
    // mode is read back: 0750.
    choose(Who::everyone, Access::none);
    ASSERT_TRUE(test::waitUntil([&] { return settled() && !permissionsMessage().isEmpty(); }));
    EXPECT_EQ(permissionsMessage(), QStringLiteral("Couldn’t change that: the disk didn’t keep the new permissions."));
    // The system took the new bits and dropped set-group-ID, which the card now shows.
    EXPECT_EQ(modeOf(file), 0750u);
    EXPECT_EQ(editor->permissions().accessMenu(Who::everyone)->currentData().toInt(), int(Access::none));
}

TEST_F(InfoEditorChildTest, WithoutTheCapabilityLockedIsShownButCannotBeChanged)
{
    // Printing the capabilities serves as a harmless test that capsh is installed and runs.
    if (::geteuid() != 0 || run(QStringLiteral("capsh"), {QStringLiteral("--print")}) != 0)
        GTEST_SKIP() << "needs root and capsh (libcap2-bin)";
    const std::string file = tree.file("kept.txt", "x");
    if (!setImmutable(file, true))
        GTEST_SKIP() << "the immutable flag cannot be set here";
    // What capsh starts is a shell. With -c the first argument after the command becomes $0, here
    // the test binary, and the rest become $@, so exec replaces the shell with the binary and its
    // flags.
    const QString command = QStringLiteral("exec \"$0\" \"$@\"");
    const QString output = runChild(QStringLiteral("capsh"),
                                    {QStringLiteral("--drop=cap_linux_immutable"), QStringLiteral("--"),
                                     QStringLiteral("-c"), command},
                                    "LockedCannotBeChangedWithoutTheCapability");
    // The capability was dropped only in the child, so this process can still clear the flag, and
    // must do so before the tree is deleted.
    setImmutable(file, false);
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST_F(InfoEditorTest, DISABLED_LockedCannotBeChangedWithoutTheCapability)
{
    const std::string file = qEnvironmentVariable(fixtureVariable).toStdString() + "/kept.txt";
    // Confirms that the capability is really gone before the switch is judged by it.
    ASSERT_FALSE(InfoEditor::canChangeLocked());
    showItem(file);
    // The lock is still reported truthfully; only changing it is ruled out.
    EXPECT_TRUE(editor->permissions().locked()->isChecked());
    EXPECT_FALSE(editor->permissions().locked()->isEnabled());
    EXPECT_EQ(editor->permissions().locked()->toolTip(), QStringLiteral("Only an administrator can lock or unlock items on Linux."));
}

} // namespace
} // namespace vf
