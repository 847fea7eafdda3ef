/*
 * Runs the "Open with" part of InfoEditor in a private desktop: temporary XDG folders with two
 * applications, a default list and a text file. A choice in the menu is stored as an extended
 * attribute on the file, while Change All asks through an alert and then writes mimeapps.list. The
 * tests read the result back from the file or list itself, from the editor, and in places from the
 * program's opener or the system's own tools. Changes finish later than the click that starts
 * them, so the tests wait on isChanging() before they look.
 */
#include "Desktop/GuardedOpener.h"
#include "Files/FileInfoEditing.h"
#include "Inspector/InfoEditor.h"
#include "Inspector/InfoEditorOpenWith.h"
#include "Platform/AlertWindow.h"
#include "Platform/MimeApplications.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/SystemMimeTypes.h"
#include "TestSupport/TempTree.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace vf {
namespace {

// Answers a sheet inside showSheet() itself, so the question is settled by the time the click that
// raised it returns. `answer` is the button's index: 0 is Change All, 1 is Cancel.
class AnsweringAlerts final : public AlertWindow {
public:
    bool isVisible() const override { return true; }
    bool hasSheet() const override { return false; }
    void showSheet(Alert alert, Response response) override
    {
        shown.push_back(std::move(alert));
        response(answer);
    }
    void runModal(Alert alert) override { shown.push_back(std::move(alert)); }

    std::vector<Alert> shown;
    int answer = 0;
};

// Empty when the program cannot be started, takes longer than 30 seconds or exits with an error.
// Callers read empty as "this tool is not available".
QString output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30'000) || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// Two applications for plain text in temporary XDG folders, Alpha the default; each records the
// file it was started with.
class InfoEditorOpenWithTest : public ::testing::Test {
protected:
    // The applications come from the test's folders, while the MIME data added to XDG_DATA_DIRS
    // lets file types still be recognised. XDG_CURRENT_DESKTOP is unset so that no list belonging
    // to one desktop takes part unless a test asks for it.
    InfoEditorOpenWithTest()
        : data("XDG_DATA_HOME", tree.path("data"))
        , dirs("XDG_DATA_DIRS", tree.path("system") + ":" + test::lastingSystemMimeData())
        , config("XDG_CONFIG_HOME", tree.path("config"))
        , configDirs("XDG_CONFIG_DIRS", tree.path("etc"))
        , desktop("XDG_CURRENT_DESKTOP", std::nullopt)
    {
        // The script appends its two arguments to a file named `started` beside itself. Each
        // desktop entry passes its own name first and the file second, so a line reads "beta" and
        // then the path. It needs the executable bit to be started at all.
        const std::string recorder = tree.file("bin/record", "#!/bin/sh\necho \"$1 $2\" >> \"$(dirname \"$0\")/started\"\n");
        ::chmod(recorder.c_str(), 0755);
        for (const char* name : {"alpha", "beta"}) {
            // The menu shows the capitalised name, while lists and attributes hold the id: "Beta"
            // against "beta.desktop".
            QString title = QString::fromLatin1(name);
            title[0] = title[0].toUpper();
            tree.file(std::string("data/applications/") + name + ".desktop",
                      "[Desktop Entry]\nType=Application\nName=" + title.toStdString() + "\nExec=" + recorder + " "
                          + name + " %f\nMimeType=text/plain;\n");
        }
        tree.file("config/mimeapps.list", "[Default Applications]\ntext/plain=alpha.desktop\n");
        text = tree.file("docs/notes.txt", "some words\n");
        editor->alertWindow = [this] { return alerts; };
        auto* layout = new QVBoxLayout(&host);
        layout->addWidget(editor->openWithContent());
        // A widget counts as visible when its parents are shown too, so without this message()
        // would find every message hidden.
        host.show();
    }
    // The editor goes first, while the host that holds its controls and the alerts its callback
    // returns still exist.
    ~InfoEditorOpenWithTest() override { editor.reset(); }

    // Reads the entry from disk on each call, so changes made since the last one are seen. A
    // failed ASSERT in here leaves this helper but not the test that called it.
    void showItem(const std::string& path)
    {
        const std::optional<FileEntry> entry = FileEntry::fromURL(URL::fileURL(path));
        ASSERT_TRUE(entry);
        editor->show(*entry);
        ASSERT_TRUE(test::waitUntil([&] { return editor->isLoaded(); }));
    }
    QStringList titles() const
    {
        QStringList out;
        for (int i = 0; i < editor->openWith().menu()->count(); ++i)
            out << editor->openWith().menu()->itemText(i);
        return out;
    }
    // Opens the pop-up, which reads the full list, and closes it again.
    void loadList()
    {
        editor->openWith().menu()->showPopup();
        ASSERT_TRUE(test::waitUntil([&] { return editor->openWith().isComplete(); }));
        editor->openWith().menu()->hidePopup();
    }
    void choose(const QString& title)
    {
        const int index = editor->openWith().menu()->findText(title);
        ASSERT_GE(index, 0);
        editor->openWith().menu()->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which a combo box keeps for choices made by
        // the user, so the signal is sent by hand.
        Q_EMIT editor->openWith().menu()->activated(index);
    }
    QString message() const
    {
        return editor->openWith().message()->isVisible() ? editor->openWith().message()->text() : QString();
    }
    // Empty when the attribute is missing, and also when its value is longer than the buffer. The
    // value carries no terminating zero, so the returned size sets the length.
    std::optional<std::string> chosenForFile() const
    {
        char buffer[256];
        const ssize_t size = ::lgetxattr(text.c_str(), FileInfoEditing::openWithAttribute, buffer, sizeof buffer);
        return size < 0 ? std::nullopt : std::optional(std::string(buffer, std::size_t(size)));
    }

    // The order matters: the variables take their paths from the tree, and the editor is created
    // after them, with the private environment already in place. Destruction runs the other way
    // round.
    test::TempTree tree;
    test::ScopedVariable data, dirs, config, configDirs, desktop;
    std::string text;
    std::shared_ptr<AnsweringAlerts> alerts = std::make_shared<AnsweringAlerts>();
    QWidget host;
    std::unique_ptr<InfoEditor> editor = std::make_unique<InfoEditor>();
};

TEST_F(InfoEditorOpenWithTest, TheDefaultComesFirstAndTheFullListWhenTheMenuOpens)
{
    showItem(text);
    // Beta handles the type as well, but stays out of the menu until the full list has been read.
    EXPECT_EQ(titles(), QStringList {QStringLiteral("Alpha")});
    EXPECT_FALSE(editor->openWith().isComplete());
    EXPECT_TRUE(editor->openWith().menu()->isEnabled());
    EXPECT_TRUE(editor->openWith().changeAll()->isEnabled());
    loadList();
    EXPECT_EQ(titles(), (QStringList {QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    // Filling in the list must not move the selection.
    EXPECT_EQ(editor->openWith().menu()->currentText(), QStringLiteral("Alpha"));
}

TEST_F(InfoEditorOpenWithTest, AFileNothingOpensShowsNoAppWithBothControlsDisabled)
{
    // Neither the ending nor these control bytes point to a type that Alpha or Beta handles.
    const std::string odd = tree.file("docs/odd.vf-unknown-kind", std::string("\x01\x02\x03", 3));
    showItem(odd);
    EXPECT_EQ(titles(), QStringList {QStringLiteral("No App")});
    EXPECT_FALSE(editor->openWith().menu()->isEnabled());
    EXPECT_FALSE(editor->openWith().changeAll()->isEnabled());
}

TEST_F(InfoEditorOpenWithTest, ChoosingTheCurrentAppWritesNothing)
{
    showItem(text);
    loadList();
    // choose() emits activated() even when the index stays the same, so the editor itself has to
    // notice that nothing changed.
    choose(QStringLiteral("Alpha"));
    EXPECT_FALSE(editor->isChanging());
    EXPECT_EQ(chosenForFile(), std::nullopt);
    EXPECT_EQ(message(), QString());
}

TEST_F(InfoEditorOpenWithTest, AnAppForThisFileIsStoredOnItAndOpensIt)
{
    // Probes with a different attribute name, so chosenForFile() is not affected, and skips where
    // the file system refuses user attributes.
    if (::lsetxattr(text.c_str(), "user.vf-probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "no user attributes on " << tree.root();
    showItem(text);
    loadList();
    choose(QStringLiteral("Beta"));
    ASSERT_TRUE(test::waitUntil([&] { return !editor->isChanging(); }));
    EXPECT_EQ(chosenForFile(), "beta.desktop");
    EXPECT_EQ(message(), QString());
    EXPECT_EQ(editor->openWith().menu()->toolTip(), QStringLiteral("Applies when you open it in VellFiles."));
    // Read back as the file's own default, and used by the program's opener.
    showItem(tree.file("docs/other.txt", "x"));
    // Another file was shown in between, so this is a new load and not the state left over from
    // the choice.
    showItem(text);
    // mimeapps.list still names Alpha; the attribute on the file has to win over it.
    EXPECT_EQ(titles().value(0), QStringLiteral("Beta"));
    const GuardedOpener::Answer answer = test::runTask(GuardedOpener::open(URL::fileURL(text)));
    EXPECT_EQ(answer.outcome, GuardedOpener::Outcome::Opened) << answer.reason.toStdString();
    const QString started = QString::fromStdString(tree.path("bin/started"));
    // The application is a separate process. Waiting for content, not mere existence, matters
    // because the shell creates the file before echo writes to it.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(started).size() > 0; }));
    QFile record(started);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll().trimmed().toStdString(), "beta " + text);
}

TEST_F(InfoEditorOpenWithTest, ChangeAllWritesTheDefaultThroughALinkKeepingItsOtherLines)
{
    // The same key stands in two sections, among comments, a blank line and another type. The
    // text/plain line under [Default Applications] is the one that may change.
    const std::string kept = tree.file("dotfiles/mimeapps.list",
                                       "# my own list\n[Added Associations]\ntext/plain=beta.desktop;\n\n"
                                       "[Default Applications]\n  # the editor\ntext/plain=alpha.desktop\n"
                                       "image/png=alpha.desktop\n");
    ::chmod(kept.c_str(), 0640);
    ::unlink(tree.path("config/mimeapps.list").c_str());
    // The target is relative, so it resolves from config/, where the link lies, not from the
    // working directory.
    ASSERT_EQ(::symlink("../dotfiles/mimeapps.list", tree.path("config/mimeapps.list").c_str()), 0);
    showItem(text);
    loadList();
    // Sets the selection without activated(), so no change for the single file starts and Change
    // All alone acts on what the menu shows.
    editor->openWith().menu()->setCurrentIndex(editor->openWith().menu()->findText(QStringLiteral("Beta")));
    editor->openWith().changeAll()->click();
    // The fake has already answered with button 0, so the change is under way here.
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].message, QStringLiteral("Open every “plain text document” with “Beta”?"));
    EXPECT_EQ(alerts->shown[0].informativeText,
              QStringLiteral("This changes the app the system uses for every document of this kind, in other file managers too."));
    EXPECT_EQ(alerts->shown[0].buttons, (QStringList {QStringLiteral("Change All"), QStringLiteral("Cancel")}));
    ASSERT_TRUE(test::waitUntil([&] { return !editor->isChanging(); }));
    EXPECT_EQ(message(), QString());
    EXPECT_EQ(editor->openWith().menu()->currentText(), QStringLiteral("Beta"));

    struct stat status {};
    // lstat() looks at the link itself: a new file renamed over it would show up as a regular
    // file. The stat() below follows it to check that the target kept its mode.
    ASSERT_EQ(::lstat(tree.path("config/mimeapps.list").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(::stat(kept.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    QFile list(QString::fromStdString(kept));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // Compared byte for byte: alpha becomes beta in one line, and the comment's indent and the
    // blank line stay.
    EXPECT_EQ(list.readAll(), QByteArray("# my own list\n[Added Associations]\ntext/plain=beta.desktop;\n\n"
                                         "[Default Applications]\n  # the editor\ntext/plain=beta.desktop\n"
                                         "image/png=alpha.desktop\n"));
    EXPECT_EQ(MimeApplications::forType(QStringLiteral("text/plain")).defaultID, QStringLiteral("beta.desktop"));
    // Other programs read the same.
    const QString gio = output(QStringLiteral("gio"), {QStringLiteral("mime"), QStringLiteral("text/plain")});
    // The id is looked for within the answer, because gio puts its own wording around it.
    if (!gio.isEmpty()) {
        EXPECT_TRUE(gio.contains(QStringLiteral(": beta.desktop"))) << gio.toStdString();
    }
    const QString xdg = output(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")});
    if (!xdg.isEmpty()) {
        EXPECT_EQ(xdg.trimmed(), QStringLiteral("beta.desktop"));
    }
    // Stands last so that the checks above have run by the time the test reports itself as
    // skipped.
    if (gio.isEmpty() || xdg.isEmpty())
        GTEST_SKIP() << "gio (libglib2.0-bin) or xdg-mime (xdg-utils) is missing: only our own reading was checked";
}

TEST_F(InfoEditorOpenWithTest, ADesktopsOwnListThatWinsIsReported)
{
    // With this set, gnome-mimeapps.list is consulted before mimeapps.list in the same folder.
    // Writing Beta to the general list therefore leaves Alpha as the default in effect, and the
    // editor has to say so.
    test::ScopedVariable gnome("XDG_CURRENT_DESKTOP", std::string("GNOME"));
    tree.file("config/gnome-mimeapps.list", "[Default Applications]\ntext/plain=alpha.desktop\n");
    showItem(text);
    loadList();
    editor->openWith().menu()->setCurrentIndex(editor->openWith().menu()->findText(QStringLiteral("Beta")));
    editor->openWith().changeAll()->click();
    ASSERT_EQ(alerts->shown.size(), 1u);
    // Waits for the message as well as for the end of the change, so the check does not depend on
    // which comes first.
    ASSERT_TRUE(test::waitUntil([&] { return !editor->isChanging() && !message().isEmpty(); }));
    EXPECT_EQ(message(), QStringLiteral("Couldn’t change that: another setting of your desktop takes precedence."));
    // Cancel changes nothing.
    alerts->answer = 1;
    // Taken after the first attempt, so Cancel is measured against whatever that left in the list,
    // not against the fixture's text.
    const QByteArray before = [&] {
        QFile list(QString::fromStdString(tree.path("config/mimeapps.list")));
        return list.open(QIODevice::ReadOnly) ? list.readAll() : QByteArray();
    }();
    editor->openWith().changeAll()->click();
    // A cancelled change gives nothing to wait for; draining the queue lets a write started by
    // mistake show itself.
    ASSERT_TRUE(test::drainQueued(3));
    QFile list(QString::fromStdString(tree.path("config/mimeapps.list")));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), before);
}

} // namespace
} // namespace vf
