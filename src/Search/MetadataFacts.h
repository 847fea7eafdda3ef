#pragma once

#include "Index/MetadataPredicate.h"
#include "Platform/Cancel.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vf {

// One file or folder a metadata search looks at, with what the index knows of it.
struct MetadataCandidate {
    std::string path;   // bytes
    bool isDirectory = false;
    std::int64_t size = 0;
    std::uint32_t mtime = 0;   // whole seconds since 1970
};

// What probes found in files, kept per (device, inode, size, modification time in ns) so that a
// file changed since is read again. Bounded; thread-safe.
class MetadataCache {
public:
    static constexpr std::size_t maxEntries = 200'000;
    struct Key {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t mtimeNanoseconds = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    using Facts = QHash<QString, std::optional<MetadataPredicate::Values>>;

    std::optional<std::optional<MetadataPredicate::Values>> find(const Key& key, const QString& attribute) const;
    void store(const Key& key, const QString& attribute, std::optional<MetadataPredicate::Values> values);
    std::size_t size() const;

private:
    struct Hash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    mutable std::mutex m_lock;
    std::unordered_map<Key, Facts, Hash> m_entries;
};

// The metadata attributes of one candidate, read on demand: name, size, date and kind from the
// candidate; tags, download origin, camera, pixel size, duration, artists, pages and authors
// from the file, opened only when it is a regular file reached without a link, and never in a
// way that blocks (a FIFO named like a song is not read). Unknown facts are none. Blocking; one
// thread.
class MetadataFacts {
public:
    MetadataFacts(const MetadataCandidate& candidate, MetadataCache* cache, CancelToken token = {});
    ~MetadataFacts();
    MetadataFacts(const MetadataFacts&) = delete;
    MetadataFacts& operator=(const MetadataFacts&) = delete;

    std::optional<MetadataPredicate::Values> value(const QString& attribute);
    // The kind identifiers of a name, most specific first, ending with the general ones.
    static QStringList typeTree(const QString& name, bool isDirectory);
    // A descriptor of the path when it is a regular file, opened without following a link and
    // without blocking; -1 otherwise.
    static int openRegular(const std::string& path);

private:
    std::optional<MetadataPredicate::Values> read(const QString& attribute);
    bool open();
    void unknown(std::initializer_list<QString> attributes);
    void readImage();
    void readMedia();
    void readDocument();

    const MetadataCandidate& m_candidate;
    MetadataCache* m_cache;
    CancelToken m_token;
    QString m_name;
    std::optional<QStringList> m_types;
    int m_fd = -1;
    bool m_opened = false;
    MetadataCache::Key m_key;
    QHash<QString, std::optional<MetadataPredicate::Values>> m_read;
};

} // namespace vf
