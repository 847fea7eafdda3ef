/*
 * Brings a folder on disk in line with a list of containers and reports the folders that no longer
 * belong. The list is split into loose containers and project stacks; the loose ones are placed
 * first, then the stacks, and last the directory is read for leftovers. These steps share one set
 * of folded names to keep: a name taken by an earlier step is closed to later ones, and an entry
 * missing from the set at the end counts as gone.
 */
#include "Containers/ContainerFolderSync.h"

#include "Containers/ContainerCopies.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileError.h"

#include <QUuid>

#include <optional>
#include <set>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace vf::CopyWriter {

namespace {

// With O_NOFOLLOW and O_DIRECTORY the open fails when the last path component is a symbolic link
// or a plain file, so no folder is made or moved through a link standing in its place.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isUsable(const QString& name)
{
    return ContainerCopies::isContainerName(name.toStdString());
}

// A project whose name fails the container name check counts as no project, so its containers are
// handled as loose.
std::optional<QString> usableProject(const ContainerInfo& container)
{
    if (container.compose && isUsable(container.compose->project))
        return container.compose->project;
    return std::nullopt;
}

std::string standardPath(const URL& url)
{
    // Callers append "/" and a name, so trailing slashes go: "/a/b//" becomes "/a/b", while "/"
    // alone stays.
    std::string path = url.lexicallyStandardized().path();
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

bool exists(int parent, const std::string& name)
{
    // The link itself is examined, so a dangling link still counts as an entry.
    struct stat status {};
    return ::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Never over anything: a folder that is already there stays, and the move waits for a later sync.
bool move(int from, const std::string& name, int to, const std::string& newName)
{
    // The kernel checks and renames in one step, so a folder that appears just before the rename
    // is not replaced either.
    return ::renameat2(from, name.c_str(), to, newName.c_str(), RENAME_NOREPLACE) == 0;
}

// The state of one call.
class ContainerFolderSync {
public:
    ContainerFolderSync(const ContainerEngine& engine, const URL& folder, int fd, const ContainerCopyStore& copies,
                        Folding folded)
        : m_engine(engine), m_path(standardPath(folder)), m_fd(fd), m_copies(copies), m_folded(std::move(folded))
    {
    }

    const Folding& folded() const noexcept { return m_folded; }
    std::vector<URL>& gone() noexcept { return m_gone; }

    // Records the container in the open folder at `path`, unless a folder of its name belongs to
    // another container: that one is gone, and the new one waits for its name.
    void place(const ContainerInfo& container, int parent, const std::string& path)
    {
        const std::string name = container.name.toStdString();
        const std::optional<ContainerSource> recorded = ContainerCopies::recordedSource(name, parent);
        if (recorded && recorded->id != container.id) {
            m_gone.push_back(at(path, name));
            return;
        }
        try {
            m_copies.record(container, m_engine, parent, URL::fileURL(path, true));
        } catch (const Error&) {
            // Recorded at a later sync.
        }
    }

    void placeLoose(const ContainerInfo& container, std::set<std::string>& keeping)
    {
        // Of two names that fold alike, the first in the list wins and the second is skipped. The
        // name stays in the set even when place() reports its folder as gone, which keeps
        // addLeftovers() from reporting that folder twice.
        if (keeping.insert(m_folded(container.name.toStdString())).second)
            place(container, m_fd, m_path);
    }

    void syncProject(const std::string& key, const QString& project, const std::vector<ContainerInfo>& members,
                     std::set<std::string>& keeping)
    {
        // The key can already be taken by a member that an earlier project had to show loose.
        if (!keeping.insert(key).second)
            return;
        const std::string name = project.toStdString();
        std::optional<std::string> held;
        if (const std::optional<ContainerSource> recorded = ContainerCopies::recordedSource(name, m_fd)) {
            // Take project "web" with a container also named "web" that was loose before: its
            // folder stands where the stack folder must go. It is renamed to a ".hold-" name, the
            // stack folder is made, and the held folder then becomes web/web.
            const bool ownMember = std::ranges::any_of(members, [&](const ContainerInfo& member) {
                return member.id == recorded->id && member.name == project;
            });
            if (!ownMember) {
                // Another container has the project's name: its members stay loose until it goes.
                m_gone.push_back(at(m_path, name));
                for (const ContainerInfo& member : members) {
                    if (m_folded(member.name.toStdString()) != key)
                        placeLoose(member, keeping);
                }
                return;
            }
            held = moveAside(name);
        }
        ::mkdirat(m_fd, name.c_str(), 0755);
        // The result of mkdirat is not looked at: on later syncs the folder is already there, and
        // a real failure shows here as a descriptor that did not open.
        const FileDescriptor stack(::openat(m_fd, name.c_str(), kFolderFlags));
        // Never a container's own folder (a move aside that failed): the project waits.
        if (!stack || ContainerCopies::recordedSource(stack.get()))
            return;
        const std::string stackPath = m_path + "/" + name;
        // The project's name is also the right name inside the stack, since ownMember asked for an
        // exact match.
        if (held && move(m_fd, *held, stack.get(), name))
            m_copies.forget(m_path + "/" + *held);
        // Names inside the stack folder can clash only with each other, so they get a set of their
        // own.
        std::set<std::string> names;
        for (const ContainerInfo& member : members) {
            const std::string memberName = member.name.toStdString();
            // A container that joins the project keeps its folder and what was fetched into it.
            if (!exists(stack.get(), memberName)) {
                // The id must match too, or a folder of another container with the same name would
                // be pulled into the project.
                const std::optional<ContainerSource> loose = ContainerCopies::recordedSource(memberName, m_fd);
                if (loose && loose->id == member.id && move(m_fd, memberName, stack.get(), memberName))
                    m_copies.forget(m_path + "/" + memberName);
            }
            if (names.insert(m_folded(memberName)).second)
                place(member, stack.get(), stackPath);
        }
        addLeftovers(stack.get(), stackPath, names);
    }

    // Every entry whose folded name is not kept is gone, held folders of a failed move too.
    void addLeftovers(int fd, const std::string& path, const std::set<std::string>& keeping)
    {
        // A folder whose names can't be read gives an empty list, so nothing in it is reported as
        // gone.
        for (const std::string& name : DirectoryEntryName::names(fd).value_or(std::vector<std::string>())) {
            if (!keeping.contains(m_folded(name)))
                m_gone.push_back(at(path, name));
        }
    }

    std::optional<std::string> moveAside(const std::string& name)
    {
        // The held folder stays in the same directory, so the rename does not cross file systems.
        // Should the random name be taken, move() fails and the folder keeps its name.
        const std::string held
            = ".hold-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8).toStdString();
        if (!move(m_fd, name, m_fd, held))
            return std::nullopt;
        m_copies.forget(m_path + "/" + name);
        return held;
    }

private:
    static URL at(const std::string& path, const std::string& name) { return URL::fileURL(path + "/" + name, true); }

    ContainerEngine m_engine;
    std::string m_path;
    // Borrowed: the FileDescriptor in syncContainers() outlives this object.
    int m_fd;
    const ContainerCopyStore& m_copies;
    Folding m_folded;
    std::vector<URL> m_gone;
};

} // namespace

ContainerCopyStore::FolderMarks folderMarks()
{
    return {[](int fd) { markDownloaded(fd); }, [](std::optional<double> seconds, int fd) { remember(seconds, fd); }};
}

Grouping grouped(const std::vector<ContainerInfo>& containers, const Folding& folded)
{
    // This needs a full pass of its own, as a loose container may come after the project's members
    // in the list. With a loose "api" and a "db" in project "api", both end up loose.
    std::set<std::string> loose;
    for (const ContainerInfo& container : containers) {
        if (isUsable(container.name) && !usableProject(container))
            loose.insert(folded(container.name.toStdString()));
    }
    Grouping grouping;
    for (const ContainerInfo& container : containers) {
        if (!isUsable(container.name))
            continue;
        const std::optional<QString> project = usableProject(container);
        const std::string key = project ? folded(project->toStdString()) : std::string();
        if (project && !loose.contains(key)) {
            // The first member's spelling names the stack; later spellings that fold alike join
            // it.
            Stack& stack = grouping.byStack.try_emplace(key, Stack {*project, {}}).first->second;
            stack.members.push_back(container);
        } else {
            grouping.loose.push_back(container);
        }
    }
    return grouping;
}

std::vector<URL> syncContainers(const std::vector<ContainerInfo>& containers, const ContainerEngine& engine,
                                const URL& folder, const ContainerCopyStore& copies, const Folding& folded)
{
    const FileDescriptor fd(::open(standardPath(folder).c_str(), kFolderFlags));
    if (!fd)
        throw FileError(FileError::Code::noPermission, errno);
    ContainerFolderSync sync(engine, folder, fd.get(), copies, folded ? folded : folding(fd.get()));
    const Grouping grouping = grouped(containers, sync.folded());
    std::set<std::string> keeping;
    for (const ContainerInfo& container : grouping.loose)
        sync.placeLoose(container, keeping);
    for (const auto& [key, stack] : grouping.byStack)
        sync.syncProject(key, stack.project, stack.members, keeping);
    // Run any earlier, this would report folders whose names are not in the set yet.
    sync.addLeftovers(fd.get(), standardPath(folder), keeping);
    return std::move(sync.gone());
}

} // namespace vf::CopyWriter
