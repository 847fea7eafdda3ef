/*
 * Drives one row of the updates sheet through its states and reads back what a user would see,
 * hear or set off. A row starts from a URL and says it is checking; setDetails gives it the
 * application's name and version, and showResult its sentence, symbol and buttons. The buttons act
 * through the Openers passed along with the result, which Asked replaces with closures that write
 * down each request. The later tests cover a second result, a version too long for the row, and
 * text that looks like markup.
 */
#include "AppUpdatesView/AppUpdateRow.h"

#include "AppUpdatesView/AppUpdatesController.h"
#include "Views/BusyIndicator.h"
#include "WindowSheets/SheetColumn.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

// What the buttons asked for, in order.
struct Asked {
    std::vector<std::string> calls;
    // The closures keep a pointer to this object, so it must neither move nor go away while a
    // button can still be clicked.
    AppUpdateRow::Openers openers(bool softwareCentre)
    {
        AppUpdateRow::Openers made;
        made.launch = [this](const URL& entry) { calls.push_back("launch " + entry.path()); };
        made.reveal = [this](const URL& file) { calls.push_back("reveal " + file.path()); };
        made.openPage = [this](const QUrl& page) { calls.push_back("page " + page.toString().toStdString()); };
        // Left empty otherwise, which is how a row learns that there is no software centre to send
        // the user to.
        if (softwareCentre)
            made.softwareCentre = AppUpdateRow::SoftwareCentre {
                QStringLiteral("Software"), [this](const QUrl& address) { calls.push_back("store " + address.toString().toStdString()); }};
        return made;
    }
};

InstalledApp appOf(const char* path, InstalledApp::Source source, std::optional<QString> version = std::nullopt)
{
    InstalledApp app;
    app.url = URL::fileURL(path);
    app.name = QStringLiteral("Demo");
    // The same for all cases, unlike the path, so an address built from it can be told from one
    // built from the file's name or a Flatpak ID.
    app.bundleID = QStringLiteral("demo.desktop");
    app.version = std::move(version);
    app.source = std::move(source);
    return app;
}

// Clicks the buttons that show, What's New first; the titles of those shown.
std::vector<QString> clickAll(AppUpdateRow& row)
{
    std::vector<QString> shown;
    // Asks isHidden and not isVisible: a button in a row that was never put on screen is not
    // visible in any case, while isHidden tells whether the row itself hid it.
    for (QPushButton* button : {row.notes(), row.action()})
        if (!button->isHidden()) {
            // Noted before the click, so that the title is the one the user would have pressed.
            shown.push_back(button->text());
            QTest::mouseClick(button, Qt::LeftButton);
        }
    return shown;
}

TEST(AppUpdateRow, EachOutcomeHasItsSentenceSymbolAndButtons)
{
    const QUrl notes(QStringLiteral("https://example.com/releases/2.0"));
    // The source decides what the action does as much as the result. An available update from a
    // feed reveals the file, one from a package or Flatpak opens the software centre. The
    // package's address is built from the bundle ID, appstream:demo.desktop, the Flatpak's from
    // the ID in its source, appstream:org.example.App. The version at hand is named in the
    // sentence if it is known, as in 2.0 with 1.8 installed. A failed check still offers Open,
    // except for an application that couldn't be read.
    const struct {
        InstalledApp app;
        AppUpdateResult result;
        bool softwareCentre;
        QString sentence;
        const char* symbol;
        std::vector<QString> buttons;
        std::vector<std::string> calls;
    } cases[] = {
        {appOf("/apps/Demo.AppImage", InstalledApp::Source::feed(QUrl(QStringLiteral("https://example.com/x.zsync")))),
         AppUpdateResult::available(QStringLiteral("2.0"), notes), true, QStringLiteral("Version 2.0 is available."),
         "arrow.down.circle.fill", {QString::fromUtf8("What’s New"), QStringLiteral("Open")},
         {"page https://example.com/releases/2.0", "reveal /apps/Demo.AppImage"}},
        {appOf("/apps/demo.desktop", InstalledApp::Source::systemPackage("demo"), QStringLiteral("1.8")),
         AppUpdateResult::available(QStringLiteral("2.0")), true, QStringLiteral("Version 2.0 is available (you have 1.8)."),
         "arrow.down.circle.fill", {QStringLiteral("Software")}, {"store appstream:demo.desktop"}},
        {appOf("/apps/flat.desktop", InstalledApp::Source::flatpak(QStringLiteral("org.example.App"))),
         AppUpdateResult::available({}), true, QStringLiteral("An update is available."), "arrow.down.circle.fill",
         {QStringLiteral("Software")}, {"store appstream:org.example.App"}},
        // No software centre: nothing to offer.
        {appOf("/apps/flat.desktop", InstalledApp::Source::flatpak(QStringLiteral("org.example.App"))),
         AppUpdateResult::available(QStringLiteral("2.0")), false, QStringLiteral("Version 2.0 is available."),
         "arrow.down.circle.fill", {}, {}},
        {appOf("/apps/demo.desktop", InstalledApp::Source::systemPackage("demo")), AppUpdateResult::withSystem(), false,
         QString::fromUtf8("Updated with the system’s packages."), "gearshape.fill", {}, {}},
        {appOf("/apps/demo.desktop", InstalledApp::Source::itself(false)), AppUpdateResult::itself(false), true,
         QString::fromUtf8("VellFiles can’t tell how it’s updated."), "arrow.triangle.2.circlepath", {QStringLiteral("Open")},
         {"launch /apps/demo.desktop"}},
        {appOf("/apps/demo.desktop", InstalledApp::Source::flatpak(QStringLiteral("org.example.App"))),
         AppUpdateResult::failed(QStringLiteral("Its update server couldn’t be reached.")), true,
         QStringLiteral("Its update server couldn’t be reached."), "exclamationmark.triangle.fill", {QStringLiteral("Open")},
         {"launch /apps/demo.desktop"}},
        {appOf("/apps/demo.desktop", InstalledApp::Source::unreadable()),
         AppUpdateResult::failed(QString::fromUtf8("VellFiles can’t read this app’s information.")), true,
         QString::fromUtf8("VellFiles can’t read this app’s information."), "exclamationmark.triangle.fill", {}, {}},
        {appOf("/apps/demo.desktop", InstalledApp::Source::flatpak(QStringLiteral("org.example.App"))),
         AppUpdateResult::upToDate(), true, QStringLiteral("Up to date"), "checkmark.circle.fill", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence.toStdString());
        // A new row for each case, so nothing shown for one can pass for the result of the next.
        AppUpdateRow row(c.app.url);
        // This is the state before any details or result have come in.
        EXPECT_EQ(row.status()->text(), QString::fromUtf8("Checking…"));
        row.setDetails(c.app);
        Asked asked;
        row.showResult(c.result, c.app, asked.openers(c.softwareCentre));
        EXPECT_EQ(row.status()->text(), c.sentence);
        EXPECT_EQ(row.symbolName(), QString::fromLatin1(c.symbol));
        EXPECT_FALSE(row.spinner()->isAnimating());
        // The name and the sentence are joined into one text for screen readers, so the outcome is
        // announced along with the application it belongs to.
        EXPECT_EQ(row.accessibleName(), QStringLiteral("Demo, ") + c.sentence);
        // The clicks fill the list that the next line compares, so these two checks can't change
        // places.
        EXPECT_EQ(clickAll(row), c.buttons);
        EXPECT_EQ(asked.calls, c.calls);
    }
}

// Shown again, a row forgets the earlier result's buttons and page.
TEST(AppUpdateRow, AnotherResultReplacesTheButtonsAndTheName)
{
    const InstalledApp app = appOf("/apps/Demo.AppImage", InstalledApp::Source::feed(QUrl(QStringLiteral("https://example.com/x"))));
    AppUpdateRow row(app.url);
    // No details were set yet: the name comes from the file, Demo.AppImage without its extension.
    EXPECT_EQ(row.accessibleName(), QString::fromUtf8("Demo, Checking…"));
    Asked asked;
    // Brings both a page and its button, so that there is something for the next result to clear.
    row.showResult(AppUpdateResult::available(QStringLiteral("2.0"), QUrl(QStringLiteral("https://example.com/notes"))), app,
                   asked.openers(false));
    EXPECT_FALSE(row.notes()->isHidden());
    row.showResult(AppUpdateResult::upToDate(), app, asked.openers(false));
    EXPECT_TRUE(row.notes()->isHidden());
    EXPECT_TRUE(row.action()->isHidden());
    // Called directly because a hidden button can't be clicked. Had the row kept the earlier page,
    // the call would be written down as a page request.
    row.openNotes();
    EXPECT_TRUE(asked.calls.empty());
    EXPECT_EQ(row.accessibleName(), QStringLiteral("Demo, Up to date"));
}

// A long version gives up its middle in a row as wide as the sheet's, not the buttons' room: its
// start and end stay, the whole of it is the tool tip, and it is whole again in a wide row.
TEST(AppUpdateRow, ALongVersionGivesUpItsMiddleBeforeTheButtons)
{
    // Far wider than a row of the sheet can hold, and with a start and an end that are easy to
    // recognise once the middle is gone.
    const QString version = QStringLiteral("2.14.0-1ubuntu0.22.04.1+esm3~build20261103.4a6f2c9e7d1b-stable-x86_64");
    InstalledApp app = appOf("/apps/demo.desktop", InstalledApp::Source::itself(false), version);
    app.build = QStringLiteral("42");
    AppUpdateRow row(app.url);
    row.setDetails(app);
    Asked asked;
    row.showResult(AppUpdateResult::upToDate(), app, asked.openers(false));
    // The sheet's width less the margin on either side.
    const int width = AppUpdatesController::sheetWidth - 2 * SheetColumn::margin;
    row.resize(width, row.height());
    // The shortening depends on the width the label really gets, so the row is shown and the
    // pending events are run before anything is read.
    row.show();
    QApplication::processEvents();
    QLabel* shown = row.versionLabel();
    // U+2026, the single ellipsis character, marks the part left out.
    EXPECT_TRUE(shown->text().contains(QChar(0x2026))) << shown->text().toStdString();
    EXPECT_TRUE(shown->text().startsWith(QStringLiteral("2.14")));
    EXPECT_TRUE(shown->text().endsWith(QStringLiteral("x86_64")));
    // Measured in the label's own font: the shortened text has to fit, or the label would cut it
    // off a second time.
    EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), shown->width());
    // While shortened, the tool tip carries the full version with the build on a second line. Once
    // the version fits, repeating it would add nothing, so the build stands alone, as checked at
    // the end.
    EXPECT_EQ(shown->toolTip(), version + QStringLiteral("\nBuild 42"));
    for (QPushButton* button : {row.action(), row.notes()}) {
        if (!button->isHidden()) {
            EXPECT_LE(button->geometry().right(), row.width()) << button->text().toStdString();
        }
    }
    // The full version must come back, which works if the row shortens from the version it was
    // given and not from the text it last showed.
    row.resize(2000, row.height());
    QApplication::processEvents();
    EXPECT_EQ(shown->text(), version);
    EXPECT_EQ(shown->toolTip(), QStringLiteral("Build 42"));
}

TEST(AppUpdateRow, NamesAndVersionsAreShownAsPlainText)
{
    // By default a QLabel guesses the format, and would show these as italic and bold with the
    // tags gone. As plain text the tags stay readable and can't change the look of the row.
    InstalledApp app = appOf("/apps/demo.desktop", InstalledApp::Source::itself(false), QStringLiteral("<b>1.0</b>"));
    app.name = QStringLiteral("<i>Demo</i>");
    app.build = QStringLiteral("42");
    AppUpdateRow row(app.url);
    // Still the name taken from the file; the details replace it below.
    EXPECT_EQ(row.nameLabel()->text(), QStringLiteral("demo"));
    row.setDetails(app);
    EXPECT_EQ(row.nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.versionLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.nameLabel()->text(), QStringLiteral("<i>Demo</i>"));
    EXPECT_EQ(row.versionLabel()->text(), QStringLiteral("<b>1.0</b>"));
    EXPECT_EQ(row.versionLabel()->toolTip(), QStringLiteral("Build 42"));
}

} // namespace
} // namespace vf
