#pragma once

#include "Archives/ArchiveKind.h"
#include "Archives/ArchiveReader.h"
#include "Model/ContentType.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

// One listed file or folder of an archive; the outline's items. A tree is built on one thread
// and then handed to the main thread whole.
class ArchiveNode {
public:
    ArchiveNode(QString name, bool isDirectory, std::int64_t size = 0, std::optional<QDateTime> modified = std::nullopt)
        : name(std::move(name))
        , isDirectory(isDirectory)
        , size(size)
        , modified(std::move(modified))
    {
    }
    ArchiveNode(const ArchiveNode&) = delete;
    ArchiveNode& operator=(const ArchiveNode&) = delete;

    const QString name;
    const bool isDirectory;
    std::int64_t size;                        // a folder's: the total of the files below it
    std::optional<QDateTime> modified;        // none for the root and implied folders
    std::vector<std::unique_ptr<ArchiveNode>> children;
    ArchiveNode* parent = nullptr;

    // The folder type for a folder; else the type of the name's extension, or plain data.
    ContentType contentType() const;
    // The child folder of that name, made (and counted) when missing.
    ArchiveNode* folder(const QString& name, int& created);

private:
    friend struct ArchiveLister;
    QHash<QString, ArchiveNode*> m_folders;   // emptied once the tree is totalled
};

struct ArchiveListing {
    std::shared_ptr<ArchiveNode> root;
    int files = 0;
    int folders = 0;
    std::int64_t uncompressed = 0;
    std::optional<std::int64_t> compressed;
    std::optional<QString> note;
};

struct ArchiveLister {
    static constexpr std::chrono::seconds timeout{10};
    static constexpr int nodeLimit = 100'000;

    // Lists the archive through the confined worker. Failures are PreviewError messages with
    // the symbol "archivebox"; Cancelled passes on. Blocks: runs on the preview's own thread.
    static ArchiveListing list(const URL& url, ArchiveKind kind, const CancelToken& token,
                               std::chrono::duration<double> timeout = ArchiveLister::timeout);
    // The tree of a listing; throws the "archivebox" message for a listing without records.
    static ArchiveListing tree(const ArchiveReadListing& listing, std::optional<std::int64_t> compressed,
                               const QString& name, const CancelToken& token = {});

private:
    static std::int64_t sortAndTotal(ArchiveNode& node);
};

} // namespace vf
