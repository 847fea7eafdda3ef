#pragma once

#include "Archives/ArchiveReader.h"
#include "Files/FileIdentity.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vf {

class FileReadSource;

// One private folder in the panel's extraction area holding one item taken out of an archive.
// It writes only inside its folder (making missing folders of the base path 0700), never
// follows a link, keeps the identity of everything it made and, when the last reference goes,
// removes exactly those items on a thread of its own, unless the file was handed out.
// Its producers block: run them on an own thread. Released on any thread.
class PreviewArchiveLease final {
public:
    using Path = std::vector<QString>;
    struct Receipt {
        FileIdentity identity;
        bool directory = false;
    };
    // Takes the next chunk of the member; throws to stop the stream.
    using Writer = std::function<void(const char* bytes, std::size_t count)>;
    // Called once with the member's size; returns where its bytes go.
    using Open = std::function<Writer(std::int64_t size)>;
    // The archive reader's member stream: calls open once and then the writer with every chunk.
    using Copy = std::function<void(const FileReadSource& source, const Path& member,
                                    const std::optional<QString>& password, const Open& open, const CancelToken& token)>;

    static constexpr std::int64_t budgetBytes = 536'870'912;
    static constexpr int budgetEntries = 100'000;
    static constexpr int budgetDepth = 128;
    static constexpr std::size_t quarantineLimit = 4096;
    static constexpr std::size_t writeChunk = 65'536;
    static constexpr std::size_t recordLimit = 50'000;
    static constexpr char quarantineName[] = "user.com.apple.quarantine";

    ~PreviewArchiveLease();
    PreviewArchiveLease(const PreviewArchiveLease&) = delete;
    PreviewArchiveLease& operator=(const PreviewArchiveLease&) = delete;

    // Streams one file member into a new lease under `base`. A cached copy counts against the
    // budget of everything already under `base`. Throws ArchiveReadError, Cancelled, PosixError,
    // and FileError (writeOutOfSpace, writeUnknown) for what failed while writing.
    static std::shared_ptr<PreviewArchiveLease> stream(const Path& member, const URL& base, const FileReadSource& source,
                                                       const std::optional<QString>& password, bool cached,
                                                       const Copy& copy, const CancelToken& token = {});
    // Builds a folder member from records carrying their bytes; hold buildLock() around it.
    static std::shared_ptr<PreviewArchiveLease> build(const std::vector<ArchiveRecord>& records, const Path& member,
                                                      const URL& base, const FileReadSource& source,
                                                      const CancelToken& token = {});
    // Copies a file or folder (an item of a read-only copy) into a new lease with the transfer
    // engine; cancelling the token stops the copy. Throws what the copy throws, EINVAL for an item
    // it reports outside the lease, ESTALE when the lease changed meanwhile.
    static std::shared_ptr<PreviewArchiveLease> exporting(const URL& source, const URL& base,
                                                          const CancelToken& token = {});
    // Serialises the budget check with the creation of cached copies, and folder builds.
    static std::mutex& buildLock();

    // Whether a member path may become a path on disk.
    static bool safe(const Path& path);

    // ESTALE unless the lease folder and the item at their paths are still the ones made here.
    void verify() const;

    const URL& url() const noexcept { return m_url; }
    const URL& root() const noexcept { return m_root; }
    const FileIdentity& rootIdentity() const noexcept { return m_rootIdentity; }
    // Whoever hands the file to another program, a drop or the clipboard retains it first.
    void retainForClipboard();
    bool isRetainedForClipboard() const;

private:
    class StreamedCopy;
    struct Removal;

    PreviewArchiveLease(const URL& base, const QString& name);

    int opened(const Path& path) const;
    int create(const Path& path);
    void makeFolders(const Path& path, const std::optional<QByteArray>& quarantine);
    void write(const QByteArray& bytes, const Path& path, const std::optional<QByteArray>& quarantine,
               const CancelToken& token);
    static void write(int fd, const char* bytes, std::size_t count, const CancelToken& token);
    static int prepare(const URL& base);
    static std::optional<QByteArray> quarantine(int fd);
    static void mark(int fd, const std::optional<QByteArray>& quarantine);
    static void validate(const std::vector<ArchiveRecord>& records, const Path& member);
    static std::int64_t cacheBytes(int folder, int depth, int& remaining, const CancelToken& token);

    URL m_url;
    URL m_root;
    std::string m_rootName;
    int m_parentFD = -1;
    int m_rootFD = -1;
    FileIdentity m_rootIdentity;
    std::map<std::string, Receipt> m_receipts;
    std::vector<std::string> m_receiptOrder;
    mutable std::mutex m_lock;
    bool m_retainedForClipboard = false;
};

} // namespace vf
