/*
 * Presents the installed and the user's application folders as one. directories() decides which
 * real folders stand behind a URL, contents() reads them in that order, and revealChain() finds
 * the URLs leading down to a target, crossing from the installed folder into the user's where
 * needed. Paths are compared in lexically standardized form, so symbolic links are not resolved.
 */
#include "Model/ApplicationsFolders.h"

#include "Model/FileEntry.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileError.h"

#include <QByteArray>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>

namespace vf {

namespace {

std::string standardPath(const URL& url)
{
    return url.lexicallyStandardized().path();
}

// The prefix that items below the path start with.
std::string prefixOf(const std::string& path)
{
    // The closing slash keeps "/usr/share" from matching "/usr/shared"; "/" already ends in one.
    return path == "/" ? path : path + "/";
}

std::string userApplications()
{
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as if it were unset.
    if (!data.isEmpty() && data.startsWith('/'))
        return std::string(data.constData(), std::size_t(data.size())) + "/applications";
    const QByteArray home = qgetenv("HOME");
    return std::string(home.constData(), std::size_t(home.size())) + "/.local/share/applications";
}

} // namespace

const ApplicationsFolders& ApplicationsFolders::standard()
{
    // The environment is read on the first call only; later changes to it have no effect.
    static const ApplicationsFolders folders {URL::fileURL("/usr/share/applications", true),
                                              URL::fileURL(userApplications(), true)};
    return folders;
}

std::vector<URL> ApplicationsFolders::directories(const URL& folder) const
{
    const std::string path = standardPath(folder);
    // When both members name the same folder it is returned once, so its items are not listed
    // twice.
    if (path != standardPath(installed) || path == standardPath(system))
        return {folder};
    return {folder, system};
}

std::vector<URL> ApplicationsFolders::contents(const URL& folder, bool skipsHidden) const
{
    std::vector<URL> items;
    bool first = true;
    for (const URL& directory : directories(folder)) {
        // Cleared before any `continue`, so a skipped folder still counts as the first.
        const bool isFirst = std::exchange(first, false);
        const FileDescriptor descriptor(::open(directory.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!descriptor) {
            if (isFirst)
                FileError::throwForErrno(errno);
            // The second folder may be missing or unreadable; the items gathered so far still
            // stand.
            continue;
        }
        auto names = DirectoryEntryName::names(descriptor.get());
        if (!names) {
            if (isFirst)
                FileError::throwForErrno(names.error());
            continue;
        }
        for (const std::string& name : *names) {
            if (skipsHidden && name.starts_with('.'))
                continue;
            // Names present in both folders yield two URLs, one under each.
            items.push_back(directory.appendingPathComponent(name));
        }
    }
    return items;
}

std::optional<std::vector<URL>> ApplicationsFolders::revealChain(const URL& target, const URL& root,
                                                                 const std::vector<FileEntry>& listed) const
{
    const std::string targetPath = standardPath(target);
    std::string walkRoot;
    std::optional<URL> lead;
    const std::string rootPath = standardPath(root);
    // A target equal to the root gives an empty chain.
    if (targetPath == rootPath || targetPath.starts_with(prefixOf(rootPath))) {
        walkRoot = rootPath;
    } else {
        for (const FileEntry& entry : listed) {
            if (entry.isFolder() && targetPath.starts_with(prefixOf(standardPath(entry.url())))) {
                walkRoot = standardPath(entry.url());
                lead = entry.url();
                break;
            }
        }
        if (!lead) {
            const std::string systemPath = standardPath(system);
            // Last way in: the target lies in the user's folder, which is shown through the
            // installed folder's entry.
            if (listed.empty() || !targetPath.starts_with(prefixOf(systemPath)))
                return std::nullopt;
            const std::string installedPath = standardPath(installed);
            for (const FileEntry& entry : listed) {
                if (entry.isFolder() && standardPath(entry.url()) == installedPath) {
                    // The walk ends at the user's folder but the installed entry leads: for
                    // "<system>/kde/a.desktop" the chain is installed, "<system>/kde", then the
                    // file.
                    walkRoot = systemPath;
                    lead = entry.url();
                    break;
                }
            }
            if (!lead)
                return std::nullopt;
        }
    }
    std::vector<URL> chain;
    URL current = target;
    while (standardPath(current) != walkRoot) {
        // Stops the climb at the top should the walk root never be met.
        if (standardPath(current) == "/")
            break;
        // Climbing meets the innermost first, so each parent goes in front.
        chain.insert(chain.begin(), current);
        current = current.deletingLastPathComponent();
    }
    if (lead)
        chain.insert(chain.begin(), *lead);
    return chain;
}

} // namespace vf
