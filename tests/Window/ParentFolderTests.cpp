/*
 * Checks walking between folders in both directions: the child step gives the next place on the
 * way down to a target, and the up step gives the enclosing folder together with the item to
 * select there. Tables of literal paths go through each, and no test here creates a file. The
 * lookups that the up step consults are replaced by a small store and two functions that recognise
 * fixed paths under /cache. The describe overloads only word the failure messages.
 */
#include "Window/ParentFolder.h"

#include "Copies/ContainerCopyStore.h"

#include <gtest/gtest.h>


namespace vf {
namespace {

// The second argument marks the URL as a folder. The tables mix such URLs with unmarked ones for
// the same path, since callers may hold either.
URL dir(const char* path)
{
    return URL::fileURL(path, true);
}

std::string describe(const std::optional<URL>& url)
{
    return url ? url->rawPath() : std::string("none");
}

// The answer is one level below the folder, not the target itself, unless the target is that
// level. A target that is the folder itself, lies above it or lies elsewhere gives nothing.
TEST(ParentFolder, ChildOnTheWayDown)
{
    struct Case {
        URL folder, target;
        std::optional<URL> expected;
    };
    // From / toward /Users/me/Documents the step is /Users. The match has to end at a whole name:
    // /Users/me is a plain text prefix of both /Users/meg/x and /Users/me.txt, yet neither lies
    // inside it.
    const Case cases[] = {
        {dir("/"), dir("/Users/me/Documents"), URL::fileURL("/Users")},
        {dir("/Users"), dir("/Users"), std::nullopt},
        {dir("/Users/me"), dir("/Users/meg/x"), std::nullopt},
        {dir("/Users/me"), URL::fileURL("/Users/me.txt"), std::nullopt},
        {dir("/a"), dir("/a//b/c"), URL::fileURL("/a/b")},
        {dir("/a"), URL::fileURL("/a/b"), URL::fileURL("/a/b")},
        {URL::fileURL("/a"), dir("/a/b/"), URL::fileURL("/a/b")},
        {dir("/a/b"), dir("/a"), std::nullopt},
        {dir("/a"), dir("/b/a"), std::nullopt},
        {dir("/"), dir("/"), std::nullopt},
        // Both sides are folded before they are compared.
        {dir("/x/../a/./"), dir("/a/b/c"), URL::fileURL("/a/b")},
        {dir("/a"), dir("/a/../a/b/./c"), URL::fileURL("/a/b")},
        {dir("/a"), dir("/a/b/.."), std::nullopt},
        // Names are bytes: a child that is not UTF-8 comes back unchanged.
        {dir("/d\xff"), dir("/d\xff/e\xfe/f"), URL::fileURL("/d\xff/e\xfe")},
        {dir("/d\xff"), dir("/d\xfe/e"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto child = ParentFolder::child(c.folder, c.target);
        EXPECT_EQ(child, c.expected) << c.folder.rawPath() << " toward " << c.target.rawPath() << ": "
                                     << describe(child);
    }
}

// Copy stores that know a few folders by path.
class Containers final : public ContainerCopyStore {
public:
    // Only the engine's own folder matches, so /cache/Containers/docker/web is an ordinary folder
    // that climbs to its parent.
    std::optional<ContainerEngine> engineFolder(const URL& url) const override
    {
        if (url.lexicallyStandardized().path() == "/cache/Containers/docker")
            return ContainerEngine {"/run/docker.sock", QStringLiteral("docker"), QStringLiteral("1.41")};
        return std::nullopt;
    }
};

std::optional<URL> serverTop(const URL& url)
{
    // Folding first makes /cache/Servers/s1/x/.. count as the top itself.
    const std::string path = url.lexicallyStandardized().path();
    // The slash in the prefix keeps a neighbour such as /cache/Servers/s10 out. The same top is
    // returned for each folder inside the copy, so the caller still has to compare it with the
    // folder it starts from.
    if (path == "/cache/Servers/s1" || path.starts_with("/cache/Servers/s1/"))
        return dir("/cache/Servers/s1");
    return std::nullopt;
}

std::optional<ParentFolder::ArchiveCopy> archiveCopy(const URL& url)
{
    const std::string path = url.lexicallyStandardized().path();
    // A deeper folder gets the same pair of archive file and copy top, so the pair alone does not
    // mean that the climb leaves the copy.
    if (path == "/cache/Archives/k1" || path.starts_with("/cache/Archives/k1/"))
        return ParentFolder::ArchiveCopy {URL::fileURL("/home/me/Downloads/photos.zip"), dir("/cache/Archives/k1")};
    return std::nullopt;
}

std::string describe(const ParentFolder::Step& step)
{
    if (const auto* to = step.target())
        return "to " + to->folder.rawPath() + " selecting " + to->selecting.rawPath();
    return step.isNone() ? "none" : "refused";
}

TEST(ParentFolder, EnclosingFolderSteps)
{
    using Step = ParentFolder::Step;
    struct Case {
        URL from;
        Step expected;
    };
    // A step names the folder to show first and the item to select in it second: from /a/b it
    // shows /a with /a/b selected.
    const Case cases[] = {
        {dir("/"), Step::none()},
        {dir("/a"), Step::to(dir("/"), dir("/a"))},
        {dir("/a/b"), Step::to(dir("/a"), dir("/a/b"))},
        {URL::fileURL("/a/b"), Step::to(dir("/a"), URL::fileURL("/a/b"))},
        {dir("/a/b\xff"), Step::to(dir("/a"), dir("/a/b\xff"))},
        // The top of an archive opened as a folder leads back to the archive file, however the
        // top is spelled; deeper folders climb inside the copy.
        {dir("/cache/Archives/k1"), Step::to(dir("/home/me/Downloads"), URL::fileURL("/home/me/Downloads/photos.zip"))},
        {dir("/cache/Archives/k1/./"), Step::to(dir("/home/me/Downloads"), URL::fileURL("/home/me/Downloads/photos.zip"))},
        {dir("/cache/Archives/k1/x"), Step::to(dir("/cache/Archives/k1"), dir("/cache/Archives/k1/x"))},
        // No climbing out of an engine's folder or a server copy's top into the caches.
        {dir("/cache/Containers/docker"), Step::refused()},
        {dir("/cache/Containers/docker/web"), Step::to(dir("/cache/Containers/docker"), dir("/cache/Containers/docker/web"))},
        {dir("/cache/Servers/s1"), Step::refused()},
        {dir("/cache/Servers/s1/x/.."), Step::refused()},
        {dir("/cache/Servers/s1/home"), Step::to(dir("/cache/Servers/s1"), dir("/cache/Servers/s1/home"))},
        {dir("/cache/Servers"), Step::to(dir("/cache"), dir("/cache/Servers"))},
    };
    const Containers containers;
    for (const auto& c : cases) {
        const Step step = ParentFolder::up(c.from, containers, serverTop, archiveCopy);
        EXPECT_EQ(step, c.expected) << c.from.rawPath() << ": " << describe(step);
    }
}

TEST(ParentFolder, WithoutLookupsOnlyThePathDecides)
{
    // With the plain base store, an empty server lookup and no archive lookup, the server top that
    // is refused above climbs like any other folder.
    const ContainerCopyStore none;
    EXPECT_EQ(ParentFolder::up(dir("/cache/Servers/s1"), none, {}),
              ParentFolder::Step::to(dir("/cache/Servers"), dir("/cache/Servers/s1")));
    EXPECT_EQ(ParentFolder::up(dir("/"), none, {}), ParentFolder::Step::none());
}

TEST(ParentFolder, StepsAreEqualByCaseAndURLs)
{
    using Step = ParentFolder::Step;
    EXPECT_EQ(Step::to(dir("/a"), dir("/a/b")), Step::to(dir("/a"), dir("/a/b")));
    EXPECT_NE(Step::to(dir("/a"), dir("/a/b")), Step::to(dir("/a"), dir("/a/c")));
    EXPECT_NE(Step::to(dir("/a"), dir("/a/b")), Step::to(dir("/x"), dir("/a/b")));
    // Neither of these carries a target, so equality has to compare the case and not only the
    // URLs.
    EXPECT_NE(Step::none(), Step::refused());
}

} // namespace
} // namespace vf
