/*
 * Checks how a folder's view settings are keyed, validated, stored and announced. The first tests
 * need no preferences: they cover the key made from a path and the conversion between
 * FolderPresentation and its map of four values. The fixture tests then run FolderViewSettings on
 * the preferences and look at three things after a call: the stored entry, the raw defaults and
 * the notifications posted. Since those pile up in one list, a test clears it before the step it
 * wants to judge alone.
 */
#include "Prefs/FolderViewSettings.h"

#include "Platform/URL.h"
#include "Platform/UserDefaults.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "PrefsFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace vf;

namespace {

// Takes bare QVariants so that a test can put a wrong type or value in any one field.
QVariantMap stored(QVariant mode, QVariant sort, QVariant ascending, QVariant iconSize)
{
    return {{"mode", mode}, {"sort", sort}, {"ascending", ascending}, {"iconSize", iconSize}};
}

// The baseline entry, with the icon size at its lower limit. The type of mode matters: qint64(2)
// is accepted, while 2.0 is refused.
QVariantMap valid()
{
    return stored(qint64(2), "extension", true, 32.0);
}

TEST(FolderPresentationKey, FoldsThePathLexicallyAndEncodesItsBytes)
{
    struct Case {
        std::string path;
        const char* key;
    };
    // The first four spellings share one key, and no folder has to exist for that, since ".", ".."
    // and extra slashes are folded in the text alone. The rest is the Base64 of the raw path
    // bytes, so a byte such as 0xFF that is not valid UTF-8 still gets a key of its own.
    const Case cases[] {
        {"/tmp/x", "folderPresentation.L3RtcC94"},
        {"/tmp/./x", "folderPresentation.L3RtcC94"},
        {"/tmp/y/../x", "folderPresentation.L3RtcC94"},
        {"/tmp//x/", "folderPresentation.L3RtcC94"},
        {"/home/ann/Code/github/acme", "folderPresentation.L2hvbWUvYW5uL0NvZGUvZ2l0aHViL2FjbWU="},
        {std::string("/tmp/") + char(0xFF), "folderPresentation.L3RtcC//"},
        // Composed and decomposed spellings are two folders here.
        {"/tmp/caf\xC3\xA9", "folderPresentation.L3RtcC9jYWbDqQ=="},
        {"/tmp/cafe\xCC\x81", "folderPresentation.L3RtcC9jYWZlzIE="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderViewSettings::key(URL::fileURL(c.path, true)), QString::fromLatin1(c.key)) << c.path;
}

TEST(FolderPresentationValues, AcceptsOnlyTheExactStoredForm)
{
    // NaN compares false with everything, so a check that only asks whether the size is below 32
    // or above 256 would let it through.
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    QVariantMap fifth = valid();
    fifth.insert("color", "red");
    struct Case {
        const char* name;
        QVariantMap values;
        bool accepted;
    };
    // Sizes from 32 to 256 pass, stored as a real or as an integer. The other fields must match in
    // type as well, and the map must hold exactly the four keys.
    const Case cases[] {
        {"mode 2, extension, ascending, 32", valid(), true},
        {"icon size 256", stored(qint64(0), "name", false, 256.0), true},
        {"icon size as the integer 72", stored(qint64(1), "size", true, qint64(72)), true},
        {"icon size 31.5", stored(qint64(2), "extension", true, 31.5), false},
        {"icon size 300", stored(qint64(2), "extension", true, 300.0), false},
        {"icon size NaN", stored(qint64(2), "extension", true, notANumber), false},
        {"icon size as a string", stored(qint64(2), "extension", true, "72"), false},
        {"mode 5", stored(qint64(5), "extension", true, 72.0), false},
        {"mode as a real", stored(2.0, "extension", true, 72.0), false},
        {"the case name fileExtension", stored(qint64(2), "fileExtension", true, 72.0), false},
        {"ascending stored as 1", stored(qint64(2), "extension", qint64(1), 72.0), false},
        {"a fifth key", fifth, false},
        {"a key missing", QVariantMap {{"mode", qint64(2)}, {"sort", "name"}, {"ascending", true}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderPresentation::fromValues(c.values).has_value(), c.accepted) << c.name;

    // Acceptance alone does not show that the fields land in the right place, so one entry is
    // compared whole: mode 1 is grid, and the integer 72 becomes the icon size.
    const auto read = FolderPresentation::fromValues(stored(qint64(1), "size", false, qint64(72)));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (FolderPresentation {BrowserViewMode::grid, {SortKey::size, false}, 72}));
}

// The range holds for writing too: values() gives nothing for a size that fromValues would refuse,
// so such an entry never reaches the store by this way.
TEST(FolderPresentationValues, RoundTripsAndRefusesAnIconSizeOutOfRange)
{
    const FolderPresentation presentation {BrowserViewMode::columns, {SortKey::fileExtension, true}, 32};
    ASSERT_TRUE(presentation.values());
    EXPECT_EQ(*presentation.values(), valid());
    EXPECT_EQ(FolderPresentation::fromValues(*presentation.values()), presentation);
    for (double size : {31.9, 256.5, std::numeric_limits<double>::infinity()})
        EXPECT_FALSE((FolderPresentation {BrowserViewMode::grid, {}, size}).values()) << size;
}

class FolderViewSettingsTest : public test::PrefsFixture {
protected:
    // Picks the folder view changes out of all posted notifications. The list is built anew on
    // each call, so it follows posted.clear().
    QList<Notification> changes() const
    {
        QList<Notification> found;
        for (const Notification& n : posted)
            if (n.name == QLatin1String(NotificationName::folderViewSettingsChanged))
                found.append(n);
        return found;
    }

    // Works on the prefs of the base fixture, which is constructed before this member.
    FolderViewSettings settings {prefs};
    URL folder = URL::fileURL("/tmp/a", true);
    URL other = URL::fileURL("/tmp/b", true);
    FolderPresentation icons {BrowserViewMode::grid, {SortKey::name, true}, 96};
};

// Reading must not clean up: an entry that cannot be used, be it a map with mode 5 or no map at
// all, reads as none but remains in the defaults.
TEST_F(FolderViewSettingsTest, ARefusedEntryReadsAsNoneAndStays)
{
    const QString key = FolderViewSettings::key(folder);
    defaults().set(key, stored(qint64(5), "name", true, 72.0));
    EXPECT_FALSE(settings.stored(folder));
    EXPECT_TRUE(defaults().contains(key));
    defaults().set(key, "not a dictionary");
    EXPECT_FALSE(settings.stored(folder));
    EXPECT_TRUE(defaults().contains(key));
}

TEST_F(FolderViewSettingsTest, SavesOnlyAChangeAndAnnouncesItsFolder)
{
    settings.save(icons, folder);
    ASSERT_EQ(settings.stored(folder), icons);
    ASSERT_EQ(changes().size(), 1);
    // The sender is the Prefs object, not the FolderViewSettings that made the change; the folder
    // is named only by its key in userInfo.
    EXPECT_EQ(changes()[0].object, &prefs);
    EXPECT_EQ(changes()[0].userInfo, (QVariantMap {{"folderKey", FolderViewSettings::key(folder)}}));

    posted.clear();
    // Saving what is already stored posts nothing.
    settings.save(icons, folder);
    // 512 is above the limit of 256, so the save is refused without a notification. The folder
    // with an entry keeps its old one, and the folder without gets none.
    FolderPresentation huge = icons;
    huge.iconSize = 512;
    settings.save(huge, folder);
    settings.save(huge, other);
    EXPECT_TRUE(changes().isEmpty());
    EXPECT_EQ(settings.stored(folder), icons);
    EXPECT_FALSE(defaults().contains(FolderViewSettings::key(other)));
}

// Nothing was ever saved for this folder, yet one notification with its key is posted, unlike an
// unchanged save, which stays silent.
TEST_F(FolderViewSettingsTest, RemovingAFolderWithoutAnEntryStillAnnouncesIt)
{
    settings.remove(other);
    ASSERT_EQ(changes().size(), 1);
    EXPECT_EQ(changes()[0].userInfo, (QVariantMap {{"folderKey", FolderViewSettings::key(other)}}));
}

TEST_F(FolderViewSettingsTest, UseAsDefaultsWritesTheFourPreferencesAndAnnouncesAllFolders)
{
    // This entry is here to show that new defaults leave a folder's own settings alone.
    settings.save(icons, folder);
    posted.clear();
    const FolderPresentation chosen {BrowserViewMode::gallery, {SortKey::modified, false}, 128};
    settings.useAsDefaults(chosen);
    EXPECT_EQ(prefs.viewMode(), 4);
    EXPECT_EQ(prefs.sortColumn(), "modified");
    EXPECT_FALSE(prefs.sortAscending());
    EXPECT_EQ(prefs.gridIconSize(), 128);
    ASSERT_EQ(changes().size(), 1);
    // An empty userInfo, without a folderKey, is what marks a change for all folders.
    EXPECT_TRUE(changes()[0].userInfo.isEmpty());
    EXPECT_EQ(settings.defaultPresentation(), chosen);
    EXPECT_EQ(settings.stored(folder), icons);

    // Only the icon size differs from the defaults just written, so a silent list and a size still
    // at 128 show that the out of range value was turned down.
    posted.clear();
    FolderPresentation huge = chosen;
    huge.iconSize = 512;
    settings.useAsDefaults(huge);
    EXPECT_TRUE(changes().isEmpty());
    EXPECT_EQ(prefs.gridIconSize(), 128);
}

} // namespace
