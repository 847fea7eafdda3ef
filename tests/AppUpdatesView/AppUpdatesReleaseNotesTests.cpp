/*
 * Drives the updates sheet over one installed package and checks whether the notes of the newer
 * release reach its row and its notes window. Stub steps supply the application and the package
 * lookup, while the check step runs the real AppUpdateCheck::check on catalogue files in a
 * temporary tree. The fixture's open() wires these steps, shows the sheet and waits for the first
 * result, so a test has to write its catalogues before calling it. One test follows a gzipped
 * catalogue to the text on screen; the other expects no notes, yet still the newer version.
 */
#include "AppUpdatesView/AppUpdatesController.h"

#include "TestSupport/ProgramRun.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScreenshotFolder.h"
#include "TestSupport/TempTree.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace vf {
namespace {

// Two traps sit in this text: a German paragraph, and a release 1.0~rc1 that equals the installed
// version. Neither may appear in the notes shown for 1.0. The catalogue says plain 1.0 while the
// package candidate is 1:1.0-2, so the match has to work without the epoch and the Debian
// revision.
const char kCatalogue[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<components version="0.14" origin="bookworm-main">
  <component type="desktop-application">
    <id>org.example.DemoViewer</id>
    <pkgname>demo-viewer</pkgname>
    <releases>
      <release version="1.0"><description>
        <p>Pictures open faster.</p>
        <p xml:lang="de">Bilder öffnen schneller.</p>
        <ul><li>Zoom with two fingers</li><li>A crash on empty folders is gone</li></ul>
      </description></release>
      <release version="1.0~rc1"><description><p>The first test release.</p></description></release>
    </releases>
  </component>
</components>
)";

// Takes the first URL, so the list must not be empty. The package name has to equal both the key
// in newerCandidate and the pkgname in the catalogues, or the row finds no update and no notes.
QCoro::Task<std::vector<InstalledApp>> readViewer(std::vector<URL> urls)
{
    InstalledApp app;
    app.url = urls.front();
    app.name = QStringLiteral("Demo Viewer");
    app.bundleID = QStringLiteral("org.example.DemoViewer.desktop");
    app.version = QStringLiteral("1.0~rc1");
    app.source = InstalledApp::Source::systemPackage("demo-viewer");
    co_return std::vector<InstalledApp> {app};
}

// What apt-cache policy says after the last apt update: a newer candidate.
QCoro::Task<AppUpdateCheck::Lookups> newerCandidate(std::vector<InstalledApp>)
{
    AppUpdateCheck::Lookups lookups;
    // Creates the empty map first; without it the next line would dereference an optional that
    // holds nothing.
    lookups.packages.emplace();
    (*lookups.packages)["demo-viewer"] = DebianPackages::Policy {"1:1.0~rc1-1", "1:1.0-2"};
    co_return lookups;
}

class AppUpdatesReleaseNotes : public ::testing::Test {
protected:
    // The sheet over one packaged application, checked for real against the catalogues of `folder`.
    std::unique_ptr<AppUpdatesController> open(const std::string& folder, std::int64_t limit = AppStreamNotes::fileLimit)
    {
        AppUpdatesController::Steps steps;
        steps.read = &readViewer;
        steps.lookUp = &newerCandidate;
        // Captures folder and limit by value, because the steps move into the sheet, which
        // outlives this call and its reference parameter.
        steps.check = [folder, limit](InstalledApp app, AppUpdateCheck::Lookups lookups, CancelToken token) {
            AppUpdateCheck::CheckSettings settings;
            settings.notes.catalogueFolders = {folder};
            settings.notes.limit = limit;
            settings.notes.token = token;
            return AppUpdateCheck::check(std::move(app), std::move(lookups), std::move(settings));
        };
        auto sheet = std::make_unique<AppUpdatesController>(std::vector<URL> {URL::fileURL("/usr/share/applications/demo.desktop")},
                                                            std::move(steps));
        sheet->show();
        // The slot is an optional that stays empty until the check has finished; the texts of the
        // row are read only after this wait.
        EXPECT_TRUE(test::waitUntil([&] { return sheet->results()[0].has_value(); }));
        return sheet;
    }

    // gzip replaces the file with path.gz, so the folder afterwards holds just the compressed
    // catalogue and notes can't come from a plain copy.
    std::string gzipped(const std::string& path)
    {
        const test::ProgramRun zipped = test::runProgram({"gzip", "-f", path});
        EXPECT_EQ(zipped.status, 0) << zipped.output;
        return path + ".gz";
    }

    test::TempTree tree;
};

TEST_F(AppUpdatesReleaseNotes, WhatsNewShowsTheNotesOfTheNewerRelease)
{
    gzipped(tree.file("swcatalog/bookworm-main.xml", kCatalogue));
    const auto sheet = open(tree.path("swcatalog"));
    AppUpdateRow& row = *sheet->rows()[0];
    // In Debian's order a tilde sorts before the end of a string, so 1.0~rc1 is older than 1.0.
    // The message pairs the package's candidate with the application's own version, not with the
    // installed package version 1:1.0~rc1-1.
    EXPECT_EQ(row.status()->text(), QStringLiteral("Version 1:1.0-2 is available (you have 1.0~rc1)."));
    ASSERT_FALSE(row.notes()->isHidden());
    EXPECT_EQ(row.notes()->text(), QString::fromUtf8("What’s New"));
    QTest::mouseClick(row.notes(), Qt::LeftButton);
    // A fatal check, since the lines below dereference the window.
    ASSERT_NE(row.notesWindow(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return row.notesWindow()->isVisible(); }));
    EXPECT_EQ(row.notesWindow()->windowTitle(), QString::fromUtf8("What’s New in Demo Viewer"));
    EXPECT_EQ(row.notesWindow()->findChild<QLabel*>(QStringLiteral("heading"))->text(), QStringLiteral("Demo Viewer 1:1.0-2"));
    EXPECT_EQ(row.notesWindow()->findChild<QPlainTextEdit*>()->toPlainText(),
              QString::fromUtf8("Pictures open faster.\n\n• Zoom with two fingers\n• A crash on empty folders is gone"));
    EXPECT_EQ(sheet->summary()->text(), QStringLiteral("1 update available"));

    // The sheet with the notes' window beside it, for a reviewer.
    const QPixmap sheetPicture = sheet->grab();
    const QPixmap notesPicture = row.notesWindow()->grab();
    // Wide enough for both pictures and a gap of 8 pixels, and as high as the taller one, so
    // neither is cut.
    QPixmap picture(sheetPicture.width() + notesPicture.width() + 8, std::max(sheetPicture.height(), notesPicture.height()));
    picture.fill(Qt::gray);
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, sheetPicture);
    painter.drawPixmap(sheetPicture.width() + 8, 0, notesPicture);
    painter.end();
    const QString saved = test::screenshotFolder() + QStringLiteral("/app-updates-release-notes.png");
    EXPECT_TRUE(picture.save(saved)) << saved.toStdString();
}

// A catalogue padded past the limit once uncompressed, and one that declares entities: both are
// refused, the check still tells of the newer version, without notes.
TEST_F(AppUpdatesReleaseNotes, AHostileCatalogueIsRefusedAndTheUpdateStillShows)
{
    // 1 << 20 is 1,048,576 bytes. Four blocks of that many blanks push the sentence well past it,
    // yet they compress to a few kilobytes, so a limit applied to the compressed size would not
    // catch this file.
    const std::int64_t limit = 1 << 20;
    tree.folder("hostile");
    std::ofstream huge(tree.path("hostile/a-huge.xml"), std::ios::binary);
    huge << "<components><component><pkgname>demo-viewer</pkgname><releases><release version=\"1.0\"><description><p>";
    const std::string blanks(1 << 20, ' ');
    for (int i = 0; i < 4; ++i)
        huge << blanks;
    // Notes, but only past the limit: read whole, the file would give them.
    huge << "Notes past the limit.</p></description></release></releases></component></components>";
    // Flushes the stream, so gzip reads the complete file.
    huge.close();
    gzipped(tree.path("hostile/a-huge.xml"));
    // Expanded, d is 10 c, 100 b or 1,000 a of 23 characters, about 23,000 in total. That stays
    // far below the limit, so the missing notes can't be explained by size.
    tree.file("hostile/b-entities.xml", R"(<?xml version="1.0"?>
<!DOCTYPE components [<!ENTITY a "laugh laugh laugh laugh"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>
<components><component><pkgname>demo-viewer</pkgname><releases><release version="1.0">
<description><p>&d;</p></description></release></releases></component></components>)");
    const auto sheet = open(tree.path("hostile"), limit);
    AppUpdateRow& row = *sheet->rows()[0];
    EXPECT_EQ(row.status()->text(), QStringLiteral("Version 1:1.0-2 is available (you have 1.0~rc1)."));
    EXPECT_TRUE(row.notes()->isHidden());
    EXPECT_TRUE(sheet->results()[0]->notes().isEmpty());
    // Calls the slot directly, as a hidden button can't be clicked: even then no window may be
    // made.
    row.openNotes();
    EXPECT_EQ(row.notesWindow(), nullptr);
}

} // namespace
} // namespace vf
