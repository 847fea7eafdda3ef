#pragma once

#include "ContainerEngine/ContainerEngine.h"
#include "ContainerEngine/ContainerInfo.h"
#include "Platform/Error.h"
#include "Platform/URL.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vf {

// The container behind a container's top folder, recorded on it as JSON.
struct ContainerSource {
    std::string socket {};   // valid only when absolute
    QString apiVersion {};
    QString engineName {};
    QString id {};   // 64 lower-case hexadecimal digits
    QString name {};   // the name of the folder that carries the record

    ContainerEngine engine() const { return {socket, engineName, apiVersion}; }
    bool operator==(const ContainerSource&) const = default;
};

// The engine behind an engine folder, recorded on it as JSON.
struct EngineRecord {
    std::string socket;
    QString apiVersion;
    QString name;

    EngineRecord() = default;
    EngineRecord(std::string socket, QString apiVersion, QString name)
        : socket(std::move(socket)), apiVersion(std::move(apiVersion)), name(std::move(name))
    {
    }
    explicit EngineRecord(const ContainerEngine& engine) : EngineRecord(engine.socket, engine.apiVersion, engine.name) {}

    ContainerEngine engine() const { return {socket, name, apiVersion}; }
    bool operator==(const EngineRecord&) const = default;
};

// The caches folder's file system keeps no user attributes, so no copy folder can be recorded.
class MarksUnsupported final : public Error {
public:
    QString message() const override;
};

// The tree of read-only local copies of containers' file systems in the caches folder: one
// folder per engine (named by its socket), optionally one per Compose project, one top folder per
// container. Engine and container folders carry their records as extended attributes, so any
// folder of the tree leads back to its engine and container; the records read are cached, each
// cache behind its own lock. Every call may run on any thread and works on the calling thread.
// A store made without a root holds no copy (tests and the empty provider set); tests may also
// lay out copies of their own by overriding the lookups.
class ContainerCopyStore {
public:
    using Source = ContainerSource;
    // A container's copy: its source and the top folder of its tree.
    struct Copy {
        Source source;
        URL top;
    };
    // How a new container folder is marked; the marks are the copy writer's, which lives above
    // this folder. `markDownloaded` throws; `remember` records the container's creation time.
    struct FolderMarks {
        std::function<void(int fd)> markDownloaded;
        std::function<void(std::optional<double> seconds, int fd)> remember;
    };

    // Posted when a folder of a container's copy could not be read; user info "folder" (URL),
    // "message" (the sentence for the user) and "copyRoot" (path of the copy root).
    static constexpr char copyProblem[] = "VellFilesContainerCopyProblem";
    static constexpr char rootName[] = "Containers.noindex";
    static constexpr char setAsidePrefix[] = "Containers-removed-";
    static constexpr char engineAttribute[] = "user.dev.vellfiles.engine";
    static constexpr char containerAttribute[] = "user.dev.vellfiles.container";

    ContainerCopyStore() = default;
    // A store over `root`, standardized; creates nothing on disk.
    explicit ContainerCopyStore(const URL& root, FolderMarks marks = {});
    virtual ~ContainerCopyStore() = default;
    ContainerCopyStore(const ContainerCopyStore&) = delete;
    ContainerCopyStore& operator=(const ContainerCopyStore&) = delete;

    // "Containers.noindex" in the real path of the caches folder (made when missing), so that a
    // linked caches folder still finds its copies.
    static URL rootIn(const URL& caches);

    // The folder all container copies live in; none for a store without one.
    virtual std::optional<URL> root() const { return m_root; }
    const std::string& rootPath() const noexcept { return m_rootPath; }

    // Creates (or reuses) the engine folder and writes its record; throws FileError,
    // MarksUnsupported or PosixError.
    URL prepare(const ContainerEngine& engine) const;
    // The engine folder, the stack folder and the container's top folder, recorded; throws as
    // above and FileError writeInvalidFileName for a name no folder may have.
    URL prepare(const ContainerInfo& container, const ContainerEngine& engine) const;
    // The folder that holds the container's top folder: its stack folder or the engine folder.
    URL stackFolder(const ContainerInfo& container, const URL& engineFolder) const;
    // Makes sure the open folder `parent` (at `folder`) holds a folder named after the container
    // and records the container on it. Throws FileError (writeFileExists when the file system
    // folded the name onto another entry), MarksUnsupported.
    void record(const ContainerInfo& container, const ContainerEngine& engine, int parent, const URL& folder) const;

    // Whether the URL is the copy root or lies below it.
    virtual bool contains(const URL& url) const;
    // The engine of an engine folder directly below the root.
    virtual std::optional<ContainerEngine> engineFolder(const URL& url) const;
    // The engine folder on the way to a URL of the tree.
    std::optional<URL> containersFolder(const URL& url) const;
    // The container whose copy holds the URL.
    virtual std::optional<Copy> copy(const URL& containing) const;
    // Whether the URL is the top folder of one container's copy.
    virtual bool isContainerTop(const URL& url) const;
    // Whether the URL is a compose project's folder in an engine folder.
    virtual bool isStack(const URL& url) const;
    // A regular file of the tree without read and write bits.
    bool isPlaceholder(const URL& url) const;
    // "web:/etc/nginx" for the folder /etc/nginx of the container web.
    std::optional<QString> apparentPath(const URL& url) const;

    // Drops the cached records of the path and of everything below it.
    void forget(const std::string& path) const;
    // Deletes an engine, stack or container top folder with everything in it; never fails.
    void remove(const URL& url) const;
    // Renames the whole tree aside in one step and empties the caches; never fails.
    void setAsideForRemoval() const;
    // Deletes every tree set aside beside the root; slow on big trees, so off the main thread.
    void removeSetAside() const;

private:
    std::optional<std::vector<std::string>> components(const URL& url) const;
    std::optional<EngineRecord> engineRecord(const std::string& path) const;
    std::optional<ContainerSource> source(const std::string& path) const;
    std::optional<Copy> copyAt(const std::string& path) const;

    std::optional<URL> m_root;
    std::string m_rootPath;
    FolderMarks m_marks;
    mutable std::mutex m_sourcesLock;
    mutable std::map<std::string, ContainerSource> m_sources;
    mutable std::mutex m_enginesLock;
    mutable std::map<std::string, EngineRecord> m_engines;
};

namespace ContainerCopies {

// The first 8 bytes of SHA-256 of the socket path, as 16 lower-case hexadecimal digits.
std::string engineKey(std::string_view socket);
// The container's Compose project when it may name a folder.
std::optional<QString> stackName(const ContainerInfo& container);
// The record on the entry `name` of an open folder, as stored (no validity tests).
std::optional<ContainerSource> recordedSource(const std::string& name, int parent);
// The record on an open folder, as stored.
std::optional<ContainerSource> recordedSource(int folder);
// mode & 0666 == 0.
inline bool isPlaceholderMode(std::uint32_t mode)
{
    return (mode & 0666) == 0;
}

} // namespace ContainerCopies

} // namespace vf
