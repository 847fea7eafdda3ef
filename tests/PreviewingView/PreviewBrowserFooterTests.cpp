/*
 * Checks the preview browser's footer and file detail view, first by themselves and then inside a
 * working browser. The footer is tested by table: each case edits a fresh set of facts, apply()
 * receives it, and the texts and buttons are read back. The browser tests go through Browsing, a
 * controller over real temporary folders whose reads can be held at a gate; listing and measuring
 * end later, so these tests wait for a text or button to appear. Another table settles when the
 * detail view previews a file and when it only summarises. Theme colours are checked by rendering
 * a widget into an image and reading one pixel.
 */
#include "PreviewingView/PreviewBrowserFooter.h"

#include "../Previewing/DiskListing.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Platform/NotificationCenter.h"
#include "Platform/OneShot.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Previewing/PreviewItem.h"
#include "Previewing/PreviewMeasurement.h"
#include "Previews/MediaAnalysisReader.h"
#include "PreviewingView/PreviewBrowserController.h"
#include "PreviewingView/PreviewFileView.h"
#include "PreviewingView/PreviewOutlineModel.h"
#include "PreviewingView/PreviewOutlineView.h"
#include "Support/Format.h"
#include "Theme/ColorTheme.h"
#include "Theme/ColorThemeOptions.h"
#include "Theme/ThemeSurfaceRole.h"
#include "ThemeView/ThemeStyleView.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/ElidedLabel.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <unistd.h>

namespace vf {
namespace {

using Facts = PreviewBrowserFooter::Facts;

// Facts carry errors as exception pointers; this makes one from an errno value without throwing.
std::exception_ptr posix(int code)
{
    return std::make_exception_ptr(PosixError(code));
}

// A folder of twelve with nothing selected and nothing loading.
Facts folder()
{
    Facts facts;
    facts.path = QStringLiteral("~/work/box");
    facts.container = true;
    // The full count and the count left by the filter. They are equal while nothing is filtered,
    // and a case with a query lowers only the second, as in "3 of 12 items".
    facts.roots = 12;
    facts.shownRoots = 12;
    return facts;
}

// What the status says, whether the spinner and the two buttons show, for each state of the
// session, the listing and the workers; errors win in their fixed order and hide every count.
TEST(PreviewBrowserFooter, StatusTextsButtonsAndErrorsFollowTheirOrder)
{
    // An archive's note follows whatever else the status says, be it the file count, "Loading…", a
    // filter count or a measured size.
    const QString note = QStringLiteral("Encrypted");
    const QString dot = QStringLiteral(" · ");
    // The footer shows this text as it receives it. Beside an archive listing it appears only for
    // a selected member, because the root's own line is then the archive's file count and size.
    const QString measured = Format::bytes(1000) + dot + Format::bytes(4096) + QStringLiteral(" on disk");
    // Together the cases fix a precedence: work in progress, with "Calculating…" ahead of
    // "Loading…", then errors, then sizes and counts. An archive's own figure, such as 7 files, is
    // separate from the 12 roots, so filtering it gives "2 of 12 items" and not a share of 7.
    const struct {
        const char* what;
        // Edits the plain folder of twelve, so a case states only what differs from it.
        std::function<void(Facts&)> change;
        QString status;
        // Covers the spinner and the Cancel button, which appear and vanish together. A case that
        // leaves out this flag or the next one asserts that those widgets are hidden.
        bool busy = false;
        bool measure = false;
    } cases[] = {
        {"a folder of twelve", [](Facts&) {}, QStringLiteral("12 items")},
        {"a folder of one", [](Facts& f) { f.roots = f.shownRoots = 1; }, QStringLiteral("1 item")},
        {"filtered", [](Facts& f) { f.query = QStringLiteral("a"), f.shownRoots = 3; }, QStringLiteral("3 of 12 items")},
        {"a filter of spaces and a line break is none",
         [](Facts& f) { f.query = QStringLiteral("  \n "), f.shownRoots = 12; }, QStringLiteral("12 items")},
        {"the folder loading", [](Facts& f) { f.session.isLoading = true; }, QStringLiteral("Loading…"), true},
        {"measuring while an archive member loads",
         [](Facts& f) { f.measurement.isLoading = true, f.archiveContent.isLoading = true, f.measurable = true; },
         QStringLiteral("Calculating…"), true, false},
        {"a copy being fetched", [](Facts& f) { f.providerLoading = true; }, QStringLiteral("Loading…"), true},
        {"a folder that can be measured", [](Facts& f) { f.measurable = true; }, QStringLiteral("12 items"), false, true},
        {"the provider's sentence before every error",
         [](Facts& f) {
             // All four sources of error are set at once, so the text shows which one comes first.
             f.providerError = QStringLiteral("Open this file to download it.");
             f.measurement.error = posix(EACCES), f.archiveContent.error = posix(EIO), f.session.error = posix(ENOENT);
         },
         QStringLiteral("Open this file to download it.")},
        {"the measurement's error before the archive's and the session's",
         [](Facts& f) {
             // The same without the provider's sentence: of the three left, EACCES from the
             // measurement must win over EIO and ENOENT.
             f.measurement.error = posix(EACCES), f.archiveContent.error = posix(EIO), f.session.error = posix(ENOENT);
         },
         PosixError(EACCES).message()},
        {"the archive content's error before the session's",
         [](Facts& f) { f.archiveContent.error = posix(EIO), f.session.error = posix(ENOENT); }, PosixError(EIO).message()},
        {"the session's error hides the count",
         [](Facts& f) { f.session.error = std::make_exception_ptr(FileError(FileError::Code::tooLarge)); },
         FileError(FileError::Code::tooLarge).message()},
        {"loading wins over an error", [](Facts& f) { f.session.isLoading = true, f.session.error = posix(EIO); },
         QStringLiteral("Loading…"), true},
        {"a selected item's measured size", [&](Facts& f) { f.selected = true, f.measurementText = measured; }, measured},
        {"the root's measured size", [&](Facts& f) { f.measurementText = measured; }, measured},
        {"an archive", [](Facts& f) { f.archive = PreviewBrowserFooter::Archive {7, 1500, {}}; },
         QStringLiteral("7 files") + dot + Format::bytes(1500)},
        {"an archive with a note", [&](Facts& f) { f.archive = PreviewBrowserFooter::Archive {1, 20, note}; },
         QStringLiteral("1 file") + dot + Format::bytes(20) + dot + note},
        {"an archive's note while loading",
         [&](Facts& f) { f.archive = PreviewBrowserFooter::Archive {7, 1500, note}, f.session.isLoading = true; },
         QStringLiteral("Loading…") + dot + note, true},
        {"an archive filtered keeps its note once",
         [&](Facts& f) { f.archive = PreviewBrowserFooter::Archive {7, 1500, note}, f.query = QStringLiteral("x"), f.shownRoots = 2; },
         QStringLiteral("2 of 12 items") + dot + note},
        {"a measured member of an archive with a note",
         [&](Facts& f) { f.archive = PreviewBrowserFooter::Archive {7, 1500, note}, f.selected = true, f.measurementText = measured; },
         measured + dot + note},
        {"the root's size beside an archive listing gives way to the listing",
         [&](Facts& f) { f.archive = PreviewBrowserFooter::Archive {7, 1500, {}}, f.measurementText = measured; },
         QStringLiteral("7 files") + dot + Format::bytes(1500)},
        {"a single file", [](Facts& f) { f.container = false, f.rootSize = 2048, f.rootKind = QStringLiteral("Text"); },
         Format::bytes(2048)},
        {"a single file of no known size",
         [](Facts& f) { f.container = false, f.rootSize = std::nullopt, f.rootKind = QStringLiteral("Socket"); },
         QStringLiteral("Socket")},
    };
    // One footer serves all cases in turn, so a text, tool tip or button left over from the state
    // before would fail the next case.
    PreviewBrowserFooter footer;
    // A child counts as visible only if its parents are shown too, so without this every
    // visibility check would see false.
    footer.show();
    EXPECT_EQ(footer.height(), 28);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Facts facts = folder();
        c.change(facts);
        footer.apply(facts);
        EXPECT_EQ(footer.status()->text(), c.status);
        EXPECT_EQ(footer.status()->toolTip(), c.status);
        EXPECT_EQ(footer.path()->text(), facts.path);
        EXPECT_EQ(footer.progress()->isVisible(), c.busy);
        EXPECT_EQ(footer.cancelButton()->isVisible(), c.busy);
        EXPECT_EQ(footer.measureButton()->isVisible(), c.measure);
    }
}

// The buttons reach the browser.
TEST(PreviewBrowserFooter, ButtonsCallBack)
{
    PreviewBrowserFooter footer;
    footer.resize(600, PreviewBrowserFooter::barHeight);
    footer.show();
    int calculated = 0;
    int cancelled = 0;
    footer.onCalculate = [&] { ++calculated; };
    footer.onCancel = [&] { ++cancelled; };
    Facts facts = folder();
    facts.measurable = true;
    facts.session.isLoading = true;
    footer.apply(facts);
    // click() works on any enabled button whether or not it is visible, so the test needs no state
    // in which both buttons show.
    footer.measureButton()->click();
    footer.cancelButton()->click();
    EXPECT_EQ(calculated, 1);
    EXPECT_EQ(cancelled, 1);
}

// Reads folders from the disk, each read first waiting for the gate while one is set.
QCoro::Task<Listing> gatedRead(std::shared_ptr<std::shared_ptr<OneShot<bool>>> gate, URL folder)
{
    // Copies the gate as the read begins. Setting it to null afterwards does not release a read
    // that already waits; only answer() does. The outer pointer lets a test change the gate after
    // the browser has been given its reader.
    if (const std::shared_ptr<OneShot<bool>> waiting = *gate) {
        auto nothing = [] {};
        co_await OneShot<bool>::wait(waiting, nothing);
    }
    // The disk is read only after the gate, so a held read sees the folder as it is on release.
    co_return co_await test::listFolder(std::move(folder));
}

// A browser over real folders, its reads held while `gate` is set, every icon a red square.
struct Browsing {
    // The members are built in this order and destroyed in reverse: the folder must exist before
    // the defaults file is placed in it, and the browser, made from the others, comes last and
    // goes first.
    QTemporaryDir folder;
    NotificationCenter notifications;
    // Keeps the settings in a file of the temporary folder, so each test starts without stored
    // preferences and leaves none behind.
    Prefs preferences {std::make_shared<UserDefaults>(folder.filePath(QStringLiteral("defaults"))),
                       QStringLiteral("vf.previewfooter.test"), &notifications};
    MediaAnalysisReader media;
    // Starts out pointing at null, which lets reads run straight through until a test sets a gate.
    std::shared_ptr<std::shared_ptr<OneShot<bool>>> gate = std::make_shared<std::shared_ptr<OneShot<bool>>>();
    // Exactly the detail view's icon size, which the test later expects of the pixmap shown there.
    QPixmap drawn = [] {
        QPixmap square(PreviewFileView::iconSize, PreviewFileView::iconSize);
        square.fill(Qt::red);
        return square;
    }();
    // The reader holds its own share of the gate, while the icon function reaches `drawn` through
    // `this`, so `drawn` has to be initialised above.
    PreviewBrowserController browser {PreviewBrowserController::Services {
        preferences, nullptr, media, {},
        [gate = gate](URL folder, bool, ApplicationsFolders, CancelToken) { return gatedRead(gate, std::move(folder)); },
        CopyProviders(), {}, [this](const FileEntry&) { return QIcon(drawn); }}};

    // The browser has to be shown for the visibility of the widgets inside it to mean anything.
    Browsing()
    {
        browser.resize(1000, 600);
        browser.show();
    }
};

// The browser's footer and detail view over a real folder: Cancel shows while the folder loads
// and stops it; a chosen file gets its icon, name and measured size; a chosen folder offers
// Calculate Size, which measures it.
TEST(PreviewBrowserFooterInBrowser, CancelStopsALoadAndTheDetailShowsTheMeasuredSize)
{
    test::TempTree tree;
    // Five bytes, which is why the measured size is later expected to begin with Format::bytes(5).
    tree.file("box/a.txt", "hello");
    tree.file("box/inner/b.txt", "b");
    Browsing browsing;
    PreviewBrowserController& browser = browsing.browser;
    const auto& gate = browsing.gate;
    PreviewBrowserFooter& footer = *browser.footer();
    const std::optional<FileEntry> box = FileEntry::fromURL(URL::fileURL(tree.path("box"), true));
    ASSERT_TRUE(box);

    *gate = std::make_shared<OneShot<bool>>();
    // The gate keeps this load from finishing, so the loading state can be checked without waiting
    // or racing it.
    browser.session().show(*box, false, ApplicationsFolders::standard());
    EXPECT_EQ(footer.status()->text(), QStringLiteral("Loading…"));
    EXPECT_TRUE(footer.cancelButton()->isVisible());
    EXPECT_TRUE(footer.progress()->isVisible());
    EXPECT_TRUE(footer.path()->text().endsWith(QStringLiteral("/box")));
    // Takes effect within the click: the checks below follow at once, while the read is still held
    // at its gate.
    footer.cancelButton()->click();
    EXPECT_FALSE(browser.session().isLoading());
    EXPECT_FALSE(footer.cancelButton()->isVisible());
    EXPECT_FALSE(footer.progress()->isVisible());
    // A cancelled load leaves an empty listing and no error, so the plain count is shown.
    EXPECT_EQ(footer.status()->text(), QStringLiteral("0 items"));
    (*gate)->answer(true);

    *gate = nullptr;
    // With the gate cleared, the same root now loads without a stop and lists "a.txt" and "inner".
    browser.session().show(*box, false, ApplicationsFolders::standard());
    ASSERT_TRUE(test::waitUntil([&] { return footer.status()->text() == QStringLiteral("2 items"); }));
    // Looks a row up by its text, so the test does not depend on the sort order. An unknown name
    // gives an invalid index, which selects nothing.
    const auto row = [&](const QString& name) {
        for (int at = 0; at < browser.outlineModel()->rowCount(); ++at)
            if (browser.outlineModel()->index(at, 0).data().toString() == name)
                return browser.outlineModel()->index(at, 0);
        return QModelIndex();
    };
    PreviewFileView& detail = *browser.fileView();
    // Choosing a row in the outline is the only step needed: the session's selection, the detail
    // view and the footer all follow from it.
    browser.outline()->setCurrentIndex(row(QStringLiteral("a.txt")));
    ASSERT_TRUE(browser.session().selected());
    EXPECT_EQ(detail.title()->text(), QStringLiteral("a.txt"));
    EXPECT_EQ(detail.icon()->pixmap().size(), QSize(PreviewFileView::iconSize, PreviewFileView::iconSize));
    // Asks whether the label itself was hidden, not whether it can be seen; it is present before
    // the size is known.
    EXPECT_FALSE(detail.sizeSummary()->isHidden());
    // A file is measured without being asked, and the finished text ends in " on disk".
    ASSERT_TRUE(test::waitUntil([&] { return detail.sizeSummary()->text().endsWith(QStringLiteral(" on disk")); }))
        << detail.sizeSummary()->text().toStdString();
    EXPECT_TRUE(detail.sizeSummary()->text().startsWith(Format::bytes(5)));
    // Both views show the same measurement, so their texts must agree to the letter.
    EXPECT_EQ(footer.status()->text(), detail.sizeSummary()->text());
    EXPECT_FALSE(footer.measureButton()->isVisible());

    browser.outline()->setCurrentIndex(row(QStringLiteral("inner")));
    EXPECT_EQ(detail.title()->text(), QStringLiteral("inner"));
    // Unlike a file, a folder shows no size until one is asked for, and the footer offers the
    // button instead.
    EXPECT_TRUE(detail.sizeSummary()->isHidden());
    ASSERT_TRUE(test::waitUntil([&] { return footer.measureButton()->isVisible(); }));
    footer.measureButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return detail.sizeSummary()->text().endsWith(QStringLiteral(" on disk")); }))
        << detail.sizeSummary()->text().toStdString();
    // The folder could be measured completely, so its size is given without that qualification.
    EXPECT_FALSE(detail.sizeSummary()->text().startsWith(QStringLiteral("At least")));
    EXPECT_FALSE(detail.sizeSummary()->isHidden());
    EXPECT_TRUE(footer.measureButton()->isVisible()) << "measured again on request";
}

// The detail view previews a regular file on disk and summarises anything else: a link, a file
// gone since it was listed and anything after close() get the summary only.
TEST(PreviewFileViewShows, APreviewOnlyForARegularFileStillOnDisk)
{
    test::TempTree tree;
    tree.file("box/notes.txt", "hello\n");
    // Two bytes are enough, since the cases test which view is chosen and not what the archive
    // holds.
    tree.file("box/pack.zip", "PK");
    tree.symlink("box/link.txt", "notes.txt");
    tree.file("box/gone.txt", "g");
    QTemporaryDir folder;
    NotificationCenter notifications;
    Prefs preferences(std::make_shared<UserDefaults>(folder.filePath(QStringLiteral("defaults"))),
                      QStringLiteral("vf.previewfileview.test"), &notifications);
    MediaAnalysisReader media;
    PreviewFileView view(preferences, nullptr, media, {}, CopyProviders(), {}, {});
    view.resize(600, 400);
    view.show();
    int told = 0;
    view.onSearchAvailabilityChanged = [&] { ++told; };
    // The expectation names the file if no entry can be made, before the empty optional would be
    // dereferenced.
    const auto entry = [&](const char* name) {
        std::optional<FileEntry> made = FileEntry::fromURL(URL::fileURL(tree.path(std::string("box/") + name)));
        EXPECT_TRUE(made) << name;
        return *made;
    };
    const FileEntry box = *FileEntry::fromURL(URL::fileURL(tree.path("box"), true));
    // Made before the unlink, so it describes a file that is no longer there when the view is
    // asked to show it.
    const FileEntry gone = entry("gone.txt");
    ::unlink(tree.path("box/gone.txt").c_str());
    // The link leads to the very text file that is previewed in the first case, yet gets a
    // summary: the entry itself must be a regular file. The archive appears twice, because it is
    // previewed as an item but only summarised as the root.
    const struct {
        const char* what;
        std::optional<FileEntry> item;   // none: the root itself
        std::optional<FileEntry> root;
        bool previewed;
        QString title;
    } cases[] = {
        {"a text file in the folder", entry("notes.txt"), box, true, QStringLiteral("notes.txt")},
        {"the folder itself", std::nullopt, box, false, QStringLiteral("box")},
        {"an archive shown as the root (the browser lists it)", std::nullopt, entry("pack.zip"), false, QStringLiteral("pack.zip")},
        {"an archive chosen in the folder", entry("pack.zip"), box, true, QStringLiteral("pack.zip")},
        {"a link to a text file", entry("link.txt"), box, false, QStringLiteral("link.txt")},
        {"a file gone since it was listed", gone, box, false, QStringLiteral("gone.txt")},
        {"no root", std::nullopt, std::nullopt, false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = told;
        const auto item = c.item ? std::make_shared<PreviewItem>(*c.item, nullptr) : nullptr;
        view.show(item.get(), c.root);
        EXPECT_EQ(!view.showsSummary(), c.previewed);
        EXPECT_EQ(view.title()->text(), c.title);
        // Exactly one call for each show(), even from one summary to the next, so the callback
        // does not depend on the view having changed.
        EXPECT_EQ(told, before + 1);
    }
    // A regular file can be the root as well; with no item chosen it is previewed itself. This
    // also gives close() a preview to end and a title that must stay.
    view.show(nullptr, entry("notes.txt"));
    ASSERT_FALSE(view.showsSummary());
    view.close();
    view.show(nullptr, box);
    EXPECT_EQ(view.title()->text(), QStringLiteral("notes.txt")) << "nothing is shown after close()";
}

// What a widget paints behind its children, as "#rrggbb".
QString background(QWidget& view)
{
    QImage image(view.size(), QImage::Format_RGB32);
    // A colour that is not expected anywhere, so a widget that paints no background is recognised
    // by "#ff00ff".
    image.fill(Qt::magenta);
    // Without the DrawChildren flag the child widgets are left out, so a label or button cannot
    // cover the pixel that is read.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // Two pixels in from the right edge at half height: in an image of 600 by 28 that is x = 598,
    // y = 14.
    return image.pixelColor(image.width() - 2, image.height() / 2).name();
}

// The browser, its footer and list take the colour theme's content colour and the detail view its
// preview colour; the system theme gives the native look back.
TEST(PreviewBrowserTheme, TheFooterListAndDetailFollowTheColourTheme)
{
    Browsing browsing;
    PreviewBrowserController& browser = browsing.browser;
    // Taken before any theme is applied, so the last check compares with the real native colour
    // and not with a fixed one.
    const QString before = background(*browser.footer());
    // Only the browser is passed; the footer, list and detail view must get their colours through
    // it.
    ThemeStyleView::apply(ColorThemeOptions(ColorTheme::blue()), {&browser}, Appearance {});
    const QString content = ColorTheme::blue().surface(ThemeSurfaceRole::content, false).name();
    EXPECT_EQ(background(browser), content);
    EXPECT_EQ(background(*browser.footer()), content);
    // A scroll area's contents are painted on its viewport, so the list's colour has to be read
    // there.
    EXPECT_EQ(background(*browser.outline()->viewport()), content);
    EXPECT_EQ(background(*browser.fileView()), ColorTheme::blue().surface(ThemeSurfaceRole::preview, false).name());
    ThemeStyleView::apply(ColorThemeOptions(ColorTheme::system()), {&browser}, Appearance {});
    EXPECT_EQ(background(*browser.footer()), before);
}

} // namespace
} // namespace vf
