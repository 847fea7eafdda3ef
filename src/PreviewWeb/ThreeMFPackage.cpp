/*
 * Packs the relationships and model parts of a 3MF package into one JSON text, off the caller's
 * thread. `read` runs the blocking `payload` on an own thread and brings its result or exception
 * back to the awaiting coroutine. `payload` lists the archive once, picks the parts by name, then
 * reads the relationships and each part with a separate archive call. Sizes are tested as listed
 * and again on the bytes received, and a body must pass checkXML before it is stored. The first
 * refusal throws, so no partial payload comes out.
 */
#include "PreviewWeb/ThreeMFPackage.h"

#include "Archives/ArchiveReadError.h"
#include "Files/FileReadSource.h"
#include "NativeReaders/XMLDeclarations.h"
#include "NativeReaders/XMLStartTags.h"
#include "Platform/Error.h"
#include "PreviewWeb/ModelDocument.h"
#include "Previews/PreviewError.h"
#include "Support/OwnThread.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <variant>

namespace vf::ThreeMFPackage {

namespace {

using namespace std::chrono_literals;
// Handed to each worker call, not shared by the package: one listing, one relationships read and
// up to 32 parts make at most 34 calls, each with its own 20 seconds.
constexpr auto workerTimeout = 20s;

[[noreturn]] void unsupported() { throw PreviewError::unsupported(); }
[[noreturn]] void tooLarge() { throw ModelDocument::tooLarge(); }

// The kind is not looked at here: a record with such a name but another kind is still picked, and
// modelParts then refuses the whole package.
bool isModelPart(const ArchiveRecord& record)
{
    // The empty test must come first, as last() needs at least one component.
    return !record.path.isEmpty() && record.path.last().toLower().endsWith(QStringLiteral(".model"));
}

const ArchiveRecord* firstWithPath(const std::vector<ArchiveRecord>& records, const QString& joined)
{
    // Of several records with the same path the first wins. The pointer returned leads into
    // `records`, which must outlive it unchanged.
    const auto found = std::ranges::find_if(records, [&](const ArchiveRecord& r) { return r.path.join(u'/') == joined; });
    return found == records.end() ? nullptr : &*found;
}

void appendString(QByteArray& out, const QByteArray& utf8)
{
    out += '"';
    for (const char c : utf8) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += "0123456789abcdef"[byte >> 4];
            out += "0123456789abcdef"[byte & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

// The listing, whole: a listing cut short or stopped cannot say which parts the package has.
std::vector<ArchiveRecord> listed(const Archive& archive, const FileReadSource& source, const CancelToken& token)
{
    ArchiveReadListing listing = archive.list(source, token);
    if (const auto* stopped = std::get_if<ArchiveReadListing::Stopped>(&listing.end))
        throw ArchiveReadError(*stopped);
    if (std::holds_alternative<ArchiveReadListing::MoreEntries>(listing.end))
        throw ArchiveReadError(ArchiveReadError::Code::limit);
    // A member of a local is not moved implicitly on return; a plain return would copy the
    // records.
    return std::move(listing.records);
}

// The model parts by name alone, checked by their listed sizes before anything is read.
std::vector<const ArchiveRecord*> modelParts(const std::vector<ArchiveRecord>& records)
{
    std::vector<const ArchiveRecord*> parts;
    for (const ArchiveRecord& record : records) {
        if (isModelPart(record))
            parts.push_back(&record);
    }
    if (parts.empty())
        unsupported();
    if (parts.size() > std::size_t(partLimit))
        tooLarge();
    std::int64_t total = 0;
    for (const ArchiveRecord* part : parts) {
        if (part->kind != 1 || part->size < 0)
            unsupported();
        // Two parts of 16 MiB fill the 32 MiB exactly; a third of one byte is too large. Testing
        // the single size first keeps the sum far from overflow.
        if (part->size > partByteLimit || total + part->size > partsByteLimit)
            tooLarge();
        total += part->size;
    }
    return parts;
}

// The page's XML parser expands entities and compares a tag's attributes with one another: a
// part that declares entities, or a tag of too many attributes, never reaches it.
void checkXML(const QByteArray& bytes)
{
    const std::string_view view(bytes.constData(), std::size_t(bytes.size()));
    if (XMLDeclarations::present(view) || !XMLStartTags::within(view, {xmlAttributeLimit}))
        unsupported();
}

QByteArray relationships(const Archive& archive, const FileReadSource& source, const std::vector<ArchiveRecord>& records,
                         const CancelToken& token)
{
    const ArchiveRecord* record = firstWithPath(records, relationshipsPath.join(u'/'));
    if (!record || record->kind != 1 || record->size < 0 || record->size > relationshipsLimit)
        unsupported();
    QByteArray body = archive.read(source, relationshipsPath, token);
    // The listed size is only what the archive states, so the bytes received are measured too.
    if (body.size() > relationshipsLimit)
        unsupported();
    checkXML(body);
    return body;
}

} // namespace

QByteArray Payload::json() const
{
    QByteArray out;
    // Base64 makes 4 characters of every 3 bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8. The 40
    // covers the 31 fixed characters. Doubling a path allows for escaped quotes and backslashes;
    // control characters need six bytes each and may make the buffer grow.
    qsizetype size = 40 + (relationships.size() + 2) / 3 * 4;
    for (const auto& [path, bytes] : parts)
        size += path.size() * 2 + 8 + (bytes.size() + 2) / 3 * 4;
    out.reserve(size);
    out += R"({"relationships":")";
    out += relationships.toBase64();
    out += R"(","parts":{)";
    bool first = true;
    for (const auto& [path, bytes] : parts) {
        if (!std::exchange(first, false))
            out += ',';
        appendString(out, path);
        out += ":\"";
        out += bytes.toBase64();
        out += '"';
    }
    out += "}}";
    return out;
}

Archive Archive::worker()
{
    return {
        [](const FileReadSource& source, const CancelToken& token) { return ArchiveReader::list(source, workerTimeout, token); },
        [](const FileReadSource& source, const QStringList& member, const CancelToken& token) {
            return ArchiveReader::read(source, member, workerTimeout, token);
        },
    };
}

QByteArray payload(const URL& url, const CancelToken& token, const Archive& archive)
{
    token.throwIfCancelled();
    const FileReadSource source(url);
    if (source.size() > fileLimit)
        tooLarge();
    const std::vector<ArchiveRecord> records = listed(archive, source, token);
    const std::vector<const ArchiveRecord*> parts = modelParts(records);
    Payload result;
    result.relationships = relationships(archive, source, records, token);
    std::int64_t remaining = partsByteLimit;
    for (const ArchiveRecord* part : parts) {
        // Counts down by bytes really read: after bodies of 16 and 10 MiB the next part may have 6
        // MiB, whatever the listing said.
        const std::int64_t allowance = std::min(partByteLimit, remaining);
        token.throwIfCancelled();
        const QString joined = part->path.join(u'/');
        // The archive is read by path, not by record, so for a duplicated path the first record is
        // tested each time.
        const ArchiveRecord* record = firstWithPath(records, joined);
        if (!record || record->kind != 1 || record->size < 0 || record->size > allowance)
            unsupported();
        QByteArray body = archive.read(source, part->path, token);
        if (body.size() > allowance)
            unsupported();
        checkXML(body);
        remaining -= body.size();
        // A duplicated path replaces the earlier body, though both were charged to `remaining`.
        result.parts[joined.toUtf8()] = std::move(body);
    }
    QByteArray json = result.json();
    // 32 MiB of parts and 1 MiB of relationships come to about 44 MiB in base64, so it takes very
    // long paths to get past 64 MiB.
    if (json.size() > payloadLimit)
        tooLarge();
    token.throwIfCancelled();
    return json;
}

QCoro::Task<QByteArray> read(URL url, CancelToken token)
{
    // Carries an exception across the threads as a value, to be thrown again where the coroutine
    // resumes.
    struct Outcome {
        QByteArray bytes;
        std::exception_ptr error;
    };
    auto work = [url = std::move(url), token]() {
        try {
            return Outcome{payload(url, token), nullptr};
        } catch (...) {
            return Outcome{{}, std::current_exception()};
        }
    };
    Outcome outcome = co_await OwnThread::run(std::move(work));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(outcome.bytes);
}

} // namespace vf::ThreeMFPackage
