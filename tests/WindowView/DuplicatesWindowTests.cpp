// The whole window finding copies among the files of a real index, reached through the sidebar.
#include "BrowserView/BrowserViewController.h"
#include "Browser/PaneResults.h"
#include "BrowserView/PaneResultsView.h"
#include "IndexedWindow.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/SidebarRows.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vf::test {
namespace {

// Fills a buffer with a run that starts at seed and repeats every 251 bytes. The same size and
// seed give identical contents, so two calls make copies, while different seeds already differ in
// the first byte.
std::string bytes(std::size_t size, char seed)
{
    std::string made(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        made[i] = char(seed + char(i % 251));
    return made;
}

class DuplicatesWindowTest : public IndexedWindowFixture {};

// Clicking the Duplicates row lists each set of copies of 1 MB or more under the name of its
// first copy, largest saving first; links to one file, small copies and hidden copies are not
// copies a user could reclaim.
TEST_F(DuplicatesWindowTest, TheSidebarsDuplicatesRowListsSetsOfCopies)
{
    const std::string movie = bytes(3'000'000, 'm');
    const std::string report = bytes(2'000'000, 'r');
    tree.file("home/Movies/holiday.mkv", movie);
    tree.file("home/Backup/holiday copy.mkv", movie);
    tree.file("home/Old/holiday.mkv", movie);
    tree.file("home/Documents/report.pdf", report);
    tree.file("home/Backup/report.pdf", report);
    tree.file("home/Documents/notes.txt", bytes(500'000, 'n'));
    tree.file("home/Backup/notes.txt", bytes(500'000, 'n'));
    // The leading dot hides one of the two files, which leaves the visible one with no partner to
    // form a set. The notes above drop out by size instead: 500,000 bytes is under 1 MB.
    tree.file("home/Documents/.secret.bin", bytes(1'500'000, 's'));
    tree.file("home/Backup/secret.bin", bytes(1'500'000, 's'));
    // A hard link gives one file a second name, so its 4 MB exist once on disk and removing either
    // name frees nothing.
    const std::string single = tree.file("home/Documents/disk.img", bytes(4'000'000, 'd'));
    ASSERT_EQ(::link(single.c_str(), tree.path("home/Backup/disk.img").c_str()), 0);
    openIndexedWindow(tree.path("home"));

    SidebarViewController* sidebar = window->sidebar();
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(SidebarRows::clickRow(*sidebar, "insights", "Duplicates"));
    EXPECT_EQ(window->pane().destination(), Destination::duplicates());
    // The search for copies ends after the click returns, so the rows are read only once some have
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return browser().model().rowCount() > 0; }, std::chrono::seconds(20)));

    const auto& rows = browser().model().rows();
    ASSERT_EQ(rows.size(), 2u);
    // Copies are ordered by path and Backup sorts before Movies and Old, so the set takes its
    // title from the file in Backup.
    EXPECT_EQ(rows[0]->group->title, "holiday copy.mkv");
    // One copy stays, so three files of 3 MB give back (3 - 1) × 3 = 6 MB. The pair of reports
    // gives 2 MB, and the tally below adds both to 8 MB.
    EXPECT_EQ(rows[0]->group->detail.value_or(QString()).toStdString(), "3 copies · 3 MB each · 6 MB to reclaim");
    ASSERT_TRUE(rows[0]->children);
    std::vector<std::string> copies;
    for (const auto& child : *rows[0]->children)
        copies.push_back(child->entry.url().path());
    EXPECT_EQ(copies, (std::vector<std::string> {home + "/Backup/holiday copy.mkv", home + "/Movies/holiday.mkv",
                                                 home + "/Old/holiday.mkv"}));
    EXPECT_EQ(rows[1]->group->title, "report.pdf");
    EXPECT_EQ(rows[1]->group->detail.value_or(QString()).toStdString(), "2 copies · 2 MB each · 2 MB to reclaim");
    // This has to stop the test on failure, since std::get throws when the variant holds another
    // type.
    ASSERT_TRUE(std::holds_alternative<PaneResults::Summary>(browser().results().record().tally));
    EXPECT_EQ(std::get<PaneResults::Summary>(browser().results().record().tally).text.toStdString(),
              "2 sets of duplicates · 8 MB to reclaim");

    QApplication::processEvents();
    if (const QByteArray path = qgetenv("VF_SCREENSHOT"); !path.isEmpty())
        window->window()->grab().save(QString::fromLocal8Bit(path));
}

} // namespace
} // namespace vf::test
