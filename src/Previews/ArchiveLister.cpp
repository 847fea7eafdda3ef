/*
 * Turns the flat records of an archive into a tree of folders and files with totals and a footer
 * note. list() resolves the path, reads the records and hands them to tree(), which makes the
 * nodes in archive order and then has sortAndTotal() add up and sort them from the leaves upwards.
 * Reader errors become preview messages on the way out, and the token is checked between records.
 */
#include "Previews/ArchiveLister.h"

#include "Files/FileReadSource.h"
#include "Platform/Error.h"
#include "Previews/PreviewError.h"
#include "Support/Collation.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vf {

namespace {

const QString archiveSymbol = QStringLiteral("archivebox");

// Caps the sum at INT64_MAX instead of overflowing. b must not be negative, or the subtraction
// itself would overflow.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    return a > INT64_MAX - b ? INT64_MAX : a + b;
}

QString unreadableText()
{
    return QCoreApplication::translate("ArchiveLister", "This archive couldn’t be read.");
}

// Only the password text carries the archive's name. Codes that leave the switch through break use
// the message of the error type itself.
QString errorText(ArchiveReadError::Code code, const QString& name)
{
    switch (code) {
    case ArchiveReadError::Code::password:
        return ArchiveReadError::passwordProtected(name);
    case ArchiveReadError::Code::unreadable:
    case ArchiveReadError::Code::needsExtraction:
        return unreadableText();
    case ArchiveReadError::Code::limit:
    case ArchiveReadError::Code::unsafe:
    case ArchiveReadError::Code::encryption:
        break;
    }
    return ArchiveReadError(code).message();
}

} // namespace

ContentType ArchiveNode::contentType() const
{
    if (isDirectory)
        return ContentType::named(QStringLiteral("inode/directory"));
    // A dot at position 0 starts a hidden name, not an extension: ".profile" ends up as plain
    // data, as does "README" without a dot.
    const qsizetype dot = name.lastIndexOf(u'.');
    const ContentType byName = dot > 0 ? ContentType::forFileName(name.toStdString()) : ContentType();
    return byName && !byName.isDefault() ? byName : ContentType::named(QStringLiteral("application/octet-stream"));
}

// Looks the name up in the hash instead of scanning the children. The node is owned by children;
// the hash holds a bare pointer, which stays valid when the vector grows because the node itself
// does not move. Files are not in the hash, so a file and a folder of the same name can stand side
// by side. Call it only while the tree is being built: after sortAndTotal() the hash is empty and
// an existing folder would be made again.
ArchiveNode* ArchiveNode::folder(const QString& folderName, int& created)
{
    if (ArchiveNode* found = m_folders.value(folderName))
        return found;
    auto made = std::make_unique<ArchiveNode>(folderName, true);
    made->parent = this;
    ArchiveNode* node = made.get();
    children.push_back(std::move(made));
    m_folders.insert(folderName, node);
    ++created;
    return node;
}

ArchiveListing ArchiveLister::list(const URL& url, ArchiveKind kind, const CancelToken& token,
                                   std::chrono::duration<double> timeout)
{
    const QString name = url.displayName();
    try {
        // Links in the path are resolved first: the read source refuses a link as the file.
        char* real = ::realpath(url.path().c_str(), nullptr);
        // When the path cannot be resolved the given URL is used as it is, so opening the source
        // is what reports the failure.
        const URL resolved = real ? URL::fileURL(std::string(real)) : url;
        std::free(real);
        const auto source = std::make_shared<FileReadSource>(resolved);
        const ArchiveReadListing listing = ArchiveReader::list(*source, timeout, token);
        token.throwIfCancelled();
        // For a zip this is the size of the whole archive file, not a sum over its members.
        const std::optional<std::int64_t> compressed = kind == ArchiveKind::zip ? std::optional(source->size()) : std::nullopt;
        return tree(listing, compressed, name, token);
    } catch (const PosixError& e) {
        // A file changed since it was chosen; other failures are the frame's to describe.
        if (e.code != ESTALE)
            throw;
        throw PreviewError::message(unreadableText(), archiveSymbol);
    } catch (const ArchiveReadError& e) {
        throw PreviewError::message(errorText(e.code, name), archiveSymbol);
    }
}

ArchiveListing ArchiveLister::tree(const ArchiveReadListing& listing, std::optional<std::int64_t> compressed,
                                   const QString& name, const CancelToken& token)
{
    const auto* stopped = std::get_if<ArchiveReadListing::Stopped>(&listing.end);
    if (listing.records.empty()) {
        if (std::holds_alternative<ArchiveReadListing::Complete>(listing.end))
            throw PreviewError::message(QCoreApplication::translate("ArchiveLister", "This archive is empty."), archiveSymbol);
        // A listing that neither completed nor gave a stop code is reported as having hit the
        // limit.
        throw PreviewError::message(errorText(stopped ? *stopped : ArchiveReadError::Code::limit, name), archiveSymbol);
    }
    ArchiveListing result;
    result.root = std::make_shared<ArchiveNode>(QString(), true);
    int taken = 0;
    bool leftOut = false;
    for (const ArchiveRecord& record : listing.records) {
        token.throwIfCancelled();
        // Counts each part of the path as a new node, even if its folders exist already, so the
        // tree can never pass nodeLimit. With 99,998 nodes made, a record of three parts ends the
        // loop.
        if (record.path.isEmpty() || result.files + result.folders + record.path.size() > nodeLimit) {
            leftOut = true;
            break;
        }
        ArchiveNode* current = result.root.get();
        // Makes the implied folders: for "a/b/c.txt" this walks through a and b and leaves the
        // last part to the branches below.
        for (qsizetype i = 0; i + 1 < record.path.size(); ++i)
            current = current->folder(record.path[i], result.folders);
        ++taken;
        if (record.kind == 2) {
            // The folder may exist already, implied by an earlier record; then it only gets its
            // date.
            current->folder(record.path.back(), result.folders)->modified = record.modified;
        } else {
            auto file = std::make_unique<ArchiveNode>(record.path.back(), false, record.size, record.modified);
            file->parent = current;
            current->children.push_back(std::move(file));
            ++result.files;
            result.uncompressed = saturatingAdd(result.uncompressed, record.size);
        }
    }
    sortAndTotal(*result.root);
    // Counts the records taken, not the nodes: implied folders are not in the number.
    const QString firstN = QCoreApplication::translate("ArchiveLister", "Showing first %1",
                                                       "Preview footer note: only the first part is shown (a count or a size)")
                               .arg(QLocale().toString(taken));
    const bool limited = std::holds_alternative<ArchiveReadListing::MoreEntries>(listing.end)
        || (stopped && *stopped == ArchiveReadError::Code::limit);
    // A stop for another reason than the limit is named in the note; the count goes before it only
    // if records were left out here as well.
    if (stopped && !limited)
        result.note = leftOut ? firstN + QStringLiteral(" · ") + errorText(*stopped, name) : errorText(*stopped, name);
    else if (limited || leftOut)
        result.note = firstN;
    result.compressed = compressed;
    return result;
}

// Children are totalled before their folder, so one pass fills in every folder's size. Folders
// sort before files, and the stable sort leaves equal names in archive order.
std::int64_t ArchiveLister::sortAndTotal(ArchiveNode& node)
{
    if (!node.isDirectory)
        return node.size;
    node.m_folders.clear();
    std::int64_t total = 0;
    for (auto& child : node.children)
        total = saturatingAdd(total, sortAndTotal(*child));
    node.size = total;
    std::stable_sort(node.children.begin(), node.children.end(), [](const auto& a, const auto& b) {
        if (a->isDirectory != b->isDirectory)
            return a->isDirectory;
        return Collation::localizedStandardCompare(a->name, b->name) < 0;
    });
    return total;
}

} // namespace vf
