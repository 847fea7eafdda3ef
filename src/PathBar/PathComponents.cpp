/*
 * Builds the chain of crumbs for a location by picking the one top that claims it and adding a
 * step for each name below. components() asks the lookups it is given in a fixed order (container
 * copy, server, archive, applications place) and the first answer wins. Whatever none of them
 * claims goes to localComponents(), which starts at the home folder, a removable volume or the
 * root. An archive is handled by recursion on the folder that holds it, so that folder's own chain
 * comes first. The computer's name is the only result kept between calls.
 */
#include "PathBar/PathComponents.h"

#include "Copies/CopyProviders.h"
#include "Places/FolderNames.h"
#include "Places/Places.h"
#include "Platform/Account.h"
#include "Trash/Trash.h"

#include <QCoreApplication>

#include <unistd.h>

namespace vf::PathComponents {

namespace {

// Empty pieces are dropped, so leading, doubled and trailing slashes don't matter: "/a//b" gives
// "a" and "b", and "/" gives nothing. The last piece has no slash after it, so find() returns npos
// there and the size of the path takes its place, which also ends the loop.
std::vector<std::string> pieces(std::string_view path)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            out.emplace_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return out;
}

// Paths go through this before they are compared, because the code below judges nesting by string
// prefix and length alone.
std::string standardized(const URL& url)
{
    return url.lexicallyStandardized().path();
}

bool isBelow(const std::string& path, const std::string& folder)
{
    // The added slash keeps "/home/anna" from counting as below "/home/ann". The root already ends
    // in one, and "//" would match no standardized path.
    return path == folder || path.starts_with(folder == "/" ? folder : folder + "/");
}

QString trashTitle()
{
    return QCoreApplication::translate("PathBar", "Trash", "Path bar: a Trash folder");
}

// The mount folder of a removable volume the path lies in: /media/USER/NAME or /run/media/USER/NAME.
std::optional<std::string> volumeBase(const std::string& path, const std::string& user)
{
    // Without a user name the prefix would be "/media//", which names no user's folder.
    if (user.empty())
        return std::nullopt;
    for (const char* top : {"/media/", "/run/media/"}) {
        std::string prefix(top);
        prefix.append(user).push_back('/');
        if (!path.starts_with(prefix))
            continue;
        // For user "ann", "/media/ann/USB/docs" leaves "USB" and "docs", and the result is
        // "/media/ann/USB". The folder "/media/ann" itself is no volume and falls through to the
        // root's chain.
        const auto rest = pieces(std::string_view(path).substr(prefix.size()));
        if (!rest.empty())
            return prefix.append(rest.front());
    }
    return std::nullopt;
}

} // namespace

QString computerName()
{
    // Worked out on the first call and kept for the life of the process, so a later change of
    // label or language does not show.
    static const QString name = [] {
        if (auto label = Trash::diskLabel("/"))
            return displayString(*label);
        return QCoreApplication::translate("PathBar", "Computer", "Path bar: the crumb of the root folder");
    }();
    return name;
}

Lookups live(const ArchiveCache& archives)
{
    Lookups lookups;
    lookups.containersFolder = [](const URL&) { return std::optional<URL>(); };
    lookups.server = [](const URL&) { return std::optional<ServerCopy>(); };
    // Holds a reference to the cache, not a copy, which is why the cache has to outlive the
    // lookups.
    lookups.archive = [&archives](const URL& url) { return archives.archive(url); };
    lookups.isTrash = [](const URL& url) { return Trash::isTrash(url); };
    // Standardized here once, since isBelow() compares it as it stands with standardized paths.
    lookups.home = Places::home().lexicallyStandardized().path();
    lookups.user = Account::userName();
    // Only the function is stored, so the disk label is not read until a root crumb asks for it.
    lookups.rootName = &computerName;
    const Place applications = Places::applications();
    lookups.applications = PathComponent {applications.title, applications.url, applications.symbol};
    return lookups;
}

// Expects the URL to be the top or to lie below it: only the lengths are compared, not the prefix.
// For "/srv/a/b" below "/srv" the rest is "/a/b", which gives the crumbs "a" and "b"; the top
// itself gives none, as its crumb is the caller's.
std::vector<PathComponent> steps(const URL& url, const URL& top)
{
    const std::string path = standardized(url);
    const std::string base = standardized(top);
    std::vector<PathComponent> out;
    URL current = top;
    // Needed before the substr() below, which throws when its start lies past the end.
    if (path.size() < base.size())
        return out;
    for (const std::string& piece : pieces(std::string_view(path).substr(base.size()))) {
        current = current.appendingPathComponent(piece, true);
        out.push_back({displayString(piece), current, {}});
    }
    return out;
}

std::vector<PathComponent> components(const URL& url, int depth, const CopyProviders& copies,
                                      const ArchiveCache& archives, FolderNames& names, const Lookups& lookups)
{
    std::vector<PathComponent> out;
    const auto append = [&out](std::vector<PathComponent> more) {
        out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    // A lookup left empty counts as one that found nothing, so callers need not fill in all of
    // them.
    if (auto engine = lookups.containersFolder ? lookups.containersFolder(url) : std::nullopt) {
        out.push_back({QCoreApplication::translate("PathBar", "Containers", "Sidebar section title: Docker containers"),
                       *engine, QStringLiteral("shippingbox")});
        append(steps(url, *engine));
        return out;
    }
    if (auto server = lookups.server ? lookups.server(url) : std::nullopt) {
        out.push_back({server->name, server->top,
                       server->isS3 ? QStringLiteral("externaldrive.connected.to.line.below") : QStringLiteral("server.rack")});
        append(steps(url, server->top));
        return out;
    }
    // Each archive around another raises the depth by one. Counting from 0, depths 0 to 7 still
    // ask for an archive; at 8 the lookup is skipped and the rest is shown as a plain path, which
    // also bounds the recursion.
    if (depth <= maxArchiveDepth) {
        if (auto found = lookups.archive ? lookups.archive(url) : std::nullopt) {
            // For an archive "a.zip" in the home folder this adds the home crumb, then follow
            // "a.zip" and the names inside it. The archive's crumb carries the top of its contents
            // as its URL, not the archive file.
            append(components(found->archive.deletingLastPathComponent(), depth + 1, copies, archives, names, lookups));
            out.push_back({displayString(found->archive.lastPathComponent()), found->top, QStringLiteral("archivebox")});
            append(steps(url, found->top));
            return out;
        }
    }
    // Its listing holds the user's entries too: a path from "/" would say they are all there.
    if (lookups.applications && isBelow(standardized(url), standardized(lookups.applications->url))) {
        out.push_back(*lookups.applications);
        append(steps(url, lookups.applications->url));
        return out;
    }
    return localComponents(url, copies, archives, names, lookups);
}

std::vector<PathComponent> localComponents(const URL& url, const CopyProviders& copies, const ArchiveCache& archives,
                                           FolderNames& names, const Lookups& lookups)
{
    const std::string path = standardized(url);
    std::vector<PathComponent> out;
    std::string base("/");
    // Home is tested before the volumes, so a home folder that itself lies under /media still gets
    // the house crumb.
    if (!lookups.home.empty() && isBelow(path, lookups.home)) {
        const URL home = URL::fileURL(lookups.home, true);
        // The title is filled in only when home is the location itself; with crumbs below it the
        // symbol stands alone.
        out.push_back({path == lookups.home ? names.name(home) : QString(), home, QStringLiteral("house.fill")});
        base = lookups.home;
    } else if (auto volume = volumeBase(path, lookups.user)) {
        const URL folder = URL::fileURL(*volume, true);
        out.push_back({displayString(folder.lastPathComponent()), folder, QStringLiteral("externaldrive.fill")});
        base = *volume;
    } else {
        const URL root = URL::fileURL("/", true);
        QString name = names.name(root);
        // A name equal to the raw last component means that the folder names had nothing better
        // for the root, so the computer's name is used instead.
        if (name == displayString(root.lastPathComponent()) && lookups.rootName)
            name = lookups.rootName();
        out.push_back({name, root, QStringLiteral("internaldrive.fill")});
    }

    // The freedesktop trash folders lie a few levels down ("~/.local/share/Trash/files",
    // ".Trash-1000/files"): the pieces leading there would only repeat the Trash, so the
    // first trash folder on the way stands for all of them.
    std::vector<URL> prefixes;
    URL current = URL::fileURL(base, true);
    // The base is a prefix of the path in each branch above, so what remains are the names below
    // the first crumb.
    const auto rest = pieces(std::string_view(path).substr(std::min(base.size(), path.size())));
    for (const std::string& piece : rest) {
        current = current.appendingPathComponent(piece, true);
        prefixes.push_back(current);
    }
    std::size_t first = 0;
    // Kept apart from `first`, which is 0 both without a trash folder and when the very first
    // prefix is one.
    std::optional<std::size_t> trash;
    if (lookups.isTrash) {
        // Runs from the top down, so the outermost trash folder wins. If that is prefix 2 of 5,
        // prefixes 0 and 1 get no crumb, 2 is titled Trash, and 3 and 4 are named as usual.
        for (std::size_t i = 0; i < prefixes.size(); ++i) {
            if (lookups.isTrash(prefixes[i])) {
                trash = i;
                first = i;
                break;
            }
        }
    }
    for (std::size_t i = first; i < prefixes.size(); ++i) {
        if (trash && i == *trash)
            out.push_back({trashTitle(), prefixes[i], QStringLiteral("trash")});
        else
            out.push_back({Places::displayName(prefixes[i], copies, archives, names), prefixes[i], {}});
    }
    return out;
}

} // namespace vf::PathComponents
