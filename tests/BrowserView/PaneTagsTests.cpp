#include "PaneViewFixtures.h"

#include "Browser/BrowserLoading.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/PaneReads.h"
#include "Platform/NotificationCenter.h"
#include "Tags/TagStore.h"
#include "TestSupport/RunTask.h"

#include <QSignalSpy>

#include <cstring>
#include <functional>

#include <sys/xattr.h>
#include <unistd.h>

namespace vf {
namespace {

using test::waitUntil;

class PaneTagsTest : public test::PaneViewTest {
protected:
    static QString tagsShown(BrowserViewController& pane, const QString& name)
    {
        const int column = ListColumns::indexOf(QStringLiteral("tags"));
        const auto& rows = pane.model().rows();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (QString::fromStdString(rows[row]->entry.name()) == name)
                return pane.model().data(pane.model().index(int(row), column)).toString();
        }
        return QStringLiteral("(no row)");
    }
};

// Tags set by another program show in the Tags column once read, a sort by tags follows them,
// and a reload reads them again.
TEST_F(PaneTagsTest, TheTagsColumnAndSortFollowTheStore)
{
    test::TempTree folder;
    const std::string tagged = folder.file("a.txt", "x");
    folder.file("b.txt", "y");
    if (::lsetxattr(tagged.c_str(), TagStore::mirrorAttribute, "Work,Red", 8, 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    prefs.setHiddenListColumns({});
    prefs.setSortColumn(QStringLiteral("tags"));
    prefs.setSortAscending(true);
    TagStore store {prefs, CopyProviders(), NotificationCenter::shared()};
    BrowserServices::Parts parts;
    parts.tags = &store;
    auto p = std::make_unique<BrowserViewController>(services.make(std::nullopt, std::move(parts)), nullptr,
                                                     test::kNoApplications);
    p->setDelegate(&window);
    p->view()->resize(900, 400);
    p->view()->show();
    QSignalSpy redrawn(&p->model(), &QAbstractItemModel::dataChanged);
    p->reads().load(URL::fileURL(folder.root(), true));

    ASSERT_TRUE(waitUntil([&] { return tagsShown(*p, "a.txt") == "Work, Red"; }));
    // The arrival had the column drawn again: the first paint found nothing cached yet.
    const int column = ListColumns::indexOf(QStringLiteral("tags"));
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(redrawn.begin(), redrawn.end(), [&](const QList<QVariant>& arguments) {
            const auto from = arguments[0].toModelIndex();
            const auto to = arguments[1].toModelIndex();
            return from.column() <= column && column <= to.column() && from.row() == 0 && to.row() == 1;
        });
    }));
    // Untagged items sort before tagged ones once the tags are known.
    ASSERT_TRUE(waitUntil([&] { return names(*p) == QStringList {"b.txt", "a.txt"}; }));
    EXPECT_EQ(tagsShown(*p, "b.txt"), "");

    ASSERT_EQ(::lsetxattr(tagged.c_str(), TagStore::mirrorAttribute, "Home", 4, 0), 0);
    p->reads().refresh(false);
    EXPECT_TRUE(waitUntil([&] { return tagsShown(*p, "a.txt") == "Home"; }));
}

// Tags another program writes on a shown file reach its row without leaving the folder: the
// folder's watcher reports the attribute change and the tags are read again. A change the watcher
// cannot see (made through a hard link in another folder) shows after Reload.
TEST_F(PaneTagsTest, TagsChangedByAnotherProgramShowWithoutLeavingTheFolder)
{
    test::TempTree folder;
    const std::string tagged = folder.file("shown/a.txt", "x");
    folder.file("shown/b.txt", "y");
    const std::string link = folder.path("elsewhere/a.txt");
    folder.folder("elsewhere");
    ASSERT_EQ(::link(tagged.c_str(), link.c_str()), 0);
    if (::lsetxattr(tagged.c_str(), TagStore::mirrorAttribute, "Work", 4, 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    prefs.setHiddenListColumns({});
    TagStore store {prefs, CopyProviders(), NotificationCenter::shared()};
    BrowserServices::Parts parts;
    parts.tags = &store;
    auto p = std::make_unique<BrowserViewController>(services.make(std::nullopt, std::move(parts)), nullptr,
                                                     test::kNoApplications);
    p->setDelegate(&window);
    p->view()->resize(900, 400);
    p->view()->show();
    p->reads().load(URL::fileURL(folder.path("shown"), true));
    ASSERT_TRUE(waitUntil([&] { return tagsShown(*p, "a.txt") == "Work"; }));
    ASSERT_TRUE(waitUntil([&] { return !p->loading().reads().task(); }));

    const std::string key = TagStore::key(URL::fileURL(tagged));
    const auto cached = [&] {
        QStringList names;
        for (const FinderTag& tag : store.cachedTags(key))
            names << tag.name;
        return names.join(QStringLiteral(", "));
    };
    const int column = ListColumns::indexOf(QStringLiteral("tags"));
    QSignalSpy redrawn(&p->model(), &QAbstractItemModel::dataChanged);
    const auto redrew = [&] {
        return std::any_of(redrawn.begin(), redrawn.end(), [&](const QList<QVariant>& arguments) {
            return arguments[0].toModelIndex().column() <= column && column <= arguments[1].toModelIndex().column();
        });
    };
    const struct {
        const char* how;
        const std::string& path;
        const char* tags;
        std::function<void()> then;
    } changes[] = {
        {"in the shown folder", tagged, "Home,Red", [] {}},
        {"through a link elsewhere, then Reload", link, "Travel", [&] { p->reads().reloadFolder(); }},
    };
    for (const auto& change : changes) {
        redrawn.clear();
        ASSERT_EQ(::lsetxattr(change.path.c_str(), TagStore::mirrorAttribute, change.tags, std::strlen(change.tags), 0), 0);
        change.then();
        // Waits on the store alone: asking the model for the text would itself read stale tags.
        const QString expected = QString::fromLatin1(change.tags).replace(u',', QStringLiteral(", "));
        ASSERT_TRUE(waitUntil([&] { return cached() == expected; })) << change.how << ": " << cached().toStdString();
        EXPECT_TRUE(waitUntil(redrew)) << change.how;
        EXPECT_EQ(tagsShown(*p, "a.txt"), expected) << change.how;
    }
}

} // namespace
} // namespace vf
