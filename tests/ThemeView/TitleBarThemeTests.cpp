/*
 * Checks the colour scheme behind a window's title bar at three levels: the text made from the
 * applied theme, the file written to disk, and the properties that windows carry on an X server.
 * The text follows whichever theme was applied last, so a test applies a theme before it asks for
 * the scheme or updates the title bars. The file tests need neither a theme nor a window and work
 * in temporary folders. The X11 tests join all the parts and poll, as the properties need not
 * change at once.
 */
#include "Platform/KdeColorScheme.h"
#include "Platform/WindowTitleBar.h"
#include "Theme/ColorTheme.h"
#include "Theme/ThemeStyle.h"
#include "ThemeView/TitleBarTheme.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "TestSupport/TitleBarProperties.h"
#include "ThemedWindow.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// Gives the decimal form that colour schemes use: #e2e6f3 becomes "226,230,243". Alpha is dropped.
QByteArray rgb(const QColor& colour)
{
    return QByteArray::number(colour.red()) + ',' + QByteArray::number(colour.green()) + ','
        + QByteArray::number(colour.blue());
}

// The value of `key` in `group` of a colour scheme's text; empty when it has none.
QByteArray valueIn(const QByteArray& text, const QByteArray& group, const QByteArray& key)
{
    // A header line switches the flag on or off by its whole text, so "[Colors:Header]" does not
    // match a longer group name that begins alike. The "=" added to the key does the same for
    // keys: "Name" does not match a line starting "NameX=". The first match wins.
    bool inGroup = false;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith('['))
            inGroup = line == '[' + group + ']';
        else if (inGroup && line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    }
    return {};
}

class TitleBarScheme : public test::ThemeTest {};

TEST_F(TitleBarScheme, CarriesTheAppliedThemesContentColourInItsName)
{
    // With a system theme in place of blue, the cases below would have no theme colours to
    // compare.
    ASSERT_FALSE(ColorTheme::blue().isSystem()) << "the shipped catalogue has a blue theme";
    const struct {
        ColorTheme theme;
        bool dark;
        std::string file;
        QString name;
    } cases[] = {
        {ColorTheme::blue(), false, "VellFiles-blue-light.colors", QStringLiteral("VellFiles Blue Light")},
        {ColorTheme::blue(), true, "VellFiles-blue-dark.colors", QStringLiteral("VellFiles Blue Dark")},
        {ColorTheme::green(), true, "VellFiles-green-dark.colors", QStringLiteral("VellFiles Green Dark")},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.file);
        // The scheme and its file name are read from the applied theme and appearance, so this has
        // to come before them.
        test::applyTheme(each.theme, {}, Appearance {each.dark, false});
        const KdeColorScheme scheme = TitleBarTheme::scheme();
        const QByteArray text = scheme.text();
        const QByteArray content = rgb(each.theme.surface(ThemeSurfaceRole::content, each.dark));
        EXPECT_EQ(TitleBarTheme::schemeFileName(), each.file);
        EXPECT_EQ(scheme.name, each.name);
        EXPECT_EQ(valueIn(text, "General", "Name"), each.name.toUtf8());
        // KWin's title bar colours: the window manager's group, and the header group newer
        // decorations read.
        EXPECT_EQ(valueIn(text, "WM", "activeBackground"), content);
        EXPECT_EQ(valueIn(text, "WM", "inactiveBackground"), content);
        EXPECT_EQ(valueIn(text, "Colors:Header", "BackgroundNormal"), content);
        EXPECT_EQ(valueIn(text, "Colors:Window", "BackgroundNormal"), content);
        EXPECT_EQ(valueIn(text, "Colors:Selection", "BackgroundNormal"), rgb(ThemeStyle::selection(true).resolve()));
        // Light text on a dark title bar and dark text on a light one.
        const QList<QByteArray> parts = valueIn(text, "WM", "activeForeground").split(',');
        // A missing value splits into a single empty part, so the count is checked before the
        // parts are indexed.
        ASSERT_EQ(parts.size(), 3);
        const QColor foreground(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
        // Lightness runs from 0 to 255; above 128 counts as light, which is expected just when the
        // appearance is dark.
        EXPECT_EQ(foreground.lightness() > 128, each.dark);
    }
}

struct FileFacts {
    mode_t mode = 0;
    QByteArray contents;
};

// Reads mode and contents together. A path that does not exist gives mode 0 and no contents, and a
// folder, which cannot be opened as a file, still gives its mode.
FileFacts factsOf(const std::string& path)
{
    struct stat st {};
    // lstat does not follow links, so a link in place of the file would show its own mode.
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {st.st_mode, {}};
    return {st.st_mode, file.readAll()};
}

TEST(TitleBarSchemeFile, IsPrivateAndReplacedWhole)
{
    test::TempTree tree;
    // Only "data" is made here; the folder below it is left for the write to create, which is why
    // its mode is checked too.
    const std::string folder = tree.folder("data") + "/color-schemes";
    const auto first = KdeColorScheme::write(folder, "VellFiles-blue-dark.colors", "[General]\nName=one\n");
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(*first, folder + "/VellFiles-blue-dark.colors");
    // The mask removes the file type and keeps the permission and special bits: the owner alone
    // has access, and no special bit is set.
    EXPECT_EQ(factsOf(folder).mode & 07777, 0700u);
    EXPECT_EQ(factsOf(*first).mode & 07777, 0600u);
    EXPECT_EQ(factsOf(*first).contents, "[General]\nName=one\n");

    const auto second = KdeColorScheme::write(folder, "VellFiles-blue-dark.colors", "[General]\nName=two\n");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(factsOf(*second).contents, "[General]\nName=two\n");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList {QStringLiteral("VellFiles-blue-dark.colors")});
}

// Eight threads write the same file 40 times each, so 320 replacements compete for one name.
TEST(TitleBarSchemeFile, WritesOfOneSchemeAtOnceAllTakePlace)
{
    test::TempTree tree;
    const std::string folder = tree.folder("data") + "/color-schemes";
    std::atomic<int> failures {0};
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 8; ++writer)
        writers.emplace_back([&, writer] {
            // Failures are counted in an atomic and checked after the threads end, so no thread
            // makes assertions of its own. `writer` is captured by value because the loop goes on
            // changing it.
            for (int round = 0; round < 40; ++round) {
                // Rounds stay below 100, so each text is unique: writer 3 in round 7 writes 307.
                const QByteArray text = "[General]\nName=" + QByteArray::number(writer * 100 + round) + "\n";
                if (!KdeColorScheme::write(folder, "VellFiles-blue-light.colors", text))
                    ++failures;
            }
        });
    // The threads use `folder` and `failures` by reference, so they must end before either is read
    // below or goes out of scope.
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failures, 0);
    // Which writer comes last is open, so only the start that all the texts share can be expected.
    EXPECT_TRUE(factsOf(folder + "/VellFiles-blue-light.colors").contents.startsWith("[General]\nName="));
    EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList {QStringLiteral("VellFiles-blue-light.colors")});
}

TEST(TitleBarSchemeFile, RefusesALinkedFolderAndNamesOfMoreThanOnePart)
{
    test::TempTree tree;
    const std::string elsewhere = tree.folder("elsewhere");
    const std::string linked = tree.symlink("data", elsewhere);
    const auto throughLink = KdeColorScheme::write(linked, "VellFiles-blue-dark.colors", "x");
    ASSERT_FALSE(throughLink.has_value());
    EXPECT_EQ(throughLink.error(), ELOOP);
    // The refusal must come before anything is created, or a file would turn up in the folder that
    // the link points to.
    EXPECT_TRUE(QDir(QString::fromStdString(elsewhere)).isEmpty());

    const std::string folder = tree.folder("own");
    // In turn: an empty name, one that climbs out of the folder, one that names a subfolder, and
    // one that starts with a dot.
    for (const char* name : {"", "../up.colors", "a/b.colors", ".hidden"}) {
        SCOPED_TRACE(name);
        const auto written = KdeColorScheme::write(folder, name, "x");
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), EINVAL);
    }
    EXPECT_TRUE(QDir(QString::fromStdString(folder)).isEmpty());
    // "../up.colors" would land one level above the folder, where the check of the folder itself
    // would not see it.
    EXPECT_TRUE(QDir(QString::fromStdString(tree.root())).entryList({QStringLiteral("*.colors")}).isEmpty());
}

using Seen = test::TitleBarProperties;

Seen xprop(const QWidget& window)
{
    // winId creates the native window if there is none yet, so there is always an id to query.
    return test::titleBarProperties(window.winId());
}

class TitleBarUnderX11 : public test::ThemeTest {
protected:
    // A skip here keeps the test body from running, while the inherited teardown still runs.
    void SetUp() override
    {
        if (!WindowTitleBar::isX11())
            GTEST_SKIP() << "needs an X server (the TitleBarsUnderXvfb entry runs this under Xvfb)";
        if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
            GTEST_SKIP() << "xprop is needed (x11-utils; scripts/setup installs it)";
    }
};

TEST_F(TitleBarUnderX11, WindowsTakeTheVariantAndTheThemesScheme)
{
    test::TempTree tree;
    const std::string folder = tree.folder("data") + "/color-schemes";
    // The schemes go to a folder of the temporary tree, which has to exist for as long as the
    // title bars use it.
    TitleBarTheme titleBars(folder);
    test::applyTheme(ColorTheme::system(), {}, Appearance {false, false});
    titleBars.update();
    QWidget first;
    first.resize(200, 100);
    first.show();
    EXPECT_TRUE(test::waitUntil([&] { return xprop(first) == Seen {QStringLiteral("light"), {}}; }))
        << xprop(first).described();

    // A theme in a dark appearance: the variant at once, the scheme once its file is written.
    test::applyTheme(ColorTheme::blue(), {}, Appearance {true, false});
    titleBars.update();
    const QString blueDark = QString::fromStdString(folder + "/VellFiles-blue-dark.colors");
    // The file is read next, so the test must not go on until the window names it.
    ASSERT_TRUE(test::waitUntil([&] { return xprop(first) == Seen {QStringLiteral("dark"), blueDark}; }))
        << xprop(first).described();
    const QByteArray written = factsOf(blueDark.toStdString()).contents;
    EXPECT_EQ(valueIn(written, "WM", "activeBackground"), rgb(ColorTheme::blue().surface(ThemeSurfaceRole::content, true)));

    // A window shown later gets the same look when it is shown.
    QWidget second;
    second.resize(200, 100);
    // No update follows, so showing the window has to be enough for it to get the current look.
    second.show();
    EXPECT_TRUE(test::waitUntil([&] { return xprop(second) == Seen {QStringLiteral("dark"), blueDark}; }));

    // Another theme, light: its own file; every window follows.
    test::applyTheme(ColorTheme::green(), {}, Appearance {false, false});
    titleBars.update();
    const QString greenLight = QString::fromStdString(folder + "/VellFiles-green-light.colors");
    EXPECT_TRUE(test::waitUntil([&] {
        // Both windows are read in the same condition, so the wait ends only when neither has the
        // dark look left.
        return xprop(first) == Seen {QStringLiteral("light"), greenLight}
            && xprop(second) == Seen {QStringLiteral("light"), greenLight};
    }));
    EXPECT_TRUE(QFile::exists(greenLight));

    // The system theme, and a theme under high contrast, leave the colours to the desktop.
    for (const auto& [theme, appearance] : {std::pair {ColorTheme::system(), Appearance {true, false}},
                                            std::pair {ColorTheme::blue(), Appearance {true, true}}}) {
        SCOPED_TRACE(theme.rawValue().toStdString());
        // Each round starts from a light, coloured state, and the wait below makes sure that it
        // has arrived. Otherwise the second round could pass on the empty scheme and dark variant
        // left by the first.
        test::applyTheme(ColorTheme::blue(), {}, Appearance {false, false});
        titleBars.update();
        ASSERT_TRUE(test::waitUntil([&] { return !xprop(first).scheme.isEmpty(); }));
        test::applyTheme(theme, {}, appearance);
        titleBars.update();
        EXPECT_TRUE(test::waitUntil([&] {
            // The variant still follows the dark appearance; only the scheme is withdrawn.
            return xprop(first) == Seen {QStringLiteral("dark"), {}} && xprop(second) == Seen {QStringLiteral("dark"), {}};
        }));
    }
}

} // namespace
} // namespace vf
