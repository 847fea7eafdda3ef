#include "Prefs/SettingsCatalog.h"

#include <gtest/gtest.h>

#include <map>

using namespace vf;

namespace {

TEST(SettingsCatalog, OneEntryPerSettingInOrderWithItsPage)
{
    const auto entries = SettingsCatalog::entries();
    ASSERT_EQ(entries.size(), std::size_t(SettingIDs::count));
    std::map<SettingsPage, int> perPage;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SettingEntry& entry = entries[i];
        EXPECT_EQ(int(entry.id), int(i));
        const auto found = SettingsCatalog::entry(entry.id);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->id, entry.id);
        EXPECT_EQ(found->page, entry.page);
        EXPECT_EQ(SettingIDs::fromRawValue(SettingIDs::rawValue(entry.id)), entry.id);
        EXPECT_EQ(entry.keywords.size(), 6);
        ++perPage[entry.page];
    }
    const std::map<SettingsPage, int> expected {
        {SettingsPage::general, 14}, {SettingsPage::search, 3},    {SettingsPage::terminal, 1},
        {SettingsPage::appearance, 7}, {SettingsPage::shortcuts, 1}, {SettingsPage::viewOptions, 7},
    };
    EXPECT_EQ(perPage, expected);
}

TEST(SettingsCatalog, OnlyTheFolderSettingsRequireAFolder)
{
    for (const SettingEntry& entry : SettingsCatalog::entries()) {
        const bool folder = entry.id == SettingID::folderView || entry.id == SettingID::folderSort ||
                            entry.id == SettingID::iconSize;
        EXPECT_EQ(SettingIDs::requiresFolder(entry.id), folder) << SettingIDs::rawValue(entry.id).toStdString();
    }
}

TEST(SettingsCatalog, RawValuesAreCaseSensitiveAndNoTitles)
{
    struct Case {
        const char* text;
        std::optional<SettingID> id;
        std::optional<SettingsPage> page;
    };
    const Case cases[] {
        {"hiddenFiles", SettingID::hiddenFiles, std::nullopt},
        {"HiddenFiles", std::nullopt, std::nullopt},
        {"nameExtensions", SettingID::nameExtensions, std::nullopt},
        {"viewOptions", std::nullopt, SettingsPage::viewOptions},
        {"View Options", std::nullopt, std::nullopt},
        {"search", std::nullopt, SettingsPage::search},
        {"appearance", SettingID::appearance, SettingsPage::appearance},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingIDs::fromRawValue(c.text), c.id) << c.text;
        EXPECT_EQ(SettingsPages::fromRawValue(c.text), c.page) << c.text;
    }
}

TEST(SettingsCatalog, KeywordsAndLinuxTitles)
{
    struct Case {
        SettingID id;
        const char* title;
        QStringList keywords;
    };
    const Case cases[] {
        {SettingID::rebuildIndex, "Rebuild Index",
         {"index rebuild search database", "settings index rebuild search database",
          "preferences index rebuild search database", "Search & Index Rebuild Index", "settings Rebuild Index",
          "preferences Rebuild Index"}},
        {SettingID::folderView, "View",
         {"folder view mode icons gallery columns use as defaults reset",
          "settings folder view mode icons gallery columns use as defaults reset",
          "preferences folder view mode icons gallery columns use as defaults reset", "View Options View",
          "settings View", "preferences View"}},
        {SettingID::dockSearch, "Quick search in the system tray", {}},
        {SettingID::defaultFileBrowser, "Open folders and “Show in Folder” in VellFiles", {}},
    };
    for (const Case& c : cases) {
        const auto entry = SettingsCatalog::entry(c.id);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->title, QString::fromUtf8(c.title));
        if (!c.keywords.isEmpty()) {
            EXPECT_EQ(entry->keywords, c.keywords);
        }
    }
    EXPECT_TRUE(SettingsCatalog::entry(SettingID::dockSearch)->keywords[0].contains("tray quick search shortcut"));
    EXPECT_TRUE(SettingsCatalog::entry(SettingID::defaultFileBrowser)->keywords[0].endsWith("file manager"));
    EXPECT_EQ(SettingsCatalog::entry(SettingID::hiddenFiles)->keywords[3], "General Show hidden files");
}

} // namespace
