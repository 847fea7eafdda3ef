/*
 * Checks DesktopEntryIcon::parse on strings held in memory and DesktopEntryIcon::read on real
 * paths in a temporary tree, where an empty optional means there is no icon to use.
 */
#include "Icons/DesktopEntryIcon.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

using namespace vf;

TEST(DesktopEntryIcon, TakesTheIconOfTheDesktopEntryGroupOnly)
{
    // Spaces around key and value are dropped, a localised key such as Icon[de] is passed over,
    // and an empty value counts as no icon.
    const struct {
        const char* text;
        std::optional<QString> icon;
    } cases[] = {
        {"[Desktop Entry]\nIcon=folder-music\n", QStringLiteral("folder-music")},
        {"# made by hand\n[Desktop Entry]\nName=x\n  Icon = /home/me/pic.png  \n", QStringLiteral("/home/me/pic.png")},
        {"[Desktop Entry]\nIcon[de]=ordner\nIcon=folder\n", QStringLiteral("folder")},
        {"[Desktop Action new]\nIcon=document-new\n[Desktop Entry]\nName=x\n", std::nullopt},
        {"Icon=folder\n", std::nullopt},
        {"[Desktop Entry]\nIcon=\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopEntryIcon::parse(c.text), c.icon) << c.text;
}

TEST(DesktopEntryIcon, ReadsOnlyRegularFilesOfSensibleSize)
{
    test::TempTree tree;
    EXPECT_EQ(DesktopEntryIcon::read(tree.file("a/.directory", "[Desktop Entry]\nIcon=user-home\n")),
              QStringLiteral("user-home"));
    EXPECT_FALSE(DesktopEntryIcon::read(tree.path("missing/.directory")));
    // A FIFO in place of the file must not hang the reading thread.
    EXPECT_FALSE(DesktopEntryIcon::read(tree.fifo("b/.directory")));
    EXPECT_FALSE(DesktopEntryIcon::read(tree.folder("c/.directory")));
    // The valid entry comes first, so an empty answer shows that the size of over 300 KiB is
    // refused, not the text.
    const std::string huge = "[Desktop Entry]\nIcon=folder\n" + std::string(300 * 1024, '#');
    EXPECT_FALSE(DesktopEntryIcon::read(tree.file("d/.directory", huge)));
}
