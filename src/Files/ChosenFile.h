#pragma once

#include "Files/FileIdentity.h"
#include "Platform/FileDescriptor.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace vf {

// One item pinned against path swaps. Its parent folder is opened one component at a time from
// the root without following links and stays open; every operation first proves that the parent
// path still leads to that folder and that the name there still names the same item, then acts
// only relative to the open folder. A swapped folder or file, or a link planted on the path,
// makes the operation fail with ESTALE (or the open error) instead of acting on the wrong item.
// Every failure is a vf::PosixError.
class ChosenFile {
public:
    struct Entry {
        std::string name;   // bytes, as the file system has them
        FileIdentity identity;
    };

    // With resolveParent the parent path is resolved first (links, "." and ".."); without it a
    // link on the parent path makes this fail with ELOOP.
    explicit ChosenFile(URL url, bool resolveParent = true);
    ChosenFile(const ChosenFile&) = delete;
    ChosenFile& operator=(const ChosenFile&) = delete;

    // Made on an own thread; throws what the constructor throws.
    static QCoro::Task<std::shared_ptr<ChosenFile>> choose(URL url);
    // The same, with every error turned into nullptr.
    static QCoro::Task<std::shared_ptr<ChosenFile>> choosing(URL url);

    const URL& url() const noexcept { return m_url; }
    const FileIdentity& identity() const noexcept { return m_identity; }

    // Calls body(descriptor, status) with an O_PATH descriptor of the item itself (a link is the
    // link). The descriptor is closed when the body ends; the body must not close or keep it.
    template<class Body>
    decltype(auto) withDescriptor(Body&& body) const
    {
        struct statx status {};
        const FileDescriptor item = openItem(status);
        return std::forward<Body>(body)(item.get(), static_cast<const struct statx&>(status));
    }

    // Calls body(parent descriptor, name, status) after proving the item is still the chosen one.
    // The parent descriptor belongs to this object.
    template<class Body>
    decltype(auto) withParent(Body&& body) const
    {
        const struct statx status = verifiedItem();
        const std::string name = m_url.lastPathComponent();
        return std::forward<Body>(body)(m_parent.get(), name, status);
    }

    // Deletes the item, a folder with everything in it. Links are removed as links. Stops at the
    // first entry that changed since its folder was listed; what was removed stays removed.
    void remove() const;

    // Opens a folder path one component at a time without following links ("." and ".." are
    // refused with EINVAL). The caller owns the descriptor.
    static FileDescriptor openDirectory(const std::string& path);
    // The folder's entries in directory order, without "." and "..". The caller's descriptor
    // stays open and may have been read before.
    static std::vector<Entry> entries(int folder);
    static std::vector<std::string> names(int folder);

private:
    friend class FileReadSource;

    void verifyParent() const;
    FileDescriptor openItem(struct statx& status) const;
    struct statx verifiedItem() const;
    static std::string resolvedDirectory(const std::string& path);
    static void remove(int folder, const std::string& name, const FileIdentity& identity, int depth);

    URL m_url;
    FileIdentity m_identity;
    std::string m_parentPath;
    FileIdentity m_parentIdentity;
    FileDescriptor m_parent;
};

} // namespace vf
