/*
 * Asks a worker process about an open archive and turns its answer into records, counts, bytes or
 * a stream of chunks. Listings, surveys and reads into memory go through exchange, which returns
 * the whole answer with a status, and then through decode or decodeSurvey. Streaming and unpacking
 * instead hand the descriptor of the answer to a consumer while the worker runs. The status and
 * the answer are judged separately, and error() maps the status to the code callers see. The
 * answer is checked as strictly as foreign input: its lengths, paths and marks are tested before
 * they are used.
 */
#include "Archives/ArchiveReader.h"

#include "ArchiveClient/PipeReader.h"
#include "ArchiveClient/Pipes.h"
#include "ArchiveClient/ProcessRunner.h"
#include "ArchiveClient/ReadWorker.h"
#include "Archives/ArchivePathNames.h"
#include "Archives/ArchiveReadAllowance.h"
#include "Files/FileReadSource.h"
#include "Platform/Error.h"
#include "WorkerFormats/ArchiveFormats.h"

#include <QLoggingCategory>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace vf::ArchiveReader {

namespace {

Q_LOGGING_CATEGORY(archivesLog, "vellfiles.archives")

using Code = ArchiveReadError::Code;
using Status = ArchiveService::Status;

constexpr std::int64_t earliest = -62'135'596'800;   // year 1
constexpr std::int64_t latest = 253'402'300'799;     // year 9999

[[noreturn]] void fail(Code code) { throw ArchiveReadError(code); }

// One request through the worker, holding a slot of the allowance and the file open and checked
// for the whole exchange.
std::pair<std::string, Status> exchange(const FileReadSource& source, const ArchiveService::Request& request,
                                        std::chrono::duration<double> timeout, ArchiveReadAllowance& allowance,
                                        const CancelToken& token, std::string_view password = {})
{
    // A fresh id for each exchange, so enter's refusal of an id it already knows can't hit an
    // unrelated read.
    const QUuid id = QUuid::createUuid();
    allowance.enter(id, token);
    // Gives the slot back on every way out, whether by return or by exception. It is set up after
    // enter has returned, because a failed enter leaves no slot to free.
    struct Leave {
        ArchiveReadAllowance& allowance;
        QUuid id;
        ~Leave() { allowance.leave(id); }
    } leave{allowance, id};
    try {
        // The wait for a slot may have been long, so the token is looked at again before the file
        // is opened. That wait doesn't count against the timeout, which is first passed on with
        // the request.
        token.throwIfCancelled();
        const FileDescriptor handle = source.open();
        const ArchiveService::Secret secret(password);
        const std::unique_ptr<ArchiveService::Secret> encoded = request.encoded(secret);
        auto answer = ReadWorker::send(*encoded, handle.get(), timeout, ArchiveService::outputLimit,
                                       ArchiveService::Worker::archive, {}, token);
        // Checked after the answer has arrived: if the file changed during the read, this throws
        // and the answer is dropped.
        source.verify(handle);
        token.throwIfCancelled();
        return answer;
    } catch (const PosixError& e) {
        // The system's reason goes to the log, and the caller gets the general code. Cancelled and
        // ArchiveReadError pass through unchanged.
        qCInfo(archivesLog).noquote() << "An archive couldn't be read:" << e.message();
        fail(Code::unreadable);
    }
}

// The split of a checked path: views of the answer, or of `decoded` for names outside ASCII.
struct PathParts {
    // These views are good only while the answer lives and until the next checkedPath call clears
    // `decoded`.
    std::vector<std::string_view> components;
    std::vector<QByteArray> decoded;
};

void checkComponents(const PathParts& parts)
{
    if (parts.components.size() > 128)
        fail(Code::unsafe);
    // An empty component also stands for "a//b" and for an empty path. The length counts UTF-8
    // bytes, not characters: 127 two-byte letters make 254 bytes and pass, 128 make 256 and are
    // refused.
    for (const std::string_view component : parts.components) {
        if (component.empty() || component == "." || component == ".." || component.size() >= 256)
            fail(Code::unsafe);
    }
}

void checkDecodedPath(std::string_view bytes, PathParts& parts)
{
    // A leading byte-order mark is kept, and refused below, not dropped from the name.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError() || text.startsWith(u'/') || text.endsWith(u'/') || text.contains(u'\\'))
        fail(Code::unsafe);
    // The byte-order mark U+FEFF belongs to the format category, which is how a kept one gets
    // refused here.
    for (const QChar c : text) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            fail(Code::unsafe);
    }
    // The parts are encoded back to UTF-8, so that callers get the same kind of bytes as from an
    // ASCII path.
    for (const QString& component : text.split(u'/'))
        parts.decoded.push_back(component.toUtf8());
    for (const QByteArray& component : parts.decoded)
        parts.components.emplace_back(component.constData(), std::size_t(component.size()));
    checkComponents(parts);
}

// Valid UTF-8, no leading or trailing "/", no control or format character, no backslash;
// 1 to 128 components, none empty, "." or "..", each under 256 bytes. ASCII paths, nearly all
// of them, are checked and split on their bytes; the others through their decoded text.
void checkedPath(std::string_view bytes, PathParts& parts)
{
    parts.components.clear();
    parts.decoded.clear();
    // The first byte outside ASCII hands the whole path to the slower check. Nothing has been
    // split by then, so `parts` is still empty.
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x80)
            return checkDecodedPath(bytes, parts);
        if (c < 0x20 || c == 0x7f || c == '\\')
            fail(Code::unsafe);
    }
    if (bytes.starts_with('/') || bytes.ends_with('/'))
        fail(Code::unsafe);
    // For "a/b" the first turn finds the slash at 1 and takes "a", the second starts at 2, finds
    // none and takes the rest, "b". Empty input gives one empty component, which checkComponents
    // refuses.
    for (std::size_t from = 0;;) {
        const std::size_t slash = bytes.find('/', from);
        parts.components.push_back(bytes.substr(from, slash - from));
        if (slash == std::string_view::npos)
            break;
        from = slash + 1;
    }
    checkComponents(parts);
}

} // namespace

// No value means success. A missing member and a stopped worker have no code of their own and come
// out as unreadable.
std::optional<Code> error(Status status)
{
    switch (status) {
    case Status::success:
        return std::nullopt;
    case Status::password:
        return Code::password;
    case Status::limit:
        return Code::limit;
    case Status::unsafe:
        return Code::unsafe;
    case Status::encryption:
        return Code::encryption;
    case Status::needsExtraction:
        return Code::needsExtraction;
    case Status::unsandboxed:
        // The caller can't tell this from a damaged archive, so the log is where the real cause
        // shows.
        qCCritical(archivesLog) << "Archive reads were refused as unconfined: check that the kernel offers seccomp.";
        return Code::unreadable;
    case Status::unreadable:
    case Status::missing:
    case Status::stopped:
        break;
    }
    return Code::unreadable;
}

// Walks the answer with one offset, `at`, and appends a record only after all its checks have
// passed. A problem therefore leaves the records before it in place and becomes the end of the
// listing.
ArchiveReadListing decode(std::string_view answer, const std::optional<QStringList>& member, bool directory,
                          const CancelToken& token)
{
    namespace Formats = ArchiveFormats;
    ArchiveReadListing listing;
    try {
        if (std::int64_t(answer.size()) > ArchiveService::outputLimit || !answer.starts_with(Formats::answerMagic))
            fail(Code::unreadable);
        // A record takes at least 22 bytes and 2 more for each further component: bounds known up front.
        ArchivePathNames names(member ? 0 : answer.size() / 2);
        // Reserving by the answer's size saves regrowth without trusting a count from the worker:
        // 2,200 bytes reserve room for 100 records, and a huge answer no more than recordLimit.
        if (!member)
            listing.records.reserve(std::min(std::size_t(recordLimit), answer.size() / 22));
        PathParts parts;
        std::size_t at = 4;
        // Points at the n bytes just before `at`, so each field is read after stepping over it.
        // With `at` at 5, adding 4 gives 9, and bytes(4) covers offsets 5 to 8.
        auto bytes = [&](std::size_t n) { return reinterpret_cast<const unsigned char*>(answer.data() + at - n); };
        for (;;) {
            // An answer that runs out before an end mark was cut short, even if its last record is
            // whole.
            if (at >= answer.size())
                fail(Code::unreadable);
            token.throwIfCancelled();
            const auto mark = static_cast<std::uint8_t>(answer[at++]);
            if (mark == Formats::endMark || mark == Formats::moreMark) {
                // The end mark must be the last byte; anything after it makes the answer
                // unreadable.
                if (at != answer.size())
                    fail(Code::unreadable);
                // A member read has to be whole: a cut answer, or one without a single record, is
                // a failure and not an empty result.
                if (member && (mark == Formats::moreMark || listing.records.empty()))
                    fail(Code::unreadable);
                listing.end = mark == Formats::endMark ? ArchiveReadListing::End(ArchiveReadListing::Complete{})
                                                       : ArchiveReadListing::End(ArchiveReadListing::MoreEntries{});
                return listing;
            }
            if (mark >= 5)
                fail(Code::limit);
            // Tested after the end marks, so an answer with exactly 50,000 records still ends
            // normally; the next record is the one refused.
            if (listing.records.size() >= std::size_t(recordLimit))
                fail(Code::limit);
            // The mark is already consumed, hence the 1 taken off. This test covers the three
            // fixed numbers below, and it keeps `at` within the answer, so the later subtractions
            // from the size can't wrap around.
            if (answer.size() - at < Formats::recordHeader - 1)
                fail(Code::unreadable);
            at += 4;
            const std::uint64_t length = Formats::number(bytes(4), 4);
            at += 8;
            const auto size = static_cast<std::int64_t>(Formats::number(bytes(8), 8));
            at += 8;
            auto seconds = static_cast<std::int64_t>(Formats::number(bytes(8), 8));
            // A size with its top bit set turns negative in the conversion and is refused here,
            // before it is used as a byte count.
            if (length < 1 || length > Formats::pathLimit || answer.size() - at < length || size < 0)
                fail(Code::limit);
            // In a listing an odd time is no reason to lose the entry, so it is moved to the
            // nearest bound. A member read refuses it.
            if (seconds < earliest || seconds > latest) {
                if (member)
                    fail(Code::unreadable);
                seconds = std::clamp(seconds, earliest, latest);
            }
            checkedPath(answer.substr(at, length), parts);
            at += length;
            const QStringList path = names.add(parts.components, mark);
            ArchiveRecord record{path, mark, size, QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC), std::nullopt};
            if (member) {
                // The length test comes first because std::equal would otherwise read past a
                // shorter path. For the member "a/b", "a/b/c" is inside and "a" isn't.
                const bool inside = path.size() >= member->size() && std::equal(member->begin(), member->end(), path.begin(),
                    [](const QString& a, const QString& b) { return a.toUtf8() == b.toUtf8(); });
                // Without `directory` the path must be the member itself, not something below it.
                // The size is compared with the bytes left before the body is copied.
                if (!inside || (!directory && path.size() != member->size()) || mark == 3
                    || std::int64_t(answer.size() - at) < size)
                    fail(Code::unsafe);
                // Bytes follow the record of a plain file only, and only in a member read. For a
                // folder `at` stays where it is, and the next mark is read there.
                if (mark == 1) {
                    record.body = QByteArray(answer.data() + at, qsizetype(size));
                    at += std::size_t(size);
                }
            }
            listing.records.push_back(std::move(record));
        }
    } catch (const ArchiveReadError& e) {
        // Cancelled isn't caught here, so it is the one way a cancelled decode leaves without a
        // listing.
        listing.end = e.code;
        return listing;
    }
}

// Each snapshot replaces the counts of the one before, so a survey cut short keeps the last whole
// snapshot, with `complete` still false. A wrong start or an oversized answer gives the default
// survey, all zero.
ArchiveSurvey decodeSurvey(std::string_view answer)
{
    namespace Formats = ArchiveFormats;
    ArchiveSurvey survey;
    if (std::int64_t(answer.size()) > ArchiveService::outputLimit || answer.size() < 5
        || !answer.starts_with(Formats::surveyMagic))
        return survey;
    auto signedCount = [](const char* p) {
        const std::uint64_t value = Formats::number(reinterpret_cast<const unsigned char*>(p), 8);
        // A count with its top bit set doesn't fit the signed type and would turn negative, so it
        // becomes the largest value instead.
        return value >> 63 ? INT64_MAX : std::int64_t(value);
    };
    std::size_t at = 4;
    while (at < answer.size()) {
        const auto mark = static_cast<std::uint8_t>(answer[at]);
        if (mark == Formats::snapshotMark) {
            // A snapshot is a mark, two 8-byte counts at offsets 1 and 9 and a flag at 17. One
            // that is cut off is ignored whole.
            if (answer.size() - at < Formats::snapshotSize)
                break;
            survey.entries = signedCount(answer.data() + at + 1);
            survey.bytes = signedCount(answer.data() + at + 9);
            survey.encrypted = answer[at + 17] != 0;
            at += Formats::snapshotSize;
            continue;
        }
        // Complete needs the end mark as the very last byte. An unknown mark, or bytes after the
        // end mark, leave it false.
        survey.complete = mark == Formats::endMark && at == answer.size() - 1;
        break;
    }
    return survey;
}

ArchiveReadListing list(const FileReadSource& source, std::chrono::duration<double> timeout, const CancelToken& token)
{
    const auto [answer, status] = exchange(source, {ArchiveService::Request::Mode::list, false, {}}, timeout,
                                           ArchiveReadAllowance::listings(), token);
    ArchiveReadListing listing = decode(answer, std::nullopt, false, token);
    // The worker's problem replaces whatever end the answer gave, but the records decoded so far
    // stay in the listing.
    if (const auto problem = error(status))
        listing.end = *problem;
    return listing;
}

ArchiveSurvey survey(const FileReadSource& source, std::chrono::duration<double> timeout, const CancelToken& token)
{
    const auto [answer, status] = exchange(source, {ArchiveService::Request::Mode::survey, false, {}}, timeout,
                                           ArchiveReadAllowance::surveys(), token);
    ArchiveSurvey result = decodeSurvey(answer);
    // The status adds to what the snapshots said. `limited` alone is enough for lowerBound() to
    // give the bytes counted so far.
    if (status == Status::password)
        result.encrypted = true;
    if (status == Status::limit)
        result.limited = true;
    return result;
}

QByteArray read(const FileReadSource& source, const QStringList& member, std::chrono::duration<double> timeout,
                const CancelToken& token)
{
    const ArchiveService::Request request{ArchiveService::Request::Mode::extract, false, member.join(u'/').toStdString()};
    // Tested before a slot is taken or a worker asked, so a bad path costs no waiting.
    if (member.isEmpty() || !ArchiveFormats::isValidMemberPath(request.path))
        fail(Code::unsafe);
    const auto [answer, status] = exchange(source, request, timeout, ArchiveReadAllowance::contents(), token);
    // The status comes before the answer here: a refused password, say, should reach the caller as
    // such and not as the unreadable answer that may come with it.
    if (const auto problem = error(status))
        fail(*problem);
    ArchiveReadListing listing = decode(answer, member, false, token);
    // decode reports problems as the listing's end and doesn't throw them, so they are turned into
    // exceptions here.
    if (const auto* stopped = std::get_if<ArchiveReadListing::Stopped>(&listing.end))
        fail(*stopped);
    for (ArchiveRecord& record : listing.records)
        if (record.body)
            return std::move(*record.body);
    // Reached when the record has no body, as for a folder.
    fail(Code::unreadable);
}

std::vector<ArchiveRecord> records(const FileReadSource& source, const std::optional<QStringList>& member, bool directory,
                                   const std::optional<QString>& password, std::chrono::duration<double> timeout,
                                   const CancelToken& token)
{
    using Mode = ArchiveService::Request::Mode;
    // `directory` counts only together with a member; a listing of the whole archive ignores it.
    ArchiveService::Request request{member ? Mode::extract : Mode::list, member && directory, {}};
    if (member) {
        request.path = member->join(u'/').toStdString();
        if (member->isEmpty() || !ArchiveFormats::isValidMemberPath(request.path))
            fail(Code::unsafe);
    }
    QByteArray secret = password ? password->toUtf8() : QByteArray();
    // Declared after `secret`, so it is destroyed first and clears the bytes while the buffer
    // still exists. It covers this UTF-8 copy, not the caller's QString.
    struct Wipe {
        QByteArray& bytes;
        ~Wipe() { ::explicit_bzero(bytes.data(), std::size_t(bytes.size())); }
    } wipe{secret};
    // A password over the limit can't be sent, so it is reported like a wrong one, without asking
    // the worker.
    if (std::size_t(secret.size()) > ArchiveFormats::passwordLimit)
        fail(Code::password);
    const auto [answer, status] = exchange(source, request, timeout,
                                           member ? ArchiveReadAllowance::contents() : ArchiveReadAllowance::listings(),
                                           token, std::string_view(secret.constData(), std::size_t(secret.size())));
    // For a member the worker's status is reported first. For a whole archive the listing is
    // decoded first, so an unsafe path found there is thrown ahead of the worker's own problem.
    if (member) {
        if (const auto problem = error(status))
            fail(*problem);
    }
    ArchiveReadListing listing = decode(answer, member, directory, token);
    if (const auto* stopped = std::get_if<ArchiveReadListing::Stopped>(&listing.end))
        fail(*stopped);
    if (const auto problem = error(status))
        fail(*problem);
    return std::move(listing.records);
}

namespace {

// The request with the password, the password's bytes wiped once encoded.
std::unique_ptr<ArchiveService::Secret> encodedWith(const ArchiveService::Request& request,
                                                    const std::optional<QString>& password)
{
    QByteArray secret = password ? password->toUtf8() : QByteArray();
    struct Wipe {
        QByteArray& bytes;
        ~Wipe() { ::explicit_bzero(bytes.data(), std::size_t(bytes.size())); }
    } wipe{secret};
    if (std::size_t(secret.size()) > ArchiveFormats::passwordLimit)
        fail(Code::password);
    const ArchiveService::Secret bytes(std::string_view(secret.constData(), std::size_t(secret.size())));
    return request.encoded(bytes);
}

// A streamed member's answer: "SAP1", one record (kind, path length, size, time, path), its
// bytes, the end. True when it came whole; a short one is the worker's to explain.
bool readStreamed(int fd, const std::string& path, const std::function<MemberWriter(std::int64_t size)>& open,
                  const CancelToken& token)
{
    namespace Formats = ArchiveFormats;
    // A pipe may deliver less than was asked for, so this reads on until `count` bytes are in.
    // False means the stream ended first.
    auto exactly = [fd](char* into, std::size_t count) {
        while (count > 0) {
            const std::size_t got = Pipes::readSome(fd, std::span(into, count));
            if (got == 0)
                return false;
            into += got;
            count -= got;
        }
        return true;
    };
    char header[4 + Formats::recordHeader];
    // The fifth byte is the kind, and only a plain file, 1, can be streamed.
    if (!exactly(header, sizeof header) || std::string_view(header, 4) != Formats::answerMagic || header[4] != 1)
        return false;
    // Skips the 4 bytes of magic and the kind: the path length follows in 4 bytes and the size in
    // 8. The time after them is read but not used.
    const auto* numbers = reinterpret_cast<const unsigned char*>(header + 5);
    const std::uint64_t length = Formats::number(numbers, 4);
    const auto size = std::int64_t(Formats::number(numbers + 4, 8));
    // The length must equal that of the requested path, so the buffer made below can't grow with a
    // number the worker sends.
    if (length != std::uint64_t(path.size()) || size < 0)
        return false;
    std::string named(length, '\0');
    if (!exactly(named.data(), named.size()) || named != path)
        return false;
    // Called only once the record has proved to be the requested member, so a mismatch never opens
    // a destination. An empty member gets here too, but its writer receives no chunk.
    const MemberWriter writer = open(size);
    std::vector<char> buffer(std::size_t(ArchiveService::chunkLimit));
    // Each read asks for at most what is left of the member, so the end mark behind it can't slip
    // into a chunk for the writer.
    for (std::int64_t left = size; left > 0;) {
        token.throwIfCancelled();
        const std::size_t got = Pipes::readSome(
            fd, std::span(buffer.data(), std::size_t(std::min<std::int64_t>(left, std::int64_t(buffer.size())))));
        if (got == 0)
            return false;
        writer(buffer.data(), got);
        left -= std::int64_t(got);
    }
    char end = 1;
    // Having all the bytes isn't enough: without the end mark the member doesn't count as whole.
    return exactly(&end, 1) && std::uint8_t(end) == Formats::endMark;
}

// Runs a streaming request through the program's route, the answer going to `consume`.
Status streamed(const ArchiveService::Secret& encoded, int archive, std::chrono::duration<double> timeout,
                const CancelToken& token, const std::function<void(int)>& consume)
{
    const ReadWorker::Route& route = ReadWorker::selectedRoute();
    if (route.kind == ReadWorker::Route::Kind::harness) {
        const FileDescriptor pipe = ArchiveService::requestPipe(encoded);
        if (!pipe)
            fail(Code::limit);
        const int exit = ProcessRunner::stream(
            route.executable,
            ReadWorker::harnessArguments(timeout, ArchiveService::fileLimit, ArchiveService::Worker::archive, {}),
            pipe.get(), archive, consume);
        // An exit code that maps to no status counts as unreadable.
        return ArchiveService::status(exit).value_or(Status::unreadable);
    }
    const std::optional<std::string> folder = MessageService::privateFolder();
    if (route.kind != ReadWorker::Route::Kind::service || !folder)
        return Status::unreadable;
    PipeReader reader;
    // Stops the reader when the token is cancelled. `reader` is declared first and so outlives
    // this registration, whose handler refers to it.
    const CancelToken::Registration stopping = token.onCancel([&reader] { reader.stop(); });
    const ArchiveService::Address address{*folder + "/archive-service", route.executable};
    return ArchiveService::stream(encoded, {}, address, archive, timeout, reader, consume).outcome();
}

} // namespace

void stream(const FileReadSource& source, const QStringList& member, const std::optional<QString>& password,
            const std::function<MemberWriter(std::int64_t size)>& open, std::chrono::duration<double> timeout,
            const CancelToken& token)
{
    const ArchiveService::Request request{ArchiveService::Request::Mode::stream, false, member.join(u'/').toStdString()};
    if (member.isEmpty() || !ArchiveFormats::isValidMemberPath(request.path))
        fail(Code::unsafe);
    // Encoded before waiting for a slot, so a password over the limit fails at once.
    const std::unique_ptr<ArchiveService::Secret> encoded = encodedWith(request, password);
    ArchiveReadAllowance& allowance = ArchiveReadAllowance::contents();
    const QUuid id = QUuid::createUuid();
    allowance.enter(id, token);
    struct Leave {
        ArchiveReadAllowance& allowance;
        QUuid id;
        ~Leave() { allowance.leave(id); }
    } leave{allowance, id};
    token.throwIfCancelled();

    bool whole = false;
    std::exception_ptr consumerFailure;
    // What the writer throws (a full disk, the budget) is the caller's, not a failed read.
    auto consume = [&](int fd) {
        try {
            whole = readStreamed(fd, request.path, open, token);
        } catch (...) {
            // The real exception is kept aside and Cancelled thrown in its place to end the
            // exchange. The lines after the exchange bring the kept one back, so the caller sees
            // its own error and not a cancellation.
            consumerFailure = std::current_exception();
            throw Cancelled();
        }
    };
    Status status = Status::unreadable;
    try {
        const FileDescriptor handle = source.open();
        status = streamed(*encoded, handle.get(), timeout, token, consume);
        source.verify(handle);
    } catch (...) {
        // Comes first, because whatever arrives here may just be the Cancelled that stood in for
        // the kept exception. A PosixError from the writer thus reaches the caller as it is, while
        // one from opening or verifying the archive becomes unreadable.
        if (consumerFailure)
            std::rethrow_exception(consumerFailure);
        try {
            // Throws the current exception again to sort it by type; all but PosixError leave
            // unchanged.
            throw;
        } catch (const PosixError& e) {
            qCInfo(archivesLog).noquote() << "An archive member couldn't be streamed:" << e.message();
            fail(Code::unreadable);
        }
    }
    // Covers an exchange that returned normally although the consumer had failed.
    if (consumerFailure)
        std::rethrow_exception(consumerFailure);
    token.throwIfCancelled();
    // The worker's status goes before the test for a whole member, since it can say why the bytes
    // fell short. Chunks may already have been written when either throws, so a destination can
    // hold part of a member.
    if (const auto problem = error(status))
        fail(*problem);
    if (!whole)
        fail(Code::unreadable);
}

// Takes neither a timeout nor a slot of the allowance, so the caller ends a long run through
// `reader`. Unlike stream, it lets PosixError and the consumer's exceptions out as they are and
// gives the worker's problems as a status.
Status unpack(int archive, PipeReader& reader, const std::function<void(int)>& consume)
{
    const ArchiveService::Secret noPassword(std::size_t(0));
    const std::unique_ptr<ArchiveService::Secret> encoded
        = ArchiveService::Request{ArchiveService::Request::Mode::unpack, false, {}}.encoded(noPassword);
    const ReadWorker::Route& route = ReadWorker::selectedRoute();
    if (route.kind == ReadWorker::Route::Kind::harness) {
        const FileDescriptor request = ArchiveService::requestPipe(*encoded);
        if (!request)
            return Status::limit;
        const int exit = ProcessRunner::stream(route.executable, {"--unpacking"}, request.get(), archive, consume);
        return ArchiveService::status(exit).value_or(Status::unreadable);
    }
    // This and the missing folder below give the same status as a damaged archive, so each logs
    // its own cause.
    if (route.kind == ReadWorker::Route::Kind::missingService) {
        qCCritical(archivesLog).noquote() << "The program has no archive service (" + QString::fromStdString(route.executable) + ").";
        return Status::unreadable;
    }
    const std::optional<std::string> folder = MessageService::privateFolder();
    if (!folder) {
        qCCritical(archivesLog) << "The folder for the archive service's socket is missing or not private.";
        return Status::unreadable;
    }
    const ArchiveService::Address address{*folder + "/archive-service", route.executable};
    const ArchiveService::Reply reply = ArchiveService::unpack(*encoded, {}, address, archive, reader, consume);
    // Only logged: the caller still gets the outcome of the reply.
    if (!reply.ended)
        qCCritical(archivesLog) << "The archive service didn't confirm that a stopped read's worker ended.";
    return reply.outcome();
}

} // namespace vf::ArchiveReader
