#include "PaneViewFixtures.h"

#include "Browser/BrowserLoading.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/PaneReads.h"
#include "Support/Format.h"
#include "TestSupport/RunTask.h"

#include <QHeaderView>
#include <QTest>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using test::waitUntil;

class PaneDatesTest : public test::PaneViewTest {};

// Sets the file's modification date; false when its disk cannot keep that date (ext4 stops at
// 1901 and 2446 and keeps the nearest end instead).
bool setModified(const std::string& path, const QDateTime& when)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(when.toSecsSinceEpoch()), 0}};
    struct stat status {};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0
           && ::lstat(path.c_str(), &status) == 0 && status.st_mtim.tv_sec == times[1].tv_sec;
}

// Dates far from 1970 on both sides, read from the disk: each row shows its own date, and a sort
// by date from the header puts the rows in time order either way.
TEST_F(PaneDatesTest, DatesFarFrom1970AreShownAndSortedInTimeOrder)
{
    test::TempTree folder;
    const struct {
        const char* name;
        QDateTime when;
        const char* shows;   // a part of the shown text
    } dates[] = {
        {"1600.txt", QDateTime(QDate(1600, 3, 1), QTime(12, 0)), "1600"},
        {"1901.txt", QDateTime(QDate(1901, 12, 14), QTime(12, 0)), "1901"},
        {"1970.txt", QDateTime(QDate(1970, 6, 1), QTime(12, 0)), "1970"},
        {"now.txt", QDateTime::currentDateTime(), "Today"},
        {"2299.txt", QDateTime(QDate(2299, 1, 1), QTime(12, 0)), "2299"},
    };
    QStringList oldestFirst;
    for (const auto& date : dates) {
        const std::string path = folder.file(date.name, "x");
        if (setModified(path, date.when)) {
            oldestFirst << date.name;
            continue;
        }
        ASSERT_STREQ(date.name, "1600.txt") << "the disk keeps every date from 1901 to 2446";
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    auto p = pane(DirectoryReader(CopyProviders()));
    p->reads().load(URL::fileURL(folder.root(), true));
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    ASSERT_EQ(names(*p).size(), oldestFirst.size());

    const int column = ListColumns::indexOf(QStringLiteral("modified"));
    ASSERT_FALSE(p->outline()->header()->isSectionHidden(column));
    for (std::size_t row = 0; row < p->model().rows().size(); ++row) {
        const std::string name = p->model().rows()[row]->entry.name();
        const auto date = std::find_if(std::begin(dates), std::end(dates), [&](const auto& d) { return d.name == name; });
        const QString shown = p->model().data(p->model().index(int(row), column)).toString();
        EXPECT_EQ(shown, Format::date(date->when)) << name;
        EXPECT_TRUE(shown.contains(QLatin1String(date->shows))) << name << ": " << shown.toStdString();
    }

    QHeaderView* header = p->outline()->header();
    const auto click = [&] {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    QStringList newestFirst = oldestFirst;
    std::reverse(newestFirst.begin(), newestFirst.end());
    click();
    EXPECT_EQ(names(*p), newestFirst);
    click();
    EXPECT_EQ(names(*p), oldestFirst);
}

} // namespace
} // namespace vf
