// A request in plain English typed into a whole window's search field: the index finds the one
// file that is all the request asks for, and the scope bar's summary shows what was understood.
#include "AI/Dates.h"
#include "AI/QueryInterpreter.h"
#include "BrowserView/ListingModel.h"
#include "IndexedWindow.h"
#include "WindowView/BrowserWindowSearch.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

// A sparse file of `size` bytes modified at `when`.
void makeFile(const std::string& path, std::int64_t size, const QDateTime& when)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0) << path;
    ASSERT_EQ(::ftruncate(descriptor, size), 0);
    ::close(descriptor);
    const struct timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class RequestWindowTest : public IndexedWindowFixture {
protected:
    void SetUp() override
    {
        // The middle of last week in the calendar the window reads requests with.
        const Dates dates {QDateTime::currentDateTime(), Calendar::current()};
        const Dates::Range lastWeek = dates.previous(Calendar::Component::weekOfYear);
        ASSERT_TRUE(lastWeek.start && lastWeek.end);
        const QDateTime midWeek = lastWeek.start->addSecs(lastWeek.start->secsTo(*lastWeek.end) / 2);
        const std::string root = tree.folder("home");
        tree.folder("home/work");
        makeFile(root + "/work/small.pdf", 50'000'000, midWeek);
        makeFile(root + "/work/report.pdf", 150'000'000, midWeek);
        makeFile(root + "/work/older.pdf", 200'000'000, midWeek.addDays(-40));
        makeFile(root + "/work/photo.jpg", 150'000'000, midWeek);
        openIndexedWindow(root);
    }
};

TEST_F(RequestWindowTest, LargePdfsFromLastWeekShowTheOnePdfAndWhatWasUnderstood)
{
    const QString request = QStringLiteral("large pdfs from last week");
    const SearchFilter understood = QueryInterpreter::parse(request).filter;
    ASSERT_TRUE(understood.summary().startsWith(QStringLiteral("PDFs · Over 100 MB · Modified ")))
        << understood.summary().toStdString();

    QLineEdit* field = window->search().field();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, request);
    const QString expected = QStringLiteral("1 result everywhere · ") + understood.summary();
    ASSERT_TRUE(waitUntil([&] { return bar().summary() == expected; }, std::chrono::seconds(20)))
        << bar().summary().toStdString();
    EXPECT_TRUE(bar().isVisible());
    ASSERT_EQ(browser().model().rowCount(), 1);
    EXPECT_EQ(browser().model().rows().front()->entry.name(), "report.pdf");

    // Under Xvfb a picture of the window goes where VF_SCREENSHOTS says.
    if (const char* folder = std::getenv("VF_SCREENSHOTS"); folder && QGuiApplication::platformName() != "offscreen")
        window->window()->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/request-chips.png"));
}

} // namespace
} // namespace vf::test
