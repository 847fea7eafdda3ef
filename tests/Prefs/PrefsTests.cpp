/*
 * Checks a typed preferences store from both sides: raw values are put into the underlying
 * defaults and read through Prefs, or written through Prefs and inspected raw. The fixture gives a
 * test its own suite in a temporary folder, so it begins with nothing stored. The table from
 * Prefs::keys() drives the checks that apply to whole kinds of setting, and hand-written cases
 * cover values with rules of their own. The last tests use the process-wide store instead, and run
 * the fatal paths in child processes because selecting that store is lasting state.
 */
#include "Prefs/Prefs.h"

#include "Platform/NotificationCenter.h"
#include "Platform/ThrowAwayStores.h"
#include "Platform/UserDefaults.h"
#include "Prefs/ListColumn.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/SortKey.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "PrefsFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

using namespace vf;
using vf::test::TempTree;
using Setting = Prefs::Setting;

namespace {

// Non-finite inputs for the range rules. NaN compares unequal even to itself, so cases that store
// it compare the result with the setting's default.
const double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

using test::qs;

// Gives the raw store key of a setting, so that a test can go round the typed accessors. The key
// can differ from the property name: showHidden is stored under "showHiddenFiles".
QString keyOf(Setting setting)
{
    return QString::fromLatin1(Prefs::key(setting).key);
}

using PrefsTest = test::PrefsFixture;

} // namespace

// Two settings that shared a key would overwrite each other. The insert reports false for a string
// already in the set, and the sets hold std::string, so contents are compared and not pointers.
TEST(PrefsTable, DeclaresEveryKeyOnce)
{
    std::set<std::string> keys, properties;
    for (const Prefs::Key& key : Prefs::keys()) {
        EXPECT_TRUE(properties.insert(key.property).second) << key.property;
        EXPECT_TRUE(keys.insert(key.key).second) << key.key;
        // Second keys go into the same set as the first ones, so the extra key of one setting
        // cannot be the main key of another either.
        if (key.secondKey) {
            EXPECT_TRUE(keys.insert(key.secondKey).second) << key.secondKey;
        }
        // A row has a notification name exactly when its post rule can post; a name without a
        // rule, or a rule without a name, fails here.
        EXPECT_EQ(key.notification != nullptr, key.post != Prefs::Post::never) << key.property;
    }
    // Ties the table to the enum, taking language as the last enumerator. A setting added before
    // it without a row makes the table too short; a row for one added after it makes the table too
    // long.
    EXPECT_EQ(Prefs::keys().size(), static_cast<std::size_t>(Setting::language) + 1);
}

// Pins the value each accessor gives when nothing is stored. For optional results such as
// terminal() or toolbarItems(), EXPECT_FALSE means that no value is there, which differs from
// language(), where an unset choice is an empty string.
TEST_F(PrefsTest, EveryKeyReadsItsDefaultOnAnEmptyStore)
{
    EXPECT_FALSE(prefs.showHidden());
    EXPECT_FALSE(prefs.sidebarShowsTree());
    EXPECT_FALSE(prefs.dualPaneAddressBars());
    EXPECT_TRUE(prefs.collapsedSidebarSections().isEmpty());
    EXPECT_EQ(prefs.newFileExtension(), QStringLiteral("txt"));
    EXPECT_TRUE(prefs.foldersFirst());
    EXPECT_TRUE(prefs.returnOpens());
    EXPECT_FALSE(prefs.terminal());
    EXPECT_EQ(prefs.viewMode(), 0);
    EXPECT_EQ(prefs.gridIconSize(), 72);
    EXPECT_TRUE(prefs.previewWrapLines());
    EXPECT_EQ(prefs.previewViewMode(), PreviewViewMode::list);
    EXPECT_EQ(prefs.previewIconSize(), 80);
    EXPECT_FALSE(prefs.previewWindowSize());
    EXPECT_EQ(prefs.previewBrowserFraction(), 0.4);
    EXPECT_TRUE(prefs.previewColumnWidths().isEmpty());
    EXPECT_EQ(prefs.iconViewOptions(), (IconViewOptions{true, FolderIconInfo::itemCount}));
    EXPECT_FALSE(prefs.favoritePaths());
    EXPECT_TRUE(prefs.reopenWindows());
    EXPECT_TRUE(prefs.openArchivesAsFolders());
    EXPECT_EQ(prefs.theme(), 0);
    EXPECT_EQ(prefs.density(), 1);
    EXPECT_EQ(prefs.nameTextSize(), 13);
    EXPECT_FALSE(prefs.alternatingRows());
    EXPECT_TRUE(prefs.showListNameExtensions());
    EXPECT_TRUE(prefs.showIconPreviews());
    EXPECT_FALSE(prefs.verifyCopies());
    EXPECT_EQ(prefs.newWindowLocation(), NewWindowLocation::lastVisited);
    EXPECT_FALSE(prefs.customWindowFolder());
    EXPECT_FALSE(prefs.toolbarItems());
    EXPECT_EQ(prefs.toolbarDisplayMode(), 2);
    EXPECT_EQ(prefs.sortColumn(), QStringLiteral("name"));
    EXPECT_TRUE(prefs.sortAscending());
    EXPECT_FALSE(prefs.dockSearch());
    EXPECT_EQ(prefs.hiddenListColumns(), ListColumn::initiallyHidden());
    EXPECT_FALSE(prefs.lastLocation());
    EXPECT_EQ(prefs.language(), QString());
    // Reading wrote nothing.
    EXPECT_FALSE(QFile::exists(UserDefaults::fileForDomain(suite)));
}

// A typed read does not convert: a stored value of the wrong kind counts as missing. The first
// half takes its settings from the table, the second lists those that have accessors of their own.
TEST_F(PrefsTest, TypedReadsTakeTheDefaultForAValueOfAnotherKind)
{
    for (const Prefs::Key& key : Prefs::keys()) {
        // Converting settings are left out because they would accept the string "1" used below;
        // the next test covers them.
        if (key.kind == Prefs::Kind::other || key.read != Prefs::Read::typed)
            continue;
        SCOPED_TRACE(key.property);
        defaults().setString(QString::fromLatin1(key.key), QStringLiteral("1"));
        switch (key.kind) {
        case Prefs::Kind::boolean:
            // The table keeps fallbacks as numbers, so for a boolean any nonzero fallback means
            // true.
            EXPECT_EQ(prefs.boolValue(key.setting), key.fallback != 0);
            break;
        case Prefs::Kind::integer:
            EXPECT_EQ(prefs.integerValue(key.setting), key.fallback);
            break;
        default:
            EXPECT_EQ(prefs.realValue(key.setting), key.fallback);
        }
    }
    // A byte array is neither the string, the list nor the dictionary that these accessors look
    // for, so one value serves for all of them.
    const QVariant wrong = QByteArray("wrong");
    for (Setting s : {Setting::collapsedSidebarSections, Setting::newFileExtension, Setting::terminal,
                      Setting::previewWindowSize, Setting::previewColumnWidths, Setting::iconViewOptions,
                      Setting::favoritePaths, Setting::newWindowLocation, Setting::customWindowFolder,
                      Setting::toolbarItems, Setting::sortColumn, Setting::hiddenListColumns, Setting::lastLocation,
                      Setting::language})
        defaults().set(keyOf(s), wrong);
    // Icon view options are spread over two keys, so the second needs its wrong value separately;
    // the loop above reaches only the one in the table.
    defaults().set(QString::fromLatin1(IconViewOptions::folderInfoKey), wrong);
    EXPECT_TRUE(prefs.collapsedSidebarSections().isEmpty());
    EXPECT_EQ(prefs.newFileExtension(), QStringLiteral("txt"));
    EXPECT_FALSE(prefs.terminal());
    EXPECT_FALSE(prefs.previewWindowSize());
    EXPECT_TRUE(prefs.previewColumnWidths().isEmpty());
    EXPECT_EQ(prefs.iconViewOptions(), IconViewOptions{});
    EXPECT_FALSE(prefs.favoritePaths());
    EXPECT_EQ(prefs.newWindowLocation(), NewWindowLocation::lastVisited);
    EXPECT_FALSE(prefs.customWindowFolder());
    EXPECT_FALSE(prefs.toolbarItems());
    EXPECT_EQ(prefs.sortColumn(), QStringLiteral("name"));
    EXPECT_EQ(prefs.hiddenListColumns(), ListColumn::initiallyHidden());
    EXPECT_FALSE(prefs.lastLocation());
    EXPECT_EQ(prefs.language(), QString());
}

// The counterpart of the typed reads: strings and numbers are turned into the setting's kind.
// "YES" and the integer 2 both read as true, and the string "3" reads as 3.
TEST_F(PrefsTest, ConvertingReadsConvertWhatIsStored)
{
    defaults().setString(keyOf(Setting::showHidden), QStringLiteral("YES"));
    defaults().setInteger(keyOf(Setting::verifyCopies), 2);
    defaults().setString(keyOf(Setting::viewMode), QStringLiteral("3"));
    // Truncated and not rounded: 2.7 reads as 2.
    defaults().setDouble(keyOf(Setting::theme), 2.7);
    // Any stored object counts as present, so a string that is no number turns the default off.
    defaults().setString(keyOf(Setting::foldersFirst), QStringLiteral("maybe"));
    EXPECT_TRUE(prefs.showHidden());
    EXPECT_TRUE(prefs.verifyCopies());
    EXPECT_EQ(prefs.viewMode(), 3);
    EXPECT_EQ(prefs.theme(), 2);
    EXPECT_FALSE(prefs.foldersFirst());
}

// Stores raw values, so the limits seen here are applied on reading. Two policies are covered.
// Grid icon size (32 to 256), name text size (11 to 16), preview icon size and density (0 to 2)
// move to the nearest bound. Browser fraction, toolbar mode and preview view mode fall back to
// their default, so toolbar mode 4 reads as 2 and not as 3.
TEST_F(PrefsTest, NumbersHoldTheirBoundsAtAndPastBothEnds)
{
    const struct {
        Setting setting;
        QVariant stored;
        // A double holds the expected result of both integer and real settings, so one table of
        // cases serves both.
        double expected;
    } cases[] = {
        {Setting::gridIconSize, 10, 32},
        {Setting::gridIconSize, 31.9, 32},
        {Setting::gridIconSize, 32, 32},
        {Setting::gridIconSize, 256, 256},
        {Setting::gridIconSize, 256.5, 256},
        {Setting::gridIconSize, 1000, 256},
        {Setting::gridIconSize, inf, 72},
        {Setting::gridIconSize, -inf, 72},
        {Setting::gridIconSize, notANumber, 72},
        {Setting::gridIconSize, QStringLiteral("100"), 100},
        {Setting::nameTextSize, 5, 11},
        {Setting::nameTextSize, 11, 11},
        {Setting::nameTextSize, 16, 16},
        {Setting::nameTextSize, 20.5, 16},
        {Setting::nameTextSize, inf, 13},
        {Setting::previewIconSize, 10, 32},
        {Setting::previewIconSize, 300, 256},
        {Setting::previewIconSize, notANumber, 80},
        {Setting::previewBrowserFraction, 1.5, 0.4},
        {Setting::previewBrowserFraction, 1, 0.4},
        {Setting::previewBrowserFraction, 0, 0.4},
        {Setting::previewBrowserFraction, -0.2, 0.4},
        {Setting::previewBrowserFraction, 0.999, 0.999},
        {Setting::previewBrowserFraction, 0.25, 0.25},
        {Setting::density, -1, 0},
        {Setting::density, 0, 0},
        {Setting::density, 2, 2},
        {Setting::density, 3, 2},
        {Setting::density, 2.0, 2},
        {Setting::density, 1.5, 1},
        {Setting::density, true, 1},
        {Setting::toolbarDisplayMode, 0, 2},
        {Setting::toolbarDisplayMode, 1, 1},
        {Setting::toolbarDisplayMode, 3, 3},
        {Setting::toolbarDisplayMode, 4, 2},
        {Setting::toolbarDisplayMode, QStringLiteral("3"), 3},
        {Setting::previewViewMode, 1, 1},
        {Setting::previewViewMode, 2, 0},
        {Setting::previewViewMode, -1, 0},
    };
    // An infinite size is not treated as a very large one: for the grid icon size, 1000 is held to
    // 256, but infinity gives the default 72. The browser fraction excludes both ends, so 0 and 1
    // read as 0.4 while 0.999 is kept. Integers are truncated before use, so density 1.5 reads as
    // 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Prefs::key(c.setting).property) + " " + c.stored.toString().toStdString());
        defaults().set(keyOf(c.setting), c.stored);
        // The kind in the table picks the reader, since integer and real settings are read through
        // different methods.
        if (Prefs::key(c.setting).kind == Prefs::Kind::integer)
            EXPECT_EQ(prefs.integerValue(c.setting), c.expected);
        else
            EXPECT_EQ(prefs.realValue(c.setting), c.expected);
    }
    // The enum accessor must agree with the integer one: the raw value 1 is the icons mode.
    defaults().setInteger(keyOf(Setting::previewViewMode), 1);
    EXPECT_EQ(prefs.previewViewMode(), PreviewViewMode::icons);
}

// Settings differ in when their limits apply: some store the value as given and limit it on
// reading, others correct, drop or remove it on writing. Looking at the raw object next to the
// accessor's result tells these apart.
TEST_F(PrefsTest, SettersStoreWhatTheirWriteRuleSays)
{
    // Stored as given and limited only when read: 10 stays 10 in the store but reads as 32.
    // Density 7 and text size 40 are kept raw in the same way.
    prefs.setGridIconSize(10);
    EXPECT_EQ(defaults().object(keyOf(Setting::gridIconSize)), QVariant(10.0));
    EXPECT_EQ(prefs.gridIconSize(), 32);
    prefs.setDensity(7);
    EXPECT_EQ(defaults().object(keyOf(Setting::density)), QVariant(qint64(7)));
    EXPECT_EQ(prefs.density(), 2);
    prefs.setNameTextSize(40);
    EXPECT_EQ(defaults().object(keyOf(Setting::nameTextSize)), QVariant(40.0));

    // This size is limited before it is stored, unlike the grid icon size: 1000 is saved as 256.
    prefs.setPreviewIconSize(1000);
    EXPECT_EQ(defaults().object(keyOf(Setting::previewIconSize)), QVariant(256.0));
    // A non-finite size has no nearest bound to go to, so the default 80 is stored in place of
    // 256.
    prefs.setPreviewIconSize(inf);
    EXPECT_EQ(defaults().object(keyOf(Setting::previewIconSize)), QVariant(qint64(80)));
    prefs.setPreviewIconSize(notANumber);
    EXPECT_EQ(prefs.previewIconSize(), 80);

    prefs.setPreviewBrowserFraction(0.3);
    // An unusable fraction leaves the store untouched. Both ends of the range count as unusable,
    // so 0.3 must survive all six writes.
    for (double ignored : {1.0, 0.0, -1.0, 1.5, notANumber, inf})
        prefs.setPreviewBrowserFraction(ignored);
    EXPECT_EQ(defaults().object(keyOf(Setting::previewBrowserFraction)), QVariant(0.3));

    // Toolbar modes outside 1 to 3 are replaced by 2 on writing, so neither 4 nor -9 reaches the
    // store.
    const std::pair<int, int> modes[] = {{0, 2}, {4, 2}, {-9, 2}, {1, 1}, {3, 3}};
    for (const auto& [written, stored] : modes) {
        prefs.setToolbarDisplayMode(written);
        EXPECT_EQ(defaults().object(keyOf(Setting::toolbarDisplayMode)), QVariant(qint64(stored))) << written;
    }

    // Widths are judged one by one and must lie from 64 to 320, both ends included. A width
    // outside is left out and not moved to the bound: 50, 320.5 and NaN vanish, while 64 and 320
    // stay.
    prefs.setPreviewColumnWidths({{QStringLiteral("a"), 50}, {QStringLiteral("b"), 100}, {QStringLiteral("c"), 64},
                                  {QStringLiteral("d"), 320}, {QStringLiteral("e"), 320.5}, {QStringLiteral("f"), notANumber}});
    EXPECT_EQ(defaults().dictionary(keyOf(Setting::previewColumnWidths)),
              (QVariantMap{{QStringLiteral("b"), 100.0}, {QStringLiteral("c"), 64.0}, {QStringLiteral("d"), 320.0}}));
    // Reading filters again, because the store can hold entries that the setter would not have
    // written. 63.9 is too narrow and the string "100" is not converted, but the integer 200 is
    // accepted as a number.
    defaults().set(keyOf(Setting::previewColumnWidths),
                   QVariantMap{{QStringLiteral("x"), 63.9}, {QStringLiteral("y"), QStringLiteral("100")}, {QStringLiteral("z"), 200}});
    EXPECT_EQ(prefs.previewColumnWidths(), (QMap<QString, double>{{QStringLiteral("z"), 200}}));

    prefs.setPreviewWindowSize(QSizeF(800, 500));
    EXPECT_EQ(defaults().array(keyOf(Setting::previewWindowSize)), (QVariantList{800.0, 500.0}));
    EXPECT_EQ(prefs.previewWindowSize(), QSizeF(800, 500));
    // A size with an empty side removes the key, so the earlier 800 by 500 does not linger as the
    // current size.
    prefs.setPreviewWindowSize(QSizeF(0, 500));
    EXPECT_FALSE(defaults().contains(keyOf(Setting::previewWindowSize)));
    // A stored size needs exactly two finite numbers. A third element, or an infinite side, makes
    // the whole value count as missing.
    defaults().set(keyOf(Setting::previewWindowSize), QVariantList{800, 500, 1});
    EXPECT_FALSE(prefs.previewWindowSize());
    defaults().set(keyOf(Setting::previewWindowSize), QVariantList{800, -inf});
    EXPECT_FALSE(prefs.previewWindowSize());

    // The sections are stored in sorted order whatever order they are given in, so the same choice
    // gives the same list in the store.
    prefs.setCollapsedSidebarSections({QStringLiteral("tags"), QStringLiteral("devices"), QStringLiteral("places")});
    EXPECT_EQ(defaults().stringArray(keyOf(Setting::collapsedSidebarSections)),
              (QStringList{QStringLiteral("devices"), QStringLiteral("places"), QStringLiteral("tags")}));

    prefs.setTerminal(QStringLiteral("org.kde.konsole"));
    EXPECT_EQ(defaults().string(QStringLiteral("terminalApp")), QStringLiteral("org.kde.konsole"));
    // Giving no value removes the key and does not store an empty string, so the setting counts as
    // unset again.
    prefs.setTerminal(std::nullopt);
    EXPECT_FALSE(defaults().contains(QStringLiteral("terminalApp")));

    prefs.setToolbarItems(QStringList{QStringLiteral("back")});
    EXPECT_EQ(prefs.toolbarItems(), QStringList{QStringLiteral("back")});
    prefs.setToolbarItems(std::nullopt);
    EXPECT_FALSE(defaults().contains(keyOf(Setting::toolbarItems)));
}

// The setter trims spaces and tabs, then drops one leading dot: "  .md\t" becomes ".md" and then
// "md". What is left must be free of dots, slashes and line breaks and take at most 32 bytes in
// UTF-8, or the write is ignored.
TEST_F(PrefsTest, NewFileExtensionIsCleanedOrRefused)
{
    const struct {
        QString written;
        QString reads;
    } cases[] = {
        {QStringLiteral("  .md\t"), QStringLiteral("md")},
        {QStringLiteral("a/b"), QStringLiteral("md")},       // refused: the old value stays
        {QStringLiteral("..md"), QStringLiteral("md")},      // only one dot is dropped
        {QStringLiteral("tar.gz"), QStringLiteral("md")},
        {QStringLiteral("c++"), QStringLiteral("c++")},
        {QString::fromUtf8("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9")},
        {QString(32, u'a'), QString(32, u'a')},
        {QString(33, u'a'), QString(32, u'a')},
        {QString(16, QChar(0xE9)), QString(16, QChar(0xE9))},  // 32 bytes
        {QString(17, QChar(0xE9)), QString(16, QChar(0xE9))},  // 34 bytes
        {QStringLiteral("."), QString()},
        {QStringLiteral("x\n"), QString()},
    };
    // All cases share one store, so their order matters: a refused write shows up as the result of
    // an earlier case. "." is accepted and leaves an empty extension, and the refused "x\n" after
    // it therefore reads as empty too. The limit counts bytes and not characters: 17 letters of
    // two bytes each make 34 and are refused, while 33 plain letters fail by one.
    for (const auto& c : cases) {
        prefs.setNewFileExtension(c.written);
        EXPECT_EQ(prefs.newFileExtension(), c.reads) << c.written.toStdString();
    }
    // Put in directly, past the setter's check. The read applies its own and gives the default,
    // not the last good value.
    defaults().setString(keyOf(Setting::newFileExtension), QStringLiteral("a b"));
    EXPECT_EQ(prefs.newFileExtension(), QStringLiteral("txt"));
}

// The key names and raw values are what existing preference files hold. They are written out as
// literals here, so a renamed key or enumerator that would orphan stored settings fails this test.
TEST_F(PrefsTest, StoresUnderTheKeysAndRawValuesItDeclares)
{
    prefs.setShowHidden(true);
    EXPECT_EQ(defaults().object(QStringLiteral("showHiddenFiles")), QVariant(true));
    EXPECT_FALSE(defaults().contains(QStringLiteral("showHidden")));

    // The raw value "extension" is what gets stored, not the enumerator's name fileExtension.
    prefs.setSortColumn(SortKey(SortKey::fileExtension).rawValue());
    EXPECT_EQ(defaults().string(QStringLiteral("sortColumn")), QStringLiteral("extension"));
    EXPECT_EQ(prefs.sortColumn(), QStringLiteral("extension"));
    // An unknown column name is stored unchanged, and only the read replaces it with the default.
    prefs.setSortColumn(QStringLiteral("fileExtension"));
    EXPECT_EQ(defaults().string(QStringLiteral("sortColumn")), QStringLiteral("fileExtension"));
    EXPECT_EQ(prefs.sortColumn(), QStringLiteral("name"));

    // One call writes two keys: the hidden columns in sorted order, and the list of columns known
    // at the time of writing.
    prefs.setHiddenListColumns({QStringLiteral("tags"), QStringLiteral("extension"), QStringLiteral("created")});
    EXPECT_EQ(defaults().stringArray(QStringLiteral("hiddenListColumns")),
              (QStringList{QStringLiteral("created"), QStringLiteral("extension"), QStringLiteral("tags")}));
    EXPECT_EQ(defaults().stringArray(QStringLiteral("knownListColumns")),
              (QStringList{QStringLiteral("modified"), QStringLiteral("created"), QStringLiteral("added"),
                           QStringLiteral("size"), QStringLiteral("kind"), QStringLiteral("tags"),
                           QStringLiteral("extension"), QStringLiteral("dimensions"), QStringLiteral("width"),
                           QStringLiteral("height"), QStringLiteral("duration")}));
    // With the known list stored alongside, exactly the chosen set comes back. The next test shows
    // what happens without it.
    EXPECT_EQ(prefs.hiddenListColumns(),
              (QSet<QString>{QStringLiteral("tags"), QStringLiteral("extension"), QStringLiteral("created")}));

    prefs.setPreviewViewMode(PreviewViewMode::icons);
    EXPECT_EQ(defaults().object(QStringLiteral("previewViewMode")), QVariant(qint64(1)));

    // Both parts of the options are written by one call, the flag under one key and the folder
    // information under the other.
    prefs.setIconViewOptions({false, FolderIconInfo::size});
    EXPECT_EQ(defaults().object(QStringLiteral("iconShowsItemInfo")), QVariant(false));
    EXPECT_EQ(defaults().string(QStringLiteral("iconFolderInfo")), QStringLiteral("size"));
    EXPECT_EQ(prefs.iconViewOptions(), (IconViewOptions{false, FolderIconInfo::size}));
}

// An empty hidden list does not mean that all columns are shown when no known list goes with it.
// Of the eleven columns, these seven still read as hidden, which leaves modified, created, size
// and kind visible.
TEST_F(PrefsTest, HiddenColumnsWithAnEmptyStoredListAndNoKnownList)
{
    defaults().set(QStringLiteral("hiddenListColumns"), QStringList());
    EXPECT_EQ(prefs.hiddenListColumns(),
              (QSet<QString>{QStringLiteral("tags"), QStringLiteral("added"), QStringLiteral("extension"),
                             QStringLiteral("dimensions"), QStringLiteral("width"), QStringLiteral("height"),
                             QStringLiteral("duration")}));
}

TEST_F(PrefsTest, NewWindowLocationFallsBackToTheOlderKey)
{
    defaults().setBool(QStringLiteral("newWindowsAtHome"), true);
    EXPECT_EQ(prefs.newWindowLocation(), NewWindowLocation::home);
    // Raw values are matched with their case, so "Home" is not recognised and the older key still
    // decides.
    defaults().setString(QStringLiteral("newWindowLocation"), QStringLiteral("Home"));
    EXPECT_EQ(prefs.newWindowLocation(), NewWindowLocation::home);
    // The older key is read with conversion: the string "no" counts as false and gives the default
    // location.
    defaults().setString(QStringLiteral("newWindowsAtHome"), QStringLiteral("no"));
    EXPECT_EQ(prefs.newWindowLocation(), NewWindowLocation::lastVisited);

    // Once the newer key holds a recognised value it wins, even though the older one says home.
    defaults().setBool(QStringLiteral("newWindowsAtHome"), true);
    prefs.setNewWindowLocation(NewWindowLocation::custom);
    EXPECT_EQ(defaults().string(QStringLiteral("newWindowLocation")), QStringLiteral("custom"));
    EXPECT_EQ(prefs.newWindowLocation(), NewWindowLocation::custom);
    EXPECT_EQ(defaults().object(QStringLiteral("newWindowsAtHome")), QVariant(true)) << "never written or removed";
}

TEST_F(PrefsTest, FolderLocationsKeepTheirPathsOrNothing)
{
    prefs.setCustomWindowFolder(URL::fileURL("/srv/shared", true));
    EXPECT_EQ(defaults().string(QStringLiteral("customWindowFolder")), QStringLiteral("/srv/shared"));
    EXPECT_EQ(prefs.customWindowFolder(), URL::fileURL("/srv/shared", true));
    // A folder that is not a local file has no path to store. The key is removed, so the previous
    // folder does not stay in force.
    prefs.setCustomWindowFolder(URL::fromString(QStringLiteral("sftp://host/srv")));
    EXPECT_FALSE(defaults().contains(QStringLiteral("customWindowFolder")));
    // Only absolute paths are accepted on reading; a relative one would depend on the current
    // directory.
    defaults().setString(QStringLiteral("customWindowFolder"), QStringLiteral("relative/path"));
    EXPECT_FALSE(prefs.customWindowFolder());

    prefs.setLastLocation(URL::fileURL("/home/ann/Projects", true));
    EXPECT_EQ(prefs.lastLocation(), URL::fileURL("/home/ann/Projects", true));
    defaults().setString(QStringLiteral("lastLocation"), QString());
    EXPECT_FALSE(prefs.lastLocation());

    // A path that is not UTF-8 would come back as another folder: it is not stored at all.
    prefs.setLastLocation(URL::fileURL("/home/ann/Projects", true));
    // Overwrites a valid location, so the empty result shows that the old path is removed and not
    // merely left in place.
    prefs.setLastLocation(URL::fileURL("/home/ann/caf\xE9", true));
    EXPECT_FALSE(prefs.lastLocation());
    prefs.setCustomWindowFolder(URL::fileURL("/srv/caf\xE9", true));
    EXPECT_FALSE(prefs.customWindowFolder());
}

// The language is kept as a list holding one code. Choosing the empty string removes the key, and
// an empty list left in the store reads the same as no choice.
TEST_F(PrefsTest, LanguageLivesInTheStoresOwnDomain)
{
    EXPECT_EQ(prefs.language(), QString());
    prefs.setLanguage(QStringLiteral("fr"));
    EXPECT_EQ(defaults().stringArray(QStringLiteral("AppleLanguages")), QStringList{QStringLiteral("fr")});
    EXPECT_EQ(prefs.language(), QStringLiteral("fr"));
    prefs.setLanguage(QString());
    EXPECT_FALSE(defaults().contains(QStringLiteral("AppleLanguages")));
    defaults().set(QStringLiteral("AppleLanguages"), QVariantList());
    EXPECT_EQ(prefs.language(), QString());

    // Another domain's list is not this store's choice.
    TempTree other;
    auto otherDefaults = std::make_shared<UserDefaults>(qs(other.path("elsewhere")));
    otherDefaults->set(QStringLiteral("AppleLanguages"), QStringList{QStringLiteral("de")});
    // The defaults object belongs to one domain and the name passed along to another. Language is
    // looked up under the name, so the "de" stored elsewhere must not appear.
    Prefs mismatched(otherDefaults, suite);
    EXPECT_EQ(mismatched.language(), QString());
}

// Runs each case twice against the post and write rules of its table row: first writing the value
// already in force, then a different one. The rows supply the expected number of posts, the name
// and the sender, so a new setting of a plain kind is covered without further code.
TEST_F(PrefsTest, WritesPostTheirNotificationsAsTheTableSays)
{
    struct Case {
        Setting setting;
        // The current value is read when the function runs and not when the case is built, because
        // the store is cleared between cases.
        std::function<void()> writeCurrent;
        std::function<void()> writeOther;
    };
    std::vector<Case> cases;
    for (const Prefs::Key& key : Prefs::keys()) {
        const Setting s = key.setting;
        switch (key.kind) {
        case Prefs::Kind::boolean:
            cases.push_back({s, [this, s] { prefs.setBoolValue(s, prefs.boolValue(s)); },
                             [this, s] { prefs.setBoolValue(s, !prefs.boolValue(s)); }});
            break;
        case Prefs::Kind::integer:
            // Picks a value sure to differ from the current one: 1, or 2 if it is 1 already.
            cases.push_back({s, [this, s] { prefs.setIntegerValue(s, prefs.integerValue(s)); },
                             [this, s] { prefs.setIntegerValue(s, prefs.integerValue(s) == 1 ? 2 : 1); }});
            break;
        case Prefs::Kind::real:
            // Both candidates lie strictly between 0 and 1, so the browser fraction, which ignores
            // writes outside that range, accepts them too.
            cases.push_back({s, [this, s] { prefs.setRealValue(s, prefs.realValue(s)); },
                             [this, s] { prefs.setRealValue(s, prefs.realValue(s) == 0.5 ? 0.75 : 0.5); }});
            break;
        case Prefs::Kind::other:
            break;
        }
    }
    // Settings of the remaining kind have no generic setter, so three of them are added by hand.
    cases.push_back({Setting::iconViewOptions, [this] { prefs.setIconViewOptions(prefs.iconViewOptions()); },
                     [this] { prefs.setIconViewOptions({false, FolderIconInfo::size}); }});
    cases.push_back({Setting::favoritePaths, [this] { prefs.setFavoritePaths(prefs.favoritePaths()); },
                     [this] { prefs.setFavoritePaths(QStringList{QStringLiteral("/srv")}); }});
    cases.push_back({Setting::hiddenListColumns, [this] { prefs.setHiddenListColumns(prefs.hiddenListColumns()); },
                     [this] { prefs.setHiddenListColumns({}); }});

    for (const Case& c : cases) {
        const Prefs::Key& key = Prefs::key(c.setting);
        SCOPED_TRACE(key.property);
        const QString storedKey = QString::fromLatin1(key.key);
        QObject* const sender = key.storeIsSender ? &prefs : nullptr;
        // Each case starts from the defaults, so that whether the key is present afterwards
        // depends on this case's write alone.
        defaults().removePersistentDomain(suite);

        posted.clear();
        c.writeCurrent();
        // An unchanged value posts only if the rule posts on every write and the write really
        // happens. Under whenDifferent the write is skipped, so there is nothing to post about.
        const int postsForSameValue = key.post == Prefs::Post::onWrite && key.write != Prefs::Write::whenDifferent;
        ASSERT_EQ(posted.size(), postsForSameValue);
        // (No favourites is stored by removing the key.)
        if (c.setting != Setting::favoritePaths) {
            EXPECT_EQ(defaults().contains(storedKey), key.write != Prefs::Write::whenDifferent)
                << "a write of the current value is stored unless the rule says otherwise";
        }

        posted.clear();
        c.writeOther();
        if (key.post == Prefs::Post::never) {
            EXPECT_TRUE(posted.isEmpty());
            continue;
        }
        // The checks below index the first element, so a wrong count has to end the test here.
        ASSERT_EQ(posted.size(), 1);
        EXPECT_EQ(posted[0].name, QString::fromLatin1(key.notification));
        EXPECT_EQ(posted[0].object.data(), sender);
        EXPECT_TRUE(posted[0].userInfo.isEmpty());
    }
    // Spot checks of the names against the table.
    EXPECT_STREQ(Prefs::key(Setting::showHidden).notification, "VellFilesPrefsChanged");
    EXPECT_STREQ(Prefs::key(Setting::previewWrapLines).notification, "VellFilesPreviewWrappingChanged");
    EXPECT_STREQ(Prefs::key(Setting::alternatingRows).notification, "VellFilesAlternatingRowsChanged");
    EXPECT_STREQ(Prefs::key(Setting::showListNameExtensions).notification, "VellFilesListNamesChanged");
    EXPECT_STREQ(Prefs::key(Setting::density).notification, "VellFilesAppearanceChanged");
    EXPECT_STREQ(Prefs::key(Setting::gridIconSize).notification, "VellFilesViewOptionsChanged");
    EXPECT_STREQ(Prefs::key(Setting::previewIconSize).notification, "VellFilesPreviewOptionsChanged");
}

// Storing and posting are separate decisions for this setting. Writing true, which is also the
// default, still puts the key in the store, but only the change to false is announced.
TEST_F(PrefsTest, PreviewWrappingIsWrittenButPostsOnlyWhenItChanges)
{
    // Calls go through the base class, to show that code knowing only that interface reaches the
    // same store, sender and notification center.
    PreviewTextSettings& settings = prefs;
    settings.setPreviewWrapLines(true);
    EXPECT_EQ(defaults().object(QStringLiteral("previewWrapLines")), QVariant(true));
    EXPECT_TRUE(posted.isEmpty());
    settings.setPreviewWrapLines(false);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].name, QStringLiteral("VellFilesPreviewWrappingChanged"));
    EXPECT_EQ(posted[0].object.data(), &prefs);
    EXPECT_EQ(&settings.notifications(), &prefs.notifications());
    EXPECT_NE(&prefs.notifications(), &NotificationCenter::shared()) << "a store made directly has a private center";
}

// Both objects share one UserDefaults. If Prefs kept values of its own, the second would go on
// giving the old ones.
TEST_F(PrefsTest, TwoStoresOverTheSameDefaultsAgree)
{
    Prefs second(m_defaults, suite);
    prefs.setShowHidden(true);
    prefs.setGridIconSize(128);
    EXPECT_TRUE(second.showHidden());
    EXPECT_EQ(second.gridIconSize(), 128);
}

// With nothing chosen, the ids are simply the table in its own order.
TEST_F(PrefsTest, TerminalIdsPutTheChosenOneFirst)
{
    const auto rows = Prefs::terminals();
    QStringList table;
    for (const auto& row : rows)
        table.append(row.bundleID);
    EXPECT_EQ(prefs.terminalBundleIDs(), table);
    EXPECT_EQ(table.front(), QStringLiteral("com.mitchellh.ghostty"));
    EXPECT_TRUE(table.contains(QStringLiteral("org.gnome.Terminal")));

    prefs.setTerminal(QStringLiteral("org.gnome.Terminal"));
    const QStringList ids = prefs.terminalBundleIDs();
    // The chosen id is put in front and not moved, so it occurs twice and the list is one longer
    // than the table.
    ASSERT_EQ(ids.size(), table.size() + 1);
    EXPECT_EQ(ids.front(), QStringLiteral("org.gnome.Terminal"));
    EXPECT_EQ(ids.mid(1), table) << "the chosen id stays in the table too";
    // An empty string is still a choice, unlike no value, and so it takes the front place as well.
    prefs.setTerminal(QString());
    EXPECT_EQ(prefs.terminalBundleIDs().front(), QString());
}

namespace {

// Points the XDG data folders at a temporary tree for one test.
class DataDirs {
public:
    // Environment variables belong to the whole process. The old values are read in the
    // initialiser list, before the body replaces them.
    DataDirs(const std::string& home, const std::string& dirs)
        : m_home(qgetenv("XDG_DATA_HOME")), m_dirs(qgetenv("XDG_DATA_DIRS"))
    {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home));
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(dirs));
    }
    // Runs on scope exit, so the environment is put back even when an assertion returns from the
    // test early.
    ~DataDirs()
    {
        restore("XDG_DATA_HOME", m_home);
        restore("XDG_DATA_DIRS", m_dirs);
    }

private:
    static void restore(const char* name, const QByteArray& value)
    {
        // qgetenv gives an empty array for an unset variable, so an empty value is restored by
        // unsetting. The XDG rules treat set-but-empty like unset, so nothing is lost for a
        // variable that was empty before.
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QByteArray m_home, m_dirs;
};

} // namespace

// A terminal counts as installed when a regular file named after its id lies in an applications
// folder of one of the data folders. The tree built here holds one real match in the system
// folder, one id present in both folders, and two decoys.
TEST_F(PrefsTest, InstalledTerminalsAreThoseWithADesktopFile)
{
    // The system list is separated by colons, and its first folder does not exist, so the search
    // has to carry on past it. The object must outlive all lookups below, since they depend on
    // these variables.
    DataDirs dirs(tree.path("home"), tree.path("missing") + ":" + tree.path("system"));
    const std::string konsole = tree.file("system/applications/org.kde.konsole.desktop", "[Desktop Entry]\n");
    const std::string xterm = tree.file("home/applications/debian-xterm.desktop", "[Desktop Entry]\n");
    tree.file("system/applications/debian-xterm.desktop", "[Desktop Entry]\n");
    tree.folder("system/applications/org.gnome.Console.desktop");  // not a file
    // Lies beside the applications folder and not in it. Only the id "../x" would lead here, and
    // the lookup below must not follow it.
    tree.file("system/x.desktop", "[Desktop Entry]\n");

    QStringList all;
    for (const auto& row : Prefs::terminals())
        all.append(row.bundleID);
    EXPECT_EQ(vf::test::runTask(Prefs::installed(all)),
              (QSet<QString>{QStringLiteral("org.kde.konsole"), QStringLiteral("debian-xterm")}));
    // The first id in the given order that has a file decides, so only one of the two installed
    // terminals comes back.
    EXPECT_EQ(vf::test::runTask(Prefs::firstInstalled(all)), URL::fileURL(konsole));
    // The user's own folder comes before the system's.
    EXPECT_EQ(vf::test::runTask(Prefs::firstInstalled({QStringLiteral("debian-xterm")})), URL::fileURL(xterm));
    EXPECT_FALSE(vf::test::runTask(Prefs::firstInstalled({})));
    EXPECT_FALSE(vf::test::runTask(Prefs::firstInstalled({QStringLiteral("../x"), QStringLiteral("org.gnome.Console")})));

    // Choosing an id puts it at the front of the search, so it now wins over the terminal that was
    // found first above.
    prefs.setTerminal(QStringLiteral("debian-xterm"));
    EXPECT_EQ(vf::test::runTask(prefs.terminalApp()), URL::fileURL(xterm));
}

// Uses the process-wide store and not the fixture. Without a selection it is backed by a folder
// made for this process, and repeated calls return the same object.
TEST(PrefsShared, WithoutASelectionIsAThrowAwayStore)
{
    Prefs& shared = Prefs::shared();
    EXPECT_EQ(&shared, &Prefs::shared());
    // A folder of this process's own, not a fixed name another user could have made first.
    const QString folder = Prefs::testPreferencesFolder();
    EXPECT_EQ(QFileInfo(folder).path(), QDir::tempPath());
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("VellFilesTestPreferences.")));
    struct stat st {};
    // The checks after this read st, which is filled in only if the call succeeds.
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // The mask keeps the set-id and sticky bits along with the permissions, so the mode must be
    // exactly owner-only.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(Prefs::testDomain().startsWith(folder + QStringLiteral("/dev.vellfiles.tests.")));
    EXPECT_EQ(shared.domainName(), Prefs::testDomain());
    // The shared store posts to the shared center, whereas a store made directly has one of its
    // own.
    EXPECT_EQ(&shared.notifications(), &NotificationCenter::shared());

    shared.setDockSearch(true);
    // Writes the change out first, so that looking for the file does not depend on when the store
    // would save by itself.
    ASSERT_TRUE(shared.defaults().synchronize());
    EXPECT_TRUE(QFile::exists(Prefs::testDomain() + QStringLiteral(".json")));
    EXPECT_TRUE(shared.dockSearch());
}

TEST(PrefsSharedDeathTest, WithoutASelectionOutsideTestsStopsTheProgram)
{
    // In this style the child starts the test program afresh and runs just this death test. A
    // shared store created by another test is therefore not inherited, and turning throw-away
    // stores off does not reach the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is a regular expression matched against the child's error output, which is why the
    // parentheses are escaped.
    EXPECT_DEATH(
        {
            ThrowAwayStores::allow(false);
            Prefs::shared();
        },
        "Prefs::shared\\(\\) used before the preferences were selected");
}

TEST(PrefsSharedDeathTest, SelectingTheApplicationStoreTwiceStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Prefs::CenterSource center = []() -> NotificationCenter& { return NotificationCenter::shared(); };
    // The first selection has to succeed for the second to be the one that stops the child. The
    // config folder is redirected inside the child only, so the parent's environment stays as it
    // was.
    EXPECT_DEATH(
        {
            qputenv("XDG_CONFIG_HOME", "/nonexistent-vf-config");
            Prefs::useApplicationPreferences(center);
            Prefs::useApplicationPreferences(center);
        },
        "already selected");
    // Merely using the shared store settles the choice as well: it creates the throw-away store,
    // and the application's store can no longer be selected after that. This statement gets a
    // child of its own, so the selections made above play no part.
    EXPECT_DEATH(
        {
            Prefs::shared();
            Prefs::useApplicationPreferences(center);
        },
        "already selected");
}
