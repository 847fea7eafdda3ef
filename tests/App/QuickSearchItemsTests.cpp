// The quick search's rows: the source list (folders, workspaces, installed applications from a
// private XDG data folder, the seven commands) and the late rows of one text.
#include "NativeParts.h"
#include "Index/SemanticRecords.h"
#include "Palette/DockSearchItems.h"
#include "Places/PlaceChecks.h"
#include "Prefs/Frecency.h"
#include "TestSupport/RunTask.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>

namespace vf {
namespace {

using test::waitUntil;
using Kind = PaletteItem::Kind;

// Sets environment variables for the test's life and puts the old values back.
class ScopedEnvironment {
public:
    // Records the value a variable had before overwriting it, or nullopt when it was not set at
    // all, so the destructor can tell an empty variable from a missing one. Only the name's
    // pointer is kept, so the name must outlive this object; the string literals passed here do.
    void set(const char* name, const QByteArray& value)
    {
        m_old.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, value);
    }
    // Undoes the changes newest first, so a name set twice ends at its first value: going from "1"
    // to "2" to "3" records "1" and "2", and unwinding puts back "2", then "1".
    ~ScopedEnvironment()
    {
        for (auto it = m_old.rbegin(); it != m_old.rend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_old;
};

// Creates the missing parent folders first, as QFile makes none. The file is flushed and closed
// when it goes out of scope, so a reader called afterwards sees the whole text. A failed ASSERT
// here records the failure but returns from this helper only; the calling test carries on.
void write(const std::string& path, const QByteArray& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

class QuickSearchItemsTest : public test::ProgramFixture {};

TEST_F(QuickSearchItemsTest, OnlyLaunchersMeantForThisDesktopBecomeApplicationRowsThatStartTheirExecLine)
{
    const std::string data = tree.folder("share");
    const std::string started = tree.path("started here");
    // The path holds a space, so it is quoted in the Exec line. All three launchers share this
    // command, and the file it creates is the proof that a launcher ran.
    const QByteArray start = "Exec=/usr/bin/touch \"" + QByteArray::fromStdString(started) + "\"\n";
    write(data + "/applications/normal.desktop",
          "[Desktop Entry]\nType=Application\nName=Quokka Notes\n" + start);
    write(data + "/applications/hidden.desktop",
          "[Desktop Entry]\nType=Application\nName=Quokka Hidden\nNoDisplay=true\n" + start);
    write(data + "/applications/kde.desktop",
          "[Desktop Entry]\nType=Application\nName=Quokka KDE\nOnlyShowIn=KDE;\n" + start);
    // Has to be filled before the launchers are read, since the environment is taken from the
    // process at that moment. It lives until the test ends, so the old values return even when an
    // ASSERT leaves early.
    ScopedEnvironment environment;
    environment.set("XDG_DATA_DIRS", QByteArray::fromStdString(data));
    // An empty data home keeps the launchers of whoever runs the tests out of the count below.
    environment.set("XDG_DATA_HOME", QByteArray::fromStdString(tree.folder("home-share")));
    // Naming a desktop other than KDE is what makes the OnlyShowIn=KDE launcher drop out.
    environment.set("XDG_CURRENT_DESKTOP", "GNOME");

    DockSearchItems::readApps(MimeApplications::Environment::current());
    // The reading goes on after readApps returns, so the rows are asked for only once it has
    // ended.
    ASSERT_TRUE(waitUntil([] { return !DockSearchItems::readingApps(); }));
    const std::vector<PaletteItem> rows = DockSearchItems::apps({});
    // Three launchers were written; NoDisplay and OnlyShowIn remove one each. The ASSERT also
    // guards the rows[0] accesses that follow.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, QStringLiteral("Quokka Notes"));
    EXPECT_EQ(rows[0].kind, Kind::app);
    EXPECT_EQ(PaletteItem::label(rows[0].kind), QStringLiteral("Application"));
    EXPECT_EQ(rows[0].boost, 6);
    // The quoted argument with its space reaches the program whole: no shell split it.
    rows[0].run();
    // The launched program runs on its own, so its file may appear some time after run() returns.
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(started); }));
}

TEST_F(QuickSearchItemsTest, AFolderVisitedAndFavouriteIsOneRowWithItsVisitBoost)
{
    const URL both = URL::fileURL(tree.folder("Projects"), true);
    for (int i = 0; i < 40; ++i)
        services.visits().record(both);
    services.preferences().setFavoritePaths(QStringList {QString::fromStdString(both.path())});
    services.places().refresh();
    // The visits reach the places list with a delay. Waiting until this folder is at its front
    // also settles the boost expected later, which depends on the position.
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<URL> visited = services.places().visited(DockSearchItems::visitedLimit);
        return !visited.empty() && visited.front().lexicallyStandardized() == both.lexicallyStandardized();
    }));

    const std::vector<PaletteItem> rows = DockSearchItems::folders(services, {});
    // Points into rows, which is const and outlives these pointers.
    std::vector<const PaletteItem*> matching;
    for (const PaletteItem& row : rows) {
        if (row.url && row.url->lexicallyStandardized() == both.lexicallyStandardized())
            matching.push_back(&row);
    }
    // Comes before the assertions because a failing ASSERT leaves the test at once and would skip
    // it.
    services.visits().forget(both);
    ASSERT_EQ(matching.size(), 1u);
    // The folder is the first visited place, and position 0 earns 24. Being a favourite as well
    // neither adds a second row nor changes that number.
    EXPECT_EQ(matching[0]->boost, 24);
    EXPECT_EQ(matching[0]->kind, Kind::folder);
}

TEST(QuickSearchItems, VisitBoostsFallByOneEveryTwoPlacesAndEndAtFortyEight)
{
    // The cases fit 24 - position / 2 in whole numbers, never below 0: position 2 gives 23, 47
    // gives 24 - 23 = 1, and 399 gives 0 instead of -175.
    const struct {
        std::size_t position;
        int boost;
    } cases[] = {{0, 24}, {1, 24}, {2, 23}, {47, 1}, {48, 0}, {49, 0}, {50, 0}, {399, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(DockSearchItems::visitedBoost(c.position), c.boost);
    }
}

TEST(QuickSearchItems, TheSevenCommandsComeInOrderAndPerformTheirIDs)
{
    std::vector<QString> performed;
    DockSearchItems::Actions actions;
    actions.perform = [&](const QString& id) { performed.push_back(id); };
    const std::vector<PaletteItem> rows = DockSearchItems::commands(actions, nullptr);
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("New Window"), QStringLiteral("newWindow:")},
        {QStringLiteral("Connect to Server…"), QStringLiteral("connectToServer:")},
        {QStringLiteral("Recents"), QStringLiteral("goRecents:")},
        {QStringLiteral("Settings…"), QStringLiteral("showSettings:")},
        {QStringLiteral("Shelf"), QStringLiteral("toggleShelf:")},
        {QStringLiteral("Empty Trash…"), QStringLiteral("emptyTrash:")},
        {QStringLiteral("Keyboard Shortcuts"), QStringLiteral("showShortcuts:")},
    };
    // An ASSERT, because the loop uses one index for both lists.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].title, expected[i].first);
        EXPECT_EQ(rows[i].commandID, expected[i].second);
        EXPECT_EQ(rows[i].kind, Kind::action);
        rows[i].run();
    }
    EXPECT_EQ(rows[1].keywords, (QStringList {QStringLiteral("sftp"), QStringLiteral("s3"), QStringLiteral("smb")}));
    EXPECT_EQ(performed.size(), expected.size());
    EXPECT_EQ(performed.back(), QStringLiteral("showShortcuts:"));
}

// The late rows over a made-up index answer and content hits, the shapes the real ones have.
class QuickSearchLateItemsTest : public test::ProgramFixture {
protected:
    // Takes its argument by value so that it is kept in the coroutine's own frame. The lambdas in
    // sources() call this instead of being coroutines themselves, whose captures would live in the
    // lambda object and could be gone by the time the task resumes.
    static QCoro::Task<std::optional<IndexSearch::Understood>> answer(IndexSearch::Understood understood)
    {
        co_return understood;
    }
    static QCoro::Task<std::vector<SemanticHit>> contentHits(std::vector<SemanticHit> hits) { co_return hits; }

    // Builds four index hits and two content hits, with alpha-seen.txt in both. The lambdas
    // capture the fixture to count their calls, so the result must not be used after the test's
    // end.
    DockSearchItems::Sources sources(std::optional<SearchFilter> interpretation)
    {
        IndexSearch::Understood understood;
        understood.hits = {
            hit(tree.file("alpha-plain.txt"), false, 1000),
            hit(tree.folder("alpha-folder"), true, 1100),
            hit(tree.file("apps/alpha.desktop"), false, 1200),
            hit(tree.file("alpha-seen.txt"), false, 900),
        };
        // Larger than the four hits above, so a test can tell the reported total from the number
        // of rows.
        understood.total = 42;
        understood.interpretation = std::move(interpretation);
        DockSearchItems::Sources made;
        made.understand = [understood, this](QString, int, CancelToken) {
            ++indexAsked;
            return answer(understood);
        };
        std::vector<SemanticHit> content(2);
        content[0].url = URL::fileURL(tree.path("alpha-seen.txt"), false);
        content[0].score = 0.5f;
        content[1].url = URL::fileURL(tree.file("notes.txt"), false);
        content[1].score = 0.4f;
        made.contentSearch = [content, this](QString text, int, CancelToken) {
            contentAsked.push_back(text);
            return contentHits(content);
        };
        // Marks the folder holding alpha.desktop as one of installed applications.
        made.applicationFolders = {tree.path("apps")};
        return made;
    }
    static IndexHit hit(const std::string& path, bool folder, int score)
    {
        IndexHit made;
        made.path = path;
        made.isDirectory = folder;
        made.score = score;
        return made;
    }
    // Runs the task to its end before returning, so the call counters can be read right
    // afterwards.
    std::vector<PaletteItem> late(const QString& query, std::optional<SearchFilter> interpretation = std::nullopt)
    {
        return test::runTask(DockSearchItems::lateItems(query, sources(std::move(interpretation)), &services, {}, {}));
    }
    // The pointer leads into the given rows, so the caller must keep that vector alive; null when
    // no title matches.
    static const PaletteItem* titled(const std::vector<PaletteItem>& rows, const QString& title)
    {
        for (const PaletteItem& row : rows) {
            if (row.title == title)
                return &row;
        }
        return nullptr;
    }
    static int count(const std::vector<PaletteItem>& rows, const QString& title)
    {
        return int(std::count_if(rows.begin(), rows.end(), [&](const PaletteItem& row) { return row.title == title; }));
    }

    int indexAsked = 0;
    std::vector<QString> contentAsked;
};

TEST_F(QuickSearchLateItemsTest, ShortTextsAndTypedPathsGetNoLateRowsAtAll)
{
    // One character, a path from the home folder, an absolute path and an empty text.
    for (const char* query : {"a", "~/x", "/x", ""}) {
        SCOPED_TRACE(query);
        EXPECT_TRUE(late(QString::fromUtf8(query)).empty());
    }
    EXPECT_EQ(indexAsked, 0);
}

TEST_F(QuickSearchLateItemsTest, IndexHitsAreScoredLaunchersDroppedAndContentHitsShownOnce)
{
    const std::vector<PaletteItem> rows = late(QStringLiteral("alpha"));
    const PaletteItem* plain = titled(rows, QStringLiteral("alpha-plain.txt"));
    const PaletteItem* folder = titled(rows, QStringLiteral("alpha-folder"));
    // titled() gives null for a missing row, so both are checked before being dereferenced.
    ASSERT_TRUE(plain && folder);
    EXPECT_EQ(plain->fixedScore, 8);
    EXPECT_EQ(plain->kind, Kind::match);
    EXPECT_EQ(folder->fixedScore, 58);
    EXPECT_EQ(folder->kind, Kind::folder);
    // The positions of the five letters of "alpha" at the start of "alpha-plain.txt".
    EXPECT_EQ(plain->titleMatches, (std::vector<int> {0, 1, 2, 3, 4}));
    // The installed launcher is the source list's; the content hit the index showed is not repeated.
    EXPECT_EQ(titled(rows, QStringLiteral("alpha.desktop")), nullptr);
    EXPECT_EQ(count(rows, QStringLiteral("alpha-seen.txt")), 1);
    EXPECT_EQ(count(rows, QStringLiteral("notes.txt")), 1);
    EXPECT_EQ(contentAsked, (std::vector<QString> {QStringLiteral("alpha")}));

    ASSERT_FALSE(rows.empty());
    const PaletteItem& everywhere = rows.back();
    EXPECT_EQ(everywhere.title, QStringLiteral("Search for “alpha”"));
    EXPECT_EQ(everywhere.subtitle, QStringLiteral("42 results everywhere"));
    EXPECT_EQ(everywhere.fixedScore, 4);
}

TEST_F(QuickSearchLateItemsTest, AnInterpretedTextPutsItsSummaryFirstAndItsSearchRowAtNineHundred)
{
    SearchFilter filter;
    filter.extensions = {QStringLiteral("pdf")};
    const std::vector<PaletteItem> rows = late(QStringLiteral("alpha pdfs"), filter);
    ASSERT_FALSE(rows.empty());
    const PaletteItem& everywhere = rows.back();
    EXPECT_EQ(everywhere.title, QStringLiteral("Search for “alpha pdfs”"));
    // With an empty summary the subtitle check below would prove nothing about the interpretation.
    ASSERT_FALSE(filter.summary().isEmpty());
    EXPECT_EQ(everywhere.subtitle, filter.summary() + QStringLiteral(" · 42 results everywhere"));
    // The same row scores 4 for a plain text. It is still the last in the list, so the list's
    // order is not that of the scores.
    EXPECT_EQ(everywhere.fixedScore, 900);
    // Without a content part the content index is not asked.
    EXPECT_TRUE(contentAsked.empty());
}

TEST_F(QuickSearchLateItemsTest, ACancelledTextGetsNothing)
{
    CancelSource source;
    source.cancel();
    // Calls lateItems directly because late() passes a default token. The same text and sources
    // give rows when not cancelled, so the empty result comes from the token alone.
    EXPECT_TRUE(test::runTask(
                    DockSearchItems::lateItems(QStringLiteral("alpha"), sources(std::nullopt), &services, {}, source.token()))
                    .empty());
}

} // namespace
} // namespace vf
