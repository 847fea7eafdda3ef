/*
 * Checks what SessionStorage keeps when a list of saved windows becomes bytes and is read back.
 * Several tests go through readBack, which writes the windows uncut and hands them to decode, so
 * decode alone has to apply the limits on windows, tabs, panes, texts and histories. The tests
 * that call encode look the other way: at what it leaves out, or when it returns nothing, because
 * the value would be too large. Small builders make the windows, and the wide ones reach the size
 * limit without breaking a smaller one.
 */
#include "Records/SessionStorage.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vf {
namespace {

using Navigation = std::vector<std::vector<SavedNavigation>>;

Workspace window(const QString& name, std::vector<QStringList> tabs)
{
    return Workspace {name, std::move(tabs)};
}

Workspace oneTab(int number)
{
    return window(QStringLiteral("w%1").arg(number), {{QStringLiteral("/f%1").arg(number)}});
}

// The stored value as another writer might have made it: no cutting on the way in.
QByteArray raw(const std::vector<Workspace>& windows)
{
    QJsonArray array;
    for (const Workspace& w : windows)
        array.append(w.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::vector<Workspace> readBack(const std::vector<Workspace>& windows)
{
    const std::optional<std::vector<Workspace>> read = SessionStorage::decode(raw(windows));
    EXPECT_TRUE(read);
    return read.value_or(std::vector<Workspace> {});
}

QStringList names(const std::vector<Workspace>& windows)
{
    QStringList list;
    for (const Workspace& w : windows)
        list.push_back(w.name);
    return list;
}

SavedDestination folder(const QString& path)
{
    return SavedDestination {QStringLiteral("folder"), path, std::nullopt, std::nullopt};
}

TEST(SessionStorage, RefusesValuesOverTheLimitBeforeParsing)
{
    const QByteArray one = raw({oneTab(1)});
    QByteArray exact = one;
    // Spaces after the opening bracket are plain JSON whitespace, so the padded value still holds
    // the same single window.
    exact.insert(1, QByteArray(SessionStorage::byteLimit - one.size(), ' '));
    ASSERT_EQ(exact.size(), 4'194'304);
    const auto read = SessionStorage::decode(exact);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, std::vector<Workspace> {oneTab(1)});
    // One more space gives 4,194,305 bytes. The JSON is as valid as before, so only the length can
    // be the reason for the refusal.
    exact.insert(1, ' ');
    EXPECT_FALSE(SessionStorage::decode(exact));
}

TEST(SessionStorage, OnlyAnArrayIsASession)
{
    // An empty array is a session with no windows, which differs from no session at all. In the
    // last row five elements give one window: three are no objects, "a" has no tabs, and none of
    // them spoils "b".
    const struct {
        const char* value;
        std::optional<std::size_t> windows;
    } cases[] = {
        {"[]", 0},
        {"{}", std::nullopt},
        {"5", std::nullopt},
        {"", std::nullopt},
        {"[{\"name\":\"a\",\"tabs\":[[\"/a\"]]}", std::nullopt},
        {"\x01\xff garbage", std::nullopt},
        {"[5, null, \"x\", {\"name\":\"a\"}, {\"name\":\"b\",\"tabs\":[[\"/b\"]]}]", 1},
    };
    for (const auto& c : cases) {
        const auto read = SessionStorage::decode(QByteArray(c.value));
        ASSERT_EQ(read.has_value(), c.windows.has_value()) << c.value;
        if (read) {
            EXPECT_EQ(read->size(), *c.windows) << c.value;
        }
    }
}

TEST(SessionStorage, KeepsTheFirstTwentyRestorableWindows)
{
    std::vector<Workspace> windows;
    for (int i = 0; i < 25; ++i)
        windows.push_back(oneTab(i));
    QStringList first20;
    for (int i = 0; i < 20; ++i)
        first20.push_back(QStringLiteral("w%1").arg(i));
    EXPECT_EQ(names(readBack(windows)), first20);

    // Windows that cannot be restored count for nothing.
    windows.insert(windows.begin() + 3, window("relative", {{"a/b", "c"}, {""}}));
    // Had this window and the one before it taken places, w18 and w19 would be missing from the
    // result.
    windows.insert(windows.begin() + 5, window("no tabs", {}));
    EXPECT_EQ(names(readBack(windows)), first20);
    EXPECT_EQ(names(*SessionStorage::decode(*SessionStorage::encode(windows))), first20);
}

TEST(SessionStorage, ARestorablePathMustBeAmongTheFirstTwentyTabsAndTwoPanes)
{
    // The only absolute paths stand in a third pane or in tab 21, both beyond what is kept, so the
    // window has nothing to restore and is dropped whole.
    std::vector<QStringList> tabs(20, QStringList {"rel", "rel", "/third-pane"});
    tabs.push_back({"/twenty-first-tab"});
    EXPECT_TRUE(readBack({window("late", tabs)}).empty());
    // The last place that still counts is the second pane of tab 20. One path there saves the
    // whole window.
    tabs[19] = {"rel", "/second-pane"};
    const auto read = readBack({window("late", tabs)});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].tabs.size(), 20u);
    // A relative path turns into an empty text and is not taken out, so the panes beside it keep
    // their positions.
    EXPECT_EQ(read[0].tabs[0], (QStringList {"", ""}));
    EXPECT_EQ(read[0].tabs[19], (QStringList {"", "/second-pane"}));
}

TEST(SessionStorage, EightyTabsInAllAndTwentyPerWindow)
{
    std::vector<Workspace> windows;
    for (int w = 0; w < 5; ++w) {
        std::vector<QStringList> tabs;
        for (int t = 0; t < 30; ++t)
            tabs.push_back({QStringLiteral("/w%1/t%2").arg(w).arg(t)});
        windows.push_back(window(QStringLiteral("w%1").arg(w), tabs));
    }
    // Each window is first cut to 20 tabs, and the total of 80 is counted after that: 20 + 5 + 20
    // + 20 makes 65, which leaves 15 for w4.
    windows[1].tabs.resize(5);
    const auto read = readBack(windows);
    ASSERT_EQ(names(read), (QStringList {"w0", "w1", "w2", "w3", "w4"}));
    const std::vector<std::size_t> sizes {20, 5, 20, 20, 15};
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].tabs.size(), sizes[i]) << i;
        EXPECT_EQ(read[i].tabs.front(), windows[i].tabs.front());
    }
    // Now the first four windows use up 4 × 20 = 80 tabs, and w4, left with none, is dropped
    // instead of coming back empty.
    windows[1].tabs.resize(30);
    EXPECT_EQ(names(readBack(windows)), (QStringList {"w0", "w1", "w2", "w3"}));
}

TEST(SessionStorage, CutsEachWindowsParts)
{
    Workspace w = window(QString(4097, 'n'), {{"/a", QStringLiteral("/b") + QChar(0) + "c", "/third"}, {"/d"}, {"/e"}});
    // This list and the next two cover more than the three tabs there are. They are matched to
    // panes by position, so each is cut to the shape of the tabs.
    w.modes = std::vector<std::vector<qint64>> {{1, 2, 3}, {4}, {5}, {6}, {7}};
    w.activePanes = std::vector<qint64> {1, 0, 0, 0};
    w.navigation = Navigation {{{}, {}, {}}, {}, {}, {}};
    // No tab has this index, yet it comes back as 9: decode does not fit it to the tabs.
    w.selectedTab = 9;
    std::map<QString, QString> shares;
    for (int i = 0; i < 70; ++i)
        shares.emplace(QStringLiteral("/s%1").arg(i, 2, 10, QChar('0')), "smb://nas/s");
    shares["/s01"] = QString(8193, 'x');
    shares["/s02"] = QString(8192, 'x');
    shares.emplace("relative", "smb://nas/r");   // sorts after every "/s…" key
    w.shares = shares;

    const auto read = readBack({w});
    ASSERT_EQ(read.size(), 1u);
    const Workspace& r = read[0];
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.tabs, (std::vector<QStringList> {{"/a", ""}, {"/d"}, {"/e"}}));
    EXPECT_EQ(r.modes, (std::vector<std::vector<qint64>> {{1, 2}, {4}, {5}}));
    EXPECT_EQ(r.activePanes, (std::vector<qint64> {1, 0, 0}));
    EXPECT_EQ(r.navigation, (Navigation {{{}, {}}, {}, {}}));
    EXPECT_EQ(r.selectedTab, 9);
    ASSERT_TRUE(r.shares);
    std::map<QString, QString> kept;
    // The zero-padded keys sort by number, so the cut after 64 entries falls behind /s63. Entry 1
    // fails on its 8,193 bytes but has used one of the places: 63 shares are left, and /s64 does
    // not move up.
    for (int i = 0; i < 64; ++i) {
        if (i != 1)
            kept.emplace(QStringLiteral("/s%1").arg(i, 2, 10, QChar('0')), shares.at(QStringLiteral("/s%1").arg(i, 2, 10, QChar('0'))));
    }
    EXPECT_EQ(*r.shares, kept);

    // A name of exactly 4,096 bytes stays; shares that all fail leave an empty map, not none.
    w.name = QString(4096, 'n');
    w.shares = std::map<QString, QString> {{"relative", "smb://nas/r"}};
    const auto again = readBack({w});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].name, w.name);
    EXPECT_EQ(again[0].shares, (std::map<QString, QString> {}));
}

SavedNavigation historyOf(std::vector<SavedDestination> back, std::vector<SavedDestination> forward = {})
{
    return SavedNavigation {folder("/now"), std::move(back), std::move(forward)};
}

std::vector<SavedDestination> folders(int from, int count)
{
    std::vector<SavedDestination> list;
    for (int i = from; i < from + count; ++i)
        list.push_back(folder(QStringLiteral("/f%1").arg(i)));
    return list;
}

TEST(SessionStorage, HistoriesKeepTheNearestEntriesThatFit)
{
    Workspace w = window("w", {{"/a"}});
    std::vector<SavedDestination> back = folders(0, 150);
    const SavedDestination longKind {QString(33, 'k'), "/x", std::nullopt, std::nullopt};
    std::vector<SavedDestination> forward = {folder("/far"), longKind, folder("/near")};
    w.navigation = Navigation {{historyOf(back, forward)}};
    const auto read = readBack({w});
    ASSERT_EQ(read.size(), 1u);
    // Of 150 entries behind, the 100 at the end of the list stay, /f50 to /f149; the oldest, at
    // the front, are cut.
    EXPECT_EQ(read[0].history(0, 0), historyOf(folders(50, 100), {folder("/far"), folder("/near")}));

    // Each text has its own limit, in bytes.
    const struct {
        // The rows sit on both sides of each limit: 32 bytes for the kind, 4,096 for the path, 128
        // and 8,192 for the last two texts. The 17 accented letters fail because each takes two
        // bytes in UTF-8, 34 in all.
        SavedDestination destination;
        bool kept;
    } cases[] = {
        {{QString(32, 'k'), "/x", std::nullopt, std::nullopt}, true},
        {{QString(17, QChar(0x00E9)), "/x", std::nullopt, std::nullopt}, false},
        {{"folder", QLatin1Char('/') + QString(4095, 'p'), std::nullopt, std::nullopt}, true},
        {{"folder", QLatin1Char('/') + QString(4096, 'p'), std::nullopt, std::nullopt}, false},
        {{"folder", "/x", QString(128, 's'), std::nullopt}, true},
        {{"folder", "/x", QString(129, 's'), std::nullopt}, false},
        {{"search", std::nullopt, std::nullopt, QString(8192, 'q')}, true},
        {{"search", std::nullopt, std::nullopt, QString(8193, 'q')}, false},
    };
    for (const auto& c : cases) {
        // A refused current place leaves the history itself there, only with no current entry.
        w.navigation = Navigation {{SavedNavigation {c.destination, {}, {}}}};
        const auto one = readBack({w});
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].history(0, 0)->current.has_value(), c.kept) << c.destination.kind.size();
    }
}

TEST(SessionStorage, TheHistoryBudgetGoesToTheNearestFirst)
{
    // Each of these costs 6 × (6 + 994) + 128 = 6,128 units: 342 of them take 2,095,776 of the
    // 2,097,152 units and leave 1,376, enough for "recents" alone (6 × 7 + 128 = 170).
    const QString path = QLatin1Char('/') + QString(993, 'p');
    const SavedDestination big = folder(path);
    const SavedDestination recents {"recents", std::nullopt, std::nullopt, std::nullopt};
    Workspace w = window("w", {{"/a", "/b"}, {"/c", "/d"}});
    const std::vector<SavedDestination> hundred(100, big);
    // Read from its end, this list has 41 big entries, then "recents", then the oldest big one.
    // The panes before it have used 100 + 100 + 1 + 100 = 301 entries, so its 41 make 342. They
    // would not all fit if the entry ahead were paid for first.
    std::vector<SavedDestination> last(1, big);
    last.push_back(recents);
    last.insert(last.end(), 41, big);
    w.navigation = Navigation {
        {SavedNavigation {std::nullopt, hundred, {}}, SavedNavigation {std::nullopt, hundred, {}}},
        {SavedNavigation {big, hundred, {}}, SavedNavigation {std::nullopt, last, {big}}},
    };
    const auto read = readBack({w});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].history(0, 0)->back.size(), 100u);
    EXPECT_EQ(read[0].history(0, 1)->back.size(), 100u);
    EXPECT_EQ(read[0].history(1, 0), (SavedNavigation {big, hundred, {}}));
    // The last: 41 more big entries (342 in all), then "recents"; neither the oldest big entry
    // behind nor the big one ahead fits any more.
    std::vector<SavedDestination> expected(1, recents);
    expected.insert(expected.end(), 41, big);
    EXPECT_EQ(read[0].history(1, 1), (SavedNavigation {std::nullopt, expected, {}}));
}

// Control characters are written as six-byte escapes, so texts of them make a large value
// within every limit.
const QString widePath = QLatin1Char('/') + QString(4095, QChar(1));

// Makes 39 long paths of 1 + 4,095 × 6 = 24,571 bytes, about 958,000 bytes a window; the short
// first path tells the windows apart.
Workspace wideWindow(int number)
{
    std::vector<QStringList> tabs(20, QStringList {widePath, widePath});
    tabs[0][0] = QStringLiteral("/w%1").arg(number);
    return window(QStringLiteral("w%1").arg(number), tabs);
}

TEST(SessionStorage, HistoriesGoWhenTheyAloneMakeTheValueTooLarge)
{
    std::vector<Workspace> windows {wideWindow(0), wideWindow(1), wideWindow(2)};
    const SavedDestination wide = folder(widePath);
    windows[0].navigation = Navigation {{SavedNavigation {wide, std::vector<SavedDestination>(10, wide), {}}}};
    const std::optional<QByteArray> small = SessionStorage::encode(windows);
    ASSERT_TRUE(small);
    EXPECT_EQ(SessionStorage::decode(*small), windows);

    // The windows take about 2.87 million bytes. Eleven long places added 0.27 million and fitted;
    // 61 add 1.5 million and pass the limit. In budget units they cost 61 × (6 × 4,102 + 128) =
    // 1,509,140, within the 2,097,152 allowed, so the budget is not what removes them.
    windows[0].navigation = Navigation {{SavedNavigation {wide, std::vector<SavedDestination>(60, wide), {}}}};
    const std::optional<QByteArray> stored = SessionStorage::encode(windows);
    ASSERT_TRUE(stored);
    EXPECT_LE(stored->size(), SessionStorage::byteLimit);
    EXPECT_FALSE(stored->contains("\"navigation\""));
    windows[0].navigation.reset();
    EXPECT_EQ(SessionStorage::decode(*stored), windows);
}

TEST(SessionStorage, NothingWhenEvenTheWindowsAloneAreTooLarge)
{
    std::vector<Workspace> windows {wideWindow(0), wideWindow(1)};
    for (Workspace& w : windows) {
        std::map<QString, QString> shares;
        // Each window's shares alone take 64 × 8,192 × 6 = 3,145,728 bytes. With its paths, one
        // window comes to about 4.1 million bytes and fits; two do not, and there are no histories
        // to drop.
        for (int i = 0; i < 64; ++i)
            shares.emplace(QStringLiteral("/s%1").arg(i), QString(8192, QChar(1)));
        w.shares = shares;
    }
    EXPECT_FALSE(SessionStorage::encode(windows));
    windows.pop_back();
    EXPECT_TRUE(SessionStorage::encode(windows));
}

TEST(SessionStorage, WindowsWithinTheLimitsComeBackEqual)
{
    std::vector<Workspace> windows;
    for (int i = 0; i < 20; ++i) {
        Workspace w = window(QStringLiteral("Window %1 ✓").arg(i), {{QStringLiteral("/w%1").arg(i), "/b"}, {"/c"}, {"/d", ""}});
        w.modes = std::vector<std::vector<qint64>> {{0, 4}, {-1}};
        w.saved = QDateTime::fromMSecsSinceEpoch(1'765'000'000'123 + i, Qt::UTC);
        w.shares = std::map<QString, QString> {{"/run/user/1000/gvfs/smb-share:server=nas,share=p", "smb://nas/p"}};
        w.navigation = Navigation {{historyOf(folders(0, 3), folders(10, 2)), SavedNavigation {}},
                                   {SavedNavigation {SavedDestination {"search", "/c", "srv", "notes"}, {}, {}}}};
        w.activePanes = std::vector<qint64> {1, 0, 0};
        w.selectedTab = i % 3;
        windows.push_back(std::move(w));
    }
    // A window with none of the optional parts must come back with none, not with empty lists or
    // maps.
    windows[5] = window("plain", {{"/p"}});
    // A folder name that is not UTF-8 travels with each bad byte as a lone surrogate.
    windows[6].tabs[0][1] = QStringLiteral("/caf") + QChar(0xDCE9);
    // A lone surrogate has no valid UTF-8 form, so writing that path as plain UTF-8 would lose it
    // and the comparison below would fail.
    const std::optional<QByteArray> stored = SessionStorage::encode(windows);
    ASSERT_TRUE(stored);
    EXPECT_EQ(SessionStorage::decode(*stored), windows);
}

} // namespace
} // namespace vf
