/*
 * Runs WindowServers::ejectTargets over a table of selections and shown folders and compares the
 * paths it returns. The cases fix a priority: ejectable volumes in the selection come first, and
 * the shown folder counts when the selection holds none. Two small helpers build folder URLs and
 * reduce results to plain paths, so spelling differences do not decide a case.
 */
#include "WindowView/WindowServers.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

URL folder(const char* path)
{
    return URL::fileURL(std::string(path), true);
}

std::vector<std::string> paths(const std::vector<URL>& urls)
{
    std::vector<std::string> result;
    for (const URL& url : urls) {
        std::string path = url.lexicallyStandardized().path();
        // "/media/me/card/" becomes "/media/me/card", so both spellings compare equal. The size
        // check keeps "/" from turning into an empty path.
        if (path.size() > 1 && path.ends_with('/'))
            path.pop_back();
        result.push_back(path);
    }
    return result;
}

struct EjectCase {
    const char* name;
    std::vector<URL> selected;
    const char* shown;
    bool showsFolder;
    std::vector<std::string> targets;
};

TEST(WindowServersTest, EjectActsOnSelectedVolumesElseTheVolumeShown)
{
    // The fourth value says whether the volume can be ejected. Card has a trailing slash here but
    // none in the selections, so matching must ignore it. Stick is listed before Card, while the
    // two-volume case expects the order of the selection.
    const std::vector<Place> volumes = {
        {QStringLiteral("Stick"), folder("/media/me/stick"), QStringLiteral("externaldrive"), true, std::nullopt},
        {QStringLiteral("Card"), folder("/media/me/card/"), QStringLiteral("externaldrive"), true, std::nullopt},
        {QStringLiteral("Root"), folder("/"), QStringLiteral("internaldrive"), false, std::nullopt},
    };
    const EjectCase cases[] = {
        {"nothing selected, a plain folder shown", {}, "/home/me", true, {}},
        {"nothing selected, a volume shown", {}, "/media/me/stick", true, {"/media/me/stick"}},
        {"a volume shown as results", {}, "/media/me/stick", false, {}},
        {"a folder inside a volume shown", {}, "/media/me/stick/photos", true, {}},
        {"a volume that cannot be ejected shown", {}, "/", true, {}},
        {"two volumes selected", {folder("/media/me/card"), folder("/media/me/stick/")}, "/media/me", true,
         {"/media/me/card", "/media/me/stick"}},
        {"a selection wins over the volume shown", {folder("/media/me/card")}, "/media/me/stick", true,
         {"/media/me/card"}},
        {"only ejectable ones of the selection", {folder("/media/me/card"), folder("/media/me/notes"), folder("/")},
         "/media/me", true, {"/media/me/card"}},
        {"a selection without volumes falls back to the volume shown", {folder("/media/me/stick/a")},
         "/media/me/stick", true, {"/media/me/stick"}},
    };
    for (const EjectCase& c : cases)
        EXPECT_EQ(paths(WindowServers::ejectTargets(volumes, c.selected, folder(c.shown), c.showsFolder)), c.targets)
            << c.name;
}

TEST(WindowServersTest, NoEjectableVolumeMeansNothingToEject)
{
    const std::vector<Place> fixed = {
        {QStringLiteral("Root"), folder("/"), QStringLiteral("internaldrive"), false, std::nullopt}};
    // The root is both selected and shown, yet it yields nothing because it is not ejectable.
    EXPECT_TRUE(WindowServers::ejectTargets(fixed, {folder("/")}, folder("/"), true).empty());
    EXPECT_TRUE(WindowServers::ejectTargets({}, {folder("/media/me/stick")}, folder("/media/me/stick"), true).empty());
}

} // namespace
} // namespace vf
