/*
 * Checks when a reported copy problem is shown over a window's folder, by handing
 * WindowNotices::copyProblemOver a user info map, the shown folder and the roots the window knows.
 * A message comes back when the reported folder is the shown one or lies below it, and when a root
 * named in the map is among the known ones. Anything of the wrong type in the map gives no
 * message.
 */
#include "WindowView/WindowNotices.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace vf {
namespace {

const QString message = QStringLiteral("Couldn’t read the folder from “web”.");

URL local(const char* path)
{
    return URL::fileURL(std::string(path), true);
}

// The shown folder is kept as plain text and made into a URL in the loop; concerns tells whether a
// message is expected for it.
struct CopyProblemCase {
    const char* name;
    QVariantMap userInfo;
    const char* shown;
    bool concerns;
};

// The text is a QVariant and not a string so that a case can pass something else, such as the
// number 7.
QVariantMap info(QVariant folder, QVariant text = message)
{
    return {{QStringLiteral("folder"), std::move(folder)}, {QStringLiteral("message"), std::move(text)}};
}

// Works on its own copy of the map, so the one passed in stays without a root.
QVariantMap withRoot(QVariantMap userInfo, QVariant root)
{
    userInfo.insert(QStringLiteral("copyRoot"), std::move(root));
    return userInfo;
}

TEST(WindowNoticesTest, ACopyProblemConcernsTheShownFolderAndWhatLiesBelowIt)
{
    const auto url = [](const char* path) { return QVariant::fromValue(local(path)); };
    // One root is written with a trailing slash and one without, and the cases name each of them
    // the other way round, so the match may not depend on the slash.
    const std::optional<URL> roots[] = {local("/cache/servers"), local("/cache/containers/")};
    // Paths are compared by whole components: web/ab begins with the characters of web/a but is a
    // sibling, while web/a/sub/deep lies below it. The folder has to arrive as a URL or a local
    // QUrl; plain text is refused even when it spells the right path.
    const CopyProblemCase cases[] = {
        {"the shown folder", info(url("/cache/containers/web/a")), "/cache/containers/web/a", true},
        {"a trailing slash on either side", info(url("/cache/containers/web/a/")), "/cache/containers/web/a", true},
        {"a folder below it", info(url("/cache/containers/web/a/sub/deep")), "/cache/containers/web/a/", true},
        {"the folder above", info(url("/cache/containers/web")), "/cache/containers/web/a", false},
        {"a sibling sharing its name's start", info(url("/cache/containers/web/ab")), "/cache/containers/web/a", false},
        {"anything below the root folder", info(url("/cache/containers/web")), "/", true},
        {"a local QUrl", info(QUrl::fromLocalFile(QStringLiteral("/cache/containers/web/a"))), "/cache/containers/web/a",
         true},
        {"a remote QUrl", info(QUrl(QStringLiteral("sftp://box/cache/containers/web/a"))), "/cache/containers/web/a",
         false},
        {"a folder given as text", info(QStringLiteral("/cache/containers/web/a")), "/cache/containers/web/a", false},
        {"no folder", QVariantMap {{QStringLiteral("message"), message}}, "/cache/containers/web/a", false},
        {"a message that is not text", info(url("/cache/containers/web/a"), 7), "/cache/containers/web/a", false},
        {"the containers' root", withRoot(info(url("/cache/containers/web/a")), QStringLiteral("/cache/containers")),
         "/cache/containers/web/a", true},
        {"the servers' root with a slash", withRoot(info(url("/cache/servers/box")), QStringLiteral("/cache/servers/")),
         "/cache/servers/box", true},
        {"another program's root", withRoot(info(url("/cache/containers/web/a")), QStringLiteral("/elsewhere")),
         "/cache/containers/web/a", false},
        {"a root that is not text", withRoot(info(url("/cache/containers/web/a")), QVariant::fromValue(local("/cache/containers"))),
         "/cache/containers/web/a", false},
    };
    for (const CopyProblemCase& c : cases) {
        const std::optional<QString> found = WindowNotices::copyProblemOver(c.userInfo, local(c.shown), roots);
        EXPECT_EQ(found.has_value(), c.concerns) << c.name;
        if (found) {
            EXPECT_EQ(*found, message) << c.name;
        }
    }
}

// The same folder is tried with and without a named root against a window that knows no roots.
// With the root named nothing matches it and the problem is dropped; with none named the missing
// roots do not matter.
TEST(WindowNoticesTest, ANamedRootMustBeOneTheWindowKnows)
{
    const QVariantMap userInfo =
        withRoot(info(QVariant::fromValue(local("/cache/containers/web"))), QStringLiteral("/cache/containers"));
    const std::optional<URL> none[] = {std::nullopt, std::nullopt};
    EXPECT_FALSE(WindowNotices::copyProblemOver(userInfo, local("/cache/containers/web"), none));
    // Without a named root the folders alone decide.
    EXPECT_TRUE(WindowNotices::copyProblemOver(info(QVariant::fromValue(local("/cache/containers/web"))),
                                               local("/cache/containers/web"), none));
}

} // namespace
} // namespace vf
