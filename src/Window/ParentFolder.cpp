/*
 * Works out the steps up and down the folder tree from paths and the lookups passed in. Going up,
 * the tops of copies are special: an archive's leads to the folder with the archive file, while
 * engine folders and server tops refuse.
 */
#include "Window/ParentFolder.h"

#include "Copies/ContainerCopyStore.h"

#include <string_view>

namespace vf::ParentFolder {

Step up(const URL& folder, const ContainerCopyStore& containers, const ServerCopyTop& servers,
        const ArchiveCopyOf& archives)
{
    // Checked as given, before any folding.
    if (folder.path() == "/")
        return Step::none();
    const URL standardized = folder.lexicallyStandardized();
    if (archives) {
        // Only the top itself leaves the archive; a folder deeper inside falls through to its
        // ordinary parent.
        if (const auto copy = archives(folder); copy && copy->top.lexicallyStandardized().path() == standardized.path())
            return Step::to(copy->archive.deletingLastPathComponent(), copy->archive);
    }
    if (containers.engineFolder(folder))
        return Step::refused();
    if (servers) {
        if (const auto top = servers(folder); top && top->lexicallyStandardized().path() == standardized.path())
            return Step::refused();
    }
    return Step::to(folder.deletingLastPathComponent(), folder);
}

std::optional<URL> child(const URL& folder, const URL& target)
{
    const std::string f = folder.lexicallyStandardized().path();
    const std::string t = target.lexicallyStandardized().path();
    // The closing slash keeps "/a/bc" from counting as below "/a/b"; the root already ends in one.
    const std::string prefix = f == "/" ? f : f + "/";
    if (!t.starts_with(prefix))
        return std::nullopt;
    std::string_view rest = std::string_view(t).substr(prefix.size());
    while (rest.starts_with('/'))
        rest.remove_prefix(1);
    // From "/a/b" to "/a/b/c/d" the rest is "c/d", so the child is "/a/b/c". An empty piece means
    // the target is the folder itself.
    const auto piece = rest.substr(0, rest.find('/'));
    if (piece.empty())
        return std::nullopt;
    return folder.appendingPathComponent(piece).lexicallyStandardized();
}

} // namespace vf::ParentFolder
