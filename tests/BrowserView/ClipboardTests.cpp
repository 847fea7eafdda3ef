/*
 * Drives Clipboard through the process's QClipboard and checks both what other programs would read
 * from it and what it remembers itself. Three things are compared throughout: the live clipboard
 * (read, hasFiles), the record of the program's last write (contents) and the number of change
 * notifications. The record carries the change count of its write, and a clipboard that has moved
 * past that count makes the record stale. Foreign programs are played by direct QClipboard calls,
 * by ForeignData and, on X11, by a second process. The QClipboard is shared by the tests, so the
 * fixture empties it before each of its own.
 */
#include "Desktop/Clipboard.h"
#include "Platform/NotificationCenter.h"
#include "TestSupport/RunTask.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vf {
namespace {

using test::waitUntil;

// The program's clipboard over the process's real clipboard, posting on a centre of its own.
class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Emptied before the observer is registered, so that what an earlier test left behind
        // neither shows up in this one nor adds to posts.
        system()->clear();
        notifications.observe(QLatin1String(Clipboard::clipboardChanged), &notifications,
                              [this](const Notification&) { ++posts; }, &clipboard);
    }

    static QClipboard* system() { return QGuiApplication::clipboard(); }
    static QByteArray format(const char* type)
    {
        // A missing format and an empty one both come back as an empty array, so an isEmpty()
        // check on the result means "no such data", not strictly "not offered".
        const QMimeData* data = system()->mimeData();
        return data ? data->data(QLatin1String(type)) : QByteArray();
    }

    // Declared before the clipboard, which is built with it: members are destroyed in reverse
    // order, so the centre outlives the clipboard that posts on it.
    NotificationCenter notifications;
    Clipboard clipboard {system(), notifications};
    int posts = 0;
};

// Data as another program offers it: the bytes of each format as they are (QMimeData's own
// setData would reparse a URI list).
class ForeignData final : public QMimeData {
public:
    // The names are kept as bare pointers, not copied, so they must outlive the object; string
    // literals and static constants do.
    explicit ForeignData(std::vector<std::pair<const char*, QByteArray>> formats) : m_formats(std::move(formats)) {}

    QStringList formats() const override
    {
        QStringList types;
        for (const auto& [type, bytes] : m_formats)
            types.push_back(QLatin1String(type));
        return types;
    }

protected:
    // Ignores the requested type and hands over the raw bytes. An unknown name gives an invalid
    // QVariant, which QMimeData::data() turns into an empty array.
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        for (const auto& [name, bytes] : m_formats) {
            if (type == QLatin1String(name))
                return bytes;
        }
        return {};
    }

private:
    std::vector<std::pair<const char*, QByteArray>> m_formats;
};

// Builds the URLs of "/data/file 0", "/data/file 1" and so on; n = 0 gives an empty list. The same
// index gives an equal URL in every call, which is why tests may ask about files(1).front() after
// writing files(2).
std::vector<URL> files(int n)
{
    std::vector<URL> urls;
    for (int i = 0; i < n; ++i)
        urls.push_back(URL::fileURL("/data/file " + std::to_string(i)));
    return urls;
}

TEST_F(ClipboardTest, TheChangeCountFollowsEveryChangeOfTheClipboard)
{
    // Counts are compared with this starting value, not with zero, as the fixture has already
    // touched the clipboard by now.
    const std::int64_t start = clipboard.changeCount();
    system()->setText(QStringLiteral("one"));
    system()->setText(QStringLiteral("two"));
    EXPECT_EQ(clipboard.changeCount(), start + 2);
    // A write puts several formats on the clipboard but must count as one change: start + 2 after
    // the two texts, start + 3 here. The record must hold that same number, or it would look stale
    // at once.
    clipboard.write(files(1), false);
    EXPECT_EQ(clipboard.changeCount(), start + 3);
    EXPECT_EQ(clipboard.contents()->changeCount, start + 3);
}

// On X11 the server tells about every new owner later; the program's own write must not count
// as a change of someone else's.
TEST_F(ClipboardTest, TheProgramsOwnWriteStaysCurrentOnceTheEventsAreIn)
{
    const std::vector<URL> urls = files(2);
    clipboard.write(urls, true);
    // The platform's reports of the new owner are in once what it queued has run.
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_TRUE(clipboard.isCut(urls[0]));
    // Had a late report of the new owner raised the count past the one in the record, this would
    // drop the record and the checks below would fail.
    clipboard.refresh();
    ASSERT_TRUE(clipboard.contents());
    EXPECT_TRUE(clipboard.read().isCut);
    EXPECT_FALSE(clipboard.read().isForeignCut);
}

TEST_F(ClipboardTest, AWriteOf250RecordsTheCountAndTheFirst200)
{
    // 50 more than the record keeps: count still tells the full 250, while urls stops after the
    // first 200.
    const std::vector<URL> urls = files(250);
    clipboard.write(urls, false);
    ASSERT_TRUE(clipboard.contents());
    EXPECT_EQ(clipboard.contents()->count, 250);
    EXPECT_EQ(clipboard.contents()->urls, std::vector<URL>(urls.begin(), urls.begin() + 200));
    EXPECT_FALSE(clipboard.contents()->isCut);
    EXPECT_EQ(posts, 1);
    // The clipboard itself holds all of them.
    EXPECT_EQ(clipboard.read().urls, urls);
}

TEST_F(ClipboardTest, AnEmptyWriteClearsTheClipboardAndStillPosts)
{
    clipboard.write(files(2), true);
    clipboard.write({}, false);
    EXPECT_FALSE(clipboard.contents());
    EXPECT_FALSE(clipboard.hasFiles());
    EXPECT_FALSE(clipboard.isCut(files(1).front()));
    EXPECT_TRUE(clipboard.read().urls.empty());
    // One post for each write, the empty one included, so observers learn that the files are gone.
    EXPECT_EQ(posts, 2);
}

// Other file managers read these forms; names that are not UTF-8 travel as percent-encoded bytes.
TEST_F(ClipboardTest, CopyAndCutWriteTheFormsOtherFileManagersRead)
{
    // The lone byte E9 is not valid UTF-8, so the name survives only if it is handled as bytes and
    // escaped as %E9, never decoded to text on the way.
    const std::vector<URL> urls {URL::fileURL("/tmp/a b"), URL::fileURL(std::string("/tmp/caf\xE9.txt"))};
    clipboard.write(urls, false);
    // The two forms differ in their line ends: the URI list closes every line with CRLF, the last
    // one too, while the GNOME form starts with the action and puts a bare LF between lines, with
    // none at the end.
    EXPECT_EQ(format(Clipboard::uriListType), QByteArray("file:///tmp/a%20b\r\nfile:///tmp/caf%E9.txt\r\n"));
    EXPECT_EQ(format(Clipboard::gnomeFilesType), QByteArray("copy\nfile:///tmp/a%20b\nfile:///tmp/caf%E9.txt"));
    EXPECT_TRUE(format(Clipboard::kdeCutType).isEmpty());
    EXPECT_EQ(clipboard.read().urls, urls);
    EXPECT_FALSE(clipboard.read().isCut);

    // The same files again, now cut: the action word changes and the KDE marker appears, while the
    // program's own cut is not reported as a foreign one.
    clipboard.write(urls, true);
    EXPECT_EQ(format(Clipboard::gnomeFilesType), QByteArray("cut\nfile:///tmp/a%20b\nfile:///tmp/caf%E9.txt"));
    EXPECT_EQ(format(Clipboard::kdeCutType), QByteArray("1"));
    const Clipboard::Reading reading = clipboard.read();
    EXPECT_EQ(reading.urls, urls);
    EXPECT_TRUE(reading.isCut);
    EXPECT_FALSE(reading.isForeignCut);
    EXPECT_TRUE(clipboard.isCut(urls.back()));
    EXPECT_FALSE(clipboard.isCut(URL::fileURL("/tmp/other")));
}

// What other programs write, and how it reads.
TEST_F(ClipboardTest, ReadsTheFormsOfOtherPrograms)
{
    const URL a = URL::fileURL("/home/u/a");
    const URL odd = URL::fileURL(std::string("/home/u/\xFF\xFE"));
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, QByteArray>> formats;
        std::vector<URL> urls;
        bool cut;
    };
    // In the long URI list five lines yield two files: the comment, the https address and the file
    // on another host are dropped, "localhost" counts as this machine, and "file:/home" with one
    // slash and a bare LF is still accepted. Escaped and raw FF FE bytes must both read as the
    // same odd name.
    const std::vector<Case> cases {
        {"gnome cut", {{Clipboard::gnomeFilesType, "cut\nfile:///home/u/a\nfile:///home/u/%FF%FE"}}, {a, odd}, true},
        {"gnome copy", {{Clipboard::gnomeFilesType, "copy\nfile:///home/u/a"}}, {a}, false},
        {"kde cut",
         {{Clipboard::uriListType, "file:///home/u/a\r\n"}, {Clipboard::kdeCutType, "1"}}, {a}, true},
        {"kde copy", {{Clipboard::uriListType, "file:///home/u/a\r\n"}, {Clipboard::kdeCutType, "0"}}, {a}, false},
        {"uri list with comments, hosts and other schemes",
         {{Clipboard::uriListType,
           "# a comment\r\nfile://localhost/home/u/a\r\nhttps://example.org/x\r\nfile://elsewhere/y\r\nfile:/home/u/"
           "%FF%FE\n"}},
         {a, odd}, false},
        {"raw bytes", {{Clipboard::uriListType, QByteArray("file:///home/u/\xFF\xFE\r\n")}}, {odd}, false},
        {"text only", {{"text/plain", "/home/u/a"}}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QClipboard takes ownership of the object, so each case allocates a new one and nothing
        // here deletes it.
        system()->setMimeData(new ForeignData(c.formats));
        const Clipboard::Reading reading = clipboard.read();
        EXPECT_EQ(reading.urls, c.urls);
        EXPECT_EQ(reading.isCut, c.cut);
        // Nothing was written through the program's clipboard in this test, so every cut found is
        // foreign and both flags share one expected value.
        EXPECT_EQ(reading.isForeignCut, c.cut);
        EXPECT_EQ(clipboard.hasFiles(), !c.urls.empty());
        // Another program's cut is not the program's own: nothing is dimmed.
        EXPECT_FALSE(clipboard.isCut(a));
    }
}

TEST_F(ClipboardTest, AnotherProgramsTextMakesTheCutGoAwayAtOnceAndTheNextTickDropsTheRecord)
{
    const std::vector<URL> urls = files(3);
    clipboard.write(urls, true);
    ASSERT_TRUE(clipboard.isCut(urls[0]));
    // Starts the ticking that later notices the foreign change; the count of posts is then reset
    // so that the write's own post does not satisfy the wait below.
    const QUuid monitor = clipboard.monitor();
    posts = 0;

    system()->setText(QStringLiteral("elsewhere"));
    // No events have run since the text was set, so isCut() has to notice the change itself and
    // cannot rely on the record, which is still there.
    for (const URL& url : urls)
        EXPECT_FALSE(clipboard.isCut(url));
    EXPECT_FALSE(clipboard.read().isCut);
    // The record waits for the monitor's next tick.
    EXPECT_TRUE(clipboard.contents());
    ASSERT_TRUE(waitUntil([&] { return posts > 0; }));
    EXPECT_FALSE(clipboard.contents());
    EXPECT_EQ(posts, 1);
    clipboard.stopMonitoring(monitor);
}

// A real other client of the X server (Tk, through python3) takes the clipboard with a cut of
// the desktop's file managers: the program's own cut marks go, and the other cut reads as one.
TEST_F(ClipboardTest, AnotherX11ClientsCutReplacesTheProgramsOwn)
{
    // Another process can reach this clipboard only through an X server; other platforms skip the
    // test.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (the Xvfb run)";
    QProcess probe;
    probe.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import tkinter")});
    // waitForFinished() also fails when python3 cannot be started; a non-zero exit code means that
    // it runs but the import failed.
    if (!probe.waitForFinished() || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "python3 with tkinter is not installed";

    const std::vector<URL> own = files(2);
    clipboard.write(own, true);
    const URL odd = URL::fileURL(std::string("/home/u/\xFF.txt"));
    QProcess tk;
    // An X11 selection is served by its owner, so the script hides its window and stays in its
    // main loop. It ends by itself after 20 seconds, longer than the 10 seconds allowed for the
    // wait below, should nobody kill it.
    tk.start(QStringLiteral("python3"),
             {QStringLiteral("-c"), QStringLiteral("import sys, tkinter\n"
                                                   "r = tkinter.Tk()\n"
                                                   "r.withdraw()\n"
                                                   "r.clipboard_clear()\n"
                                                   "r.clipboard_append(sys.argv[1], type='x-special/gnome-copied-files')\n"
                                                   "r.after(20000, r.destroy)\n"
                                                   "r.mainloop()\n"),
              QString::fromLatin1("cut\n" + odd.toQUrl().toEncoded())});
    ASSERT_TRUE(tk.waitForStarted());
    EXPECT_TRUE(waitUntil([&] { return !clipboard.isCut(own[0]); }, std::chrono::seconds(10)));
    const Clipboard::Reading reading = clipboard.read();
    EXPECT_TRUE(reading.isForeignCut);
    EXPECT_EQ(reading.urls, std::vector<URL> {odd});
    // Killed only after the reading, since the data goes away with the process that owns it.
    tk.kill();
    tk.waitForFinished();
}

TEST_F(ClipboardTest, ClearEmptiesOnlyWhatIsStillThere)
{
    clipboard.write(files(2), false);
    // The count identifies what the caller wrote: clear() empties the clipboard only if it still
    // stands at that count, and answers whether it did.
    const std::int64_t written = clipboard.contents()->changeCount;
    system()->setText(QStringLiteral("newer"));
    posts = 0;
    // Changed meanwhile: untouched, and the record goes.
    EXPECT_FALSE(clipboard.clear(written));
    EXPECT_EQ(system()->text(), QStringLiteral("newer"));
    EXPECT_FALSE(clipboard.contents());
    EXPECT_EQ(posts, 1);

    clipboard.write(files(2), true);
    EXPECT_TRUE(clipboard.clear(clipboard.contents()->changeCount));
    EXPECT_FALSE(clipboard.hasFiles());
    EXPECT_FALSE(clipboard.contents());
    EXPECT_FALSE(clipboard.isCut(files(1).front()));
}

TEST_F(ClipboardTest, ClearingTheCutKeepsTheRecordAsACopyForEveryone)
{
    const std::vector<URL> urls = files(2);
    clipboard.write(urls, true);
    // The files stay on the clipboard and only the cut mark goes, in the record and in the formats
    // alike. The record must match the clipboard's count afterwards, or the refresh at the end
    // would drop it.
    clipboard.clearCut();
    ASSERT_TRUE(clipboard.contents());
    EXPECT_FALSE(clipboard.contents()->isCut);
    EXPECT_EQ(clipboard.contents()->count, 2);
    EXPECT_FALSE(clipboard.isCut(urls[0]));
    // Other programs no longer see a cut either.
    EXPECT_TRUE(format(Clipboard::gnomeFilesType).startsWith("copy\n"));
    EXPECT_TRUE(format(Clipboard::kdeCutType).isEmpty());
    EXPECT_EQ(clipboard.read().urls, urls);
    EXPECT_FALSE(clipboard.read().isCut);
    // The record still describes the clipboard.
    clipboard.refresh();
    EXPECT_TRUE(clipboard.contents());
}

TEST_F(ClipboardTest, CopyingTextDropsTheRecord)
{
    clipboard.write(files(1), true);
    // The program's own text drops the record at once, without the tick that a foreign change
    // waits for.
    clipboard.copyText(QStringLiteral("a/b"));
    EXPECT_EQ(system()->text(), QStringLiteral("a/b"));
    EXPECT_FALSE(clipboard.contents());
    EXPECT_FALSE(clipboard.isCut(files(1).front()));
    EXPECT_FALSE(clipboard.hasFiles());
}

TEST_F(ClipboardTest, MonitorsShareOneTimer)
{
    EXPECT_FALSE(clipboard.isMonitoring());
    const QUuid first = clipboard.monitor();
    const QUuid second = clipboard.monitor();
    EXPECT_NE(first, second);
    EXPECT_TRUE(clipboard.isMonitoring());
    // An identifier that was never handed out must not stop the others' timer; it runs until both
    // real ones have been given back.
    clipboard.stopMonitoring(QUuid::createUuid());
    EXPECT_TRUE(clipboard.isMonitoring());
    clipboard.stopMonitoring(first);
    EXPECT_TRUE(clipboard.isMonitoring());
    clipboard.stopMonitoring(second);
    EXPECT_FALSE(clipboard.isMonitoring());
}

TEST(ClipboardWithoutApplication, ReadsAndWritesNothing)
{
    NotificationCenter notifications;
    // With no QClipboard to work on, queries answer empty and a write leaves no record, yet it
    // still posts once, so observers are told as usual.
    Clipboard clipboard(nullptr, notifications);
    int posts = 0;
    notifications.observe(QLatin1String(Clipboard::clipboardChanged), &notifications,
                          [&](const Notification&) { ++posts; });
    clipboard.write({URL::fileURL("/a")}, true);
    EXPECT_FALSE(clipboard.contents());
    EXPECT_FALSE(clipboard.isCut(URL::fileURL("/a")));
    EXPECT_FALSE(clipboard.hasFiles());
    EXPECT_TRUE(clipboard.read().urls.empty());
    EXPECT_EQ(posts, 1);
}

} // namespace
} // namespace vf
