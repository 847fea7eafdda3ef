#include "PreviewWeb/EPUBBook.h"

#include "Archives/ArchiveReadError.h"
#include "Files/FileReadSource.h"
#include "Previews/PackagePath.h"
#include "Previews/PreviewError.h"

#include <algorithm>
#include <chrono>
#include <variant>

namespace vf {

namespace {

using namespace std::chrono_literals;
// One worker run per member; a book's small documents never come near it.
constexpr auto workerTimeout = 20s;

[[noreturn]] void refuse()
{
    throw PreviewError::unsupported();
}

std::vector<ArchiveRecord> workerList(const FileReadSource& source, const CancelToken& token)
{
    ArchiveReadListing listing = ArchiveReader::list(source, workerTimeout, token);
    if (const auto* stopped = std::get_if<ArchiveReadListing::Stopped>(&listing.end))
        throw ArchiveReadError(*stopped);
    // A listing cut at the worker's limits could hide the members the package names.
    if (std::holds_alternative<ArchiveReadListing::MoreEntries>(listing.end))
        throw ArchiveReadError(ArchiveReadError::Code::limit);
    return std::move(listing.records);
}

QByteArray workerRead(const FileReadSource& source, const QStringList& member, const CancelToken& token)
{
    return ArchiveReader::read(source, member, workerTimeout, token);
}

} // namespace

const EPUBBook::Archive& EPUBBook::Archive::worker()
{
    static const Archive archive{workerList, workerRead};
    return archive;
}

QByteArray EPUBBook::bytes(const FileReadSource& source, const std::vector<ArchiveRecord>& records,
                           const QStringList& path, std::int64_t limit, const CancelToken& token,
                           const Archive& archive)
{
    token.throwIfCancelled();
    const QString key = path.join(u'/');
    // The first record of that name decides; a later one of the same name is never tried.
    const auto found = std::ranges::find_if(records, [&](const ArchiveRecord& r) { return r.path.join(u'/') == key; });
    if (found == records.end() || found->kind != 1 || found->size < 0 || found->size > limit)
        refuse();
    QByteArray body = archive.read(source, path, token);
    // The listing's size is the archive's claim; the body is what counts.
    if (body.size() > limit)
        refuse();
    return body;
}

QStringList EPUBBook::path(const QString& reference, const QStringList& base)
{
    if (reference.startsWith(u'/'))
        refuse();
    return PackagePath::resolve(reference, base);
}

} // namespace vf
