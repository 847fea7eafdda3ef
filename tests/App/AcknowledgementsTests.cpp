/*
 * Checks that the third-party notices cover the libraries the built program links, and that the
 * Acknowledgements window shows them properly. The link test reads the program's own ELF entries
 * with readelf and looks up each library in a table of expected names. Other tests give the
 * controller their own files to check the choice of file, the fallback text and the window's
 * behaviour. The final test goes through the Help menu to the shared controller. The window's text
 * arrives after construction, so tests wait for a signal or for the text before reading it.
 */
#include "App/AcknowledgementsWindowController.h"
#include "App/AppDelegate.h"
#include "App/MainMenu.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"

#include "NativeParts.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vf {
namespace {

// Menu titles carry an ampersand to mark the shortcut letter, so it is removed before comparing.
// The result is null when no menu has that name.
QMenu* topMenu(BrowserTabGroup* group, const QString& name)
{
    for (QAction* top : group->menuBar()->actions()) {
        if (top->menu() && top->text().remove(QLatin1Char('&')) == name)
            return top->menu();
    }
    return nullptr;
}

// Accepts a null menu and then finds nothing, so a failed topMenu lookup can be passed straight
// in. Unlike there, the title must match exactly, ampersands included.
QAction* menuItem(QMenu* menu, const QString& title)
{
    for (QAction* candidate : menu ? menu->actions() : QList<QAction*>()) {
        if (candidate->text() == title)
            return candidate;
    }
    return nullptr;
}

// The libraries the program itself names as needed, by their ELF entries.
QStringList neededLibraries()
{
    QProcess readelf;
    // The -d option prints the dynamic section, which names only the libraries the program links
    // directly, not those that these libraries pull in themselves.
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(VELLFILES_PROGRAM)});
    // Any failure, such as readelf not being installed or taking over 30 seconds, gives an empty
    // list. The caller asserts that the list is not empty, so the test fails instead of passing
    // with nothing checked.
    if (!readelf.waitForFinished(30000) || readelf.exitCode() != 0)
        return {};
    QStringList needed;
    // Captures the name between the brackets: "(NEEDED) Shared library: [libz.so.1]" gives
    // "libz.so.1".
    static const QRegularExpression entry(QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])"));
    for (const QRegularExpressionMatch& match : entry.globalMatch(QString::fromUtf8(readelf.readAllStandardOutput())))
        needed.push_back(match.captured(1));
    return needed;
}

// What the notices must say for a needed library; empty for one nobody named here.
QString noticeFor(const QString& library)
{
    // Matched by prefix so that version numbers do not matter. The dot that ends most entries
    // keeps a short name from catching a longer one: "libc." does not match "libcrypto.so".
    // "libQCoro6" has no dot and so covers every library whose name begins that way. A newly
    // linked library needs a row here as well as a mention in the notices.
    static const std::pair<const char*, const char*> table[] = {
        {"libQt6Core.", "Qt Core"},         {"libQt6Gui.", "Qt GUI"},         {"libQt6Widgets.", "Qt Widgets"},
        {"libQt6Network.", "Qt Network"},   {"libQt6DBus.", "Qt D-Bus"},      {"libQt6Concurrent.", "Qt Concurrent"},
        {"libQt6Svg.", "Qt SVG"},           {"libQt6Pdf.", "Qt PDF"},         {"libQCoro6", "QCoro"},
        {"libQt6Multimedia.", "Qt Multimedia"}, {"libQt6WebEngineCore.", "Qt WebEngine Core"},
        {"libQt6WebEngineWidgets.", "Qt WebEngine Widgets"},
        {"libcrypto.", "OpenSSL"},          {"libssl.", "OpenSSL"},           {"libsecret-1.", "libsecret"},
        {"libglib-2.0.", "GLib"},           {"libgobject-2.0.", "GObject"},   {"libgio-2.0.", "GIO"},
        {"libcanberra.", "libcanberra"},    {"libavformat.", "libavformat"},  {"libavcodec.", "libavcodec"},
        {"libavutil.", "libavutil"},        {"libstdc++.", "GNU C++ Library"}, {"libgcc_s.", "GCC runtime"},
        {"libicuuc.", "ICU"},              {"libicui18n.", "ICU"},           {"libicudata.", "ICU"},
        {"libxcb.", "libxcb"},              {"libz.", "zlib"},                {"libyaml-0.", "LibYAML"},
        {"libm.", "GNU C Library"},         {"libc.", "GNU C Library"},       {"ld-linux", "GNU C Library"},
    };
    for (const auto& [prefix, notice] : table) {
        if (library.startsWith(QLatin1String(prefix)))
            return QString::fromUtf8(notice);
    }
    return {};
}

TEST(Acknowledgements, TheNoticesNameEveryLibraryTheProgramLinks)
{
    const QStringList needed = neededLibraries();
    ASSERT_FALSE(needed.isEmpty()) << "readelf gave no needed libraries of " << VELLFILES_PROGRAM;
    const QString notices = AcknowledgementsWindowController::notices(AcknowledgementsWindowController::defaultNoticesFiles());
    // The bare file name is what notices returns when it could read no file, so this proves that
    // real notices were found.
    ASSERT_NE(notices, QStringLiteral("THIRD_PARTY_NOTICES.md"));
    // A sanitizer build links the sanitizers' runtimes, and libjpeg so that its thread-locals
    // sit in the static block (see the top CMakeLists.txt); the program as shipped does neither.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static const QRegularExpression sanitizerOnly(QStringLiteral(R"(^(lib(a|ub|t|l)san|libjpeg)\.so)"));
#else
    // In an ordinary build libjpeg is not exempt. It has no row in the table either, so linking it
    // would be reported.
    static const QRegularExpression sanitizerOnly(QStringLiteral(R"(^lib(a|ub|t|l)san\.so)"));
#endif
    for (const QString& library : needed) {
        if (sanitizerOnly.match(library).hasMatch())
            continue;
        const QString notice = noticeFor(library);
        EXPECT_FALSE(notice.isEmpty()) << "no notice is known for " << library.toStdString();
        // An empty notice passes here because the line above has already reported it, which keeps
        // an unknown library from failing twice.
        EXPECT_TRUE(notice.isEmpty() || notices.contains(notice))
            << library.toStdString() << " is not acknowledged as " << notice.toStdString();
    }
    // The build tree keeps a copy beside the program.
    QFile beside(QFileInfo(QStringLiteral(VELLFILES_PROGRAM)).absolutePath() + QStringLiteral("/THIRD_PARTY_NOTICES.md"));
    ASSERT_TRUE(beside.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(beside.readAll()), notices);
}

TEST(Acknowledgements, TheFirstReadableUtf8FileOrTheBareName)
{
    test::TempTree tree;
    const QString good = QString::fromStdString(tree.file("good.md", "# Notices\n\n*Libraries* ✓\n"));
    const QString other = QString::fromStdString(tree.file("other.md", "other"));
    // The byte E9 opens a three-byte sequence in UTF-8, but a line break follows it, so this file
    // can be read yet is not valid UTF-8.
    const QString latin1 = QString::fromStdString(tree.file("latin1.md", "caf\xe9\n"));
    const QString folder = QString::fromStdString(tree.folder("folder.md"));
    const QString missing = QString::fromStdString(tree.path("missing.md"));
    // The first file that can be opened and decoded wins, and later ones do not matter. Missing
    // paths, folders and invalid UTF-8 are passed over, and when nothing is left, or the list was
    // empty, the bare name is shown.
    const struct {
        QStringList files;
        QString shown;
    } cases[] = {
        {{good, other}, "# Notices\n\n*Libraries* ✓\n"},
        {{missing, folder, other, good}, "other"},
        {{latin1, good}, "# Notices\n\n*Libraries* ✓\n"},
        {{missing}, "THIRD_PARTY_NOTICES.md"},
        {{latin1, folder}, "THIRD_PARTY_NOTICES.md"},
        {{}, "THIRD_PARTY_NOTICES.md"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AcknowledgementsWindowController::notices(c.files), c.shown) << c.files.join(' ').toStdString();
}

TEST(Acknowledgements, AMissingFileShowsItsNameInTheWindow)
{
    test::TempTree tree;
    // The file is never created, so the only path leads nowhere and the window has to fall back to
    // the name.
    AcknowledgementsWindowController controller({QString::fromStdString(tree.path("THIRD_PARTY_NOTICES.md"))});
    QSignalSpy shown(&controller, &AcknowledgementsWindowController::noticesShown);
    controller.showWindow();
    ASSERT_TRUE(test::waitUntil([&] { return shown.count() == 1; }));
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.textView()->toPlainText(), QStringLiteral("THIRD_PARTY_NOTICES.md"));
}

TEST(Acknowledgements, TheWindowShowsTheTextOnceAsWritten)
{
    test::TempTree tree;
    // The Markdown signs and the <b> tag are there to show that the view treats the text as plain
    // characters and interprets neither.
    const std::string text = "# Third-party notices\n\n## Qt 6\n\n- *Licence*: LGPL-3.0-only, <b>not markup</b>\n";
    const QString file = QString::fromStdString(tree.file("THIRD_PARTY_NOTICES.md", text));
    AcknowledgementsWindowController controller({file});
    QSignalSpy shown(&controller, &AcknowledgementsWindowController::noticesShown);
    // The window has not been shown yet, so the reading starts with the controller itself and not
    // with showWindow.
    ASSERT_TRUE(test::waitUntil([&] { return shown.count() == 1; }));

    QPlainTextEdit* view = controller.textView();
    EXPECT_EQ(view->toPlainText(), QString::fromStdString(text));
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(view->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(view->font().pointSize(), 11);
    EXPECT_EQ(view->document()->documentMargin(), 16);
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Acknowledgements"));

    controller.showWindow();
    EXPECT_EQ(controller.window()->size(), QSize(640, 560));
    // Asking for less than the minimum size gives the minimum, 420 by 320.
    controller.window()->resize(200, 100);
    EXPECT_EQ(controller.window()->size(), QSize(420, 320));
    controller.window()->resize(700, 500);
    // The text view takes the full 700 pixels of the window, so there is no margin beside it. The
    // layout follows later through the event loop, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return view->width() == 700; }));

    // Closed and shown again: the same window, where it was, with the text read the first time.
    const QPoint place = controller.window()->pos();
    // With the file gone, a second reading could only produce the bare name. The unchanged text
    // and the signal count of 1 below show that showing the window again does not read anything.
    ASSERT_TRUE(QFile::remove(file));
    controller.window()->close();
    EXPECT_FALSE(controller.window()->isVisible());
    controller.showWindow();
    ASSERT_TRUE(test::waitUntil([&] { return controller.window()->isVisible(); }));
    // Position and size must both survive closing, so the user finds the window as it was left.
    EXPECT_EQ(controller.window()->pos(), place);
    EXPECT_EQ(controller.window()->size(), QSize(700, 500));
    EXPECT_EQ(view->toPlainText(), QString::fromStdString(text));
    EXPECT_EQ(shown.count(), 1);
}

class AcknowledgementsWindow : public test::ProgramFixture {};

TEST_F(AcknowledgementsWindow, HelpAcknowledgementsShowsTheOneSharedWindow)
{
    BrowserWindowController& controller = delegate->openWindow(a);
    // The window must be active before its menu is used.
    ASSERT_TRUE(test::waitUntil([&] { return test::isActive(controller.page().group()); }));
    QMenu* help = topMenu(controller.page().group(), QStringLiteral("Help"));
    ASSERT_NE(help, nullptr);
    QAction* item = menuItem(help, QStringLiteral("Acknowledgements"));
    ASSERT_NE(item, nullptr);
    const test::OpenedMenu opened(*help, controller.page().group());
    EXPECT_TRUE(item->isEnabled());
    ASSERT_TRUE(MainMenu::perform(*item, controller.page().group()));

    AcknowledgementsWindowController& shared = AcknowledgementsWindowController::shared();
    ASSERT_TRUE(test::waitUntil([&] { return shared.window()->isVisible(); }));
    // A visible window may still be empty, because the text arrives separately. Checking the
    // opening words without this wait could fail by chance.
    ASSERT_TRUE(test::waitUntil([&] { return !shared.textView()->toPlainText().isEmpty(); }));
    EXPECT_TRUE(shared.textView()->toPlainText().startsWith(QStringLiteral("# Third-party notices")));

    shared.window()->close();
    // Runs the same menu item after closing. The equal addresses show that no second controller
    // was made, and visibility is checked without waiting because the shared window already
    // exists.
    ASSERT_TRUE(MainMenu::perform(*item, controller.page().group()));
    EXPECT_EQ(&AcknowledgementsWindowController::shared(), &shared);
    EXPECT_TRUE(shared.window()->isVisible());
    // The shared controller does not belong to this test, so its window is closed here to keep it
    // from staying open during later tests.
    shared.window()->close();
}

} // namespace
} // namespace vf
