/*
 * Reads one archive from an inherited descriptor inside a sandbox and answers with a stream of
 * binary records. archivePreviewWorker sets the limits, reads the request, opens the archive
 * through libarchive with input and seekInput as callbacks, and hands the already read first
 * header to listing, survey or unpack. The callbacks and peek share one Input, which counts the
 * bytes read and remembers whether a limit stopped the work. Answers pass through g_output, which
 * has to be flushed before the process ends. The returned status tells success or the kind of
 * failure, and records written before a failure are still sent.
 */
#include "ArchiveWorker/ArchivePreviewWorker.h"

#include "ArchiveWorker/ZipDiskCount.h"
#include "WorkerFormats/ArchiveFormats.h"
#include "WorkerFormats/WorkerStatus.h"
#include "WorkerSandbox/WorkerSandbox.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vf {

namespace {

namespace Formats = ArchiveFormats;
namespace Status = WorkerStatus;
using Formats::Mode;

// The archive must already be open on this descriptor; nothing here opens it by path.
constexpr int archiveDescriptor = 3;
constexpr std::uint64_t readingCpuCap = 15'000'000;
constexpr std::uint64_t readingMemoryCap = 268'435'456;
constexpr std::uint64_t unpackingMemoryCap = 4'294'967'296;
// Counts bytes read from the descriptor, not unpacked ones, and bytes read again after a seek
// count again. Survey and unpacking replace it with INT64_MAX.
constexpr std::int64_t readBudget = 1'073'741'824;
constexpr std::size_t chunk = 65'536;
// The library's "not this file format" error where the system has no EFTYPE.
constexpr int fileFormatError = EILSEQ;

struct Input {
    unsigned char buffer[chunk];
    std::int64_t bytesRead = 0;
    std::int64_t readBudget = INT64_MAX;
    std::int64_t fileSize = 0;
    // File offset of the one byte that input changes to 1 as it passes; negative when there is
    // none.
    std::int64_t patchOffset = -1;
    // Set when a limit stops a read and never cleared, so that a later failure can be told as a
    // limit and not as a damaged archive.
    bool cutShort = false;

    // Asked before each read. Since input then reads a whole chunk, the count can pass the budget
    // by up to 65,535 bytes; peek shortens its reads and does not.
    bool overLimits()
    {
        if (WorkerSandbox::overCpu() || WorkerSandbox::overMemory() || bytesRead >= readBudget) {
            cutShort = true;
            return true;
        }
        return false;
    }
};

// The answer, gathered into whole blocks: a write per record field would cost a system call each.
class Output {
public:
    bool put(const void* bytes, std::size_t n)
    {
        // What is buffered has to leave first, or a large block sent directly would overtake it.
        // With 65,530 bytes held and 10 more coming, the 65,530 are sent and the 10 start the
        // empty buffer.
        if (m_used + n > sizeof m_buffer && !flush())
            return false;
        if (n > sizeof m_buffer)
            return WorkerSandbox::emit(bytes, n);
        std::memcpy(m_buffer + m_used, bytes, n);
        m_used += n;
        return true;
    }
    bool number(std::uint64_t value, int width)
    {
        // The width may be 8 at most, the size of this buffer.
        unsigned char bytes[8];
        Formats::putNumber(bytes, value, width);
        return put(bytes, std::size_t(width));
    }
    bool flush()
    {
        const bool written = m_used == 0 || WorkerSandbox::emit(m_buffer, m_used);
        // Reset even when the write failed: those bytes are dropped, not sent a second time. An
        // empty buffer counts as written.
        m_used = 0;
        return written;
    }

private:
    char m_buffer[chunk];
    std::size_t m_used = 0;
};

Output g_output;

// The library's read callback: a positive count for a block, 0 at the end of the file, -1 on an
// error or a limit. The block lies in the state's own buffer and holds only until the next call.
la_ssize_t input(struct archive*, void* data, const void** block)
{
    auto* state = static_cast<Input*>(data);
    *block = state->buffer;
    if (state->overLimits())
        return -1;
    ssize_t got;
    do
        got = ::read(archiveDescriptor, state->buffer, chunk);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return got;
    state->bytesRead += got;
    // The position after the read, less the bytes got, tells where this block began; it is asked
    // of the system because seekInput may have moved it. With patchOffset 70,000 and a block from
    // 65,536 to 131,072, buffer[4,464] is changed. Only the copy in memory changes, and it changes
    // again whenever the library reads that place again.
    if (state->patchOffset >= 0) {
        const off_t end = ::lseek(archiveDescriptor, 0, SEEK_CUR);
        const std::int64_t start = std::int64_t(end) - got;
        if (end >= 0 && state->patchOffset >= start && state->patchOffset < std::int64_t(end))
            state->buffer[state->patchOffset - start] = 1;
    }
    return got;
}

// The library's seek callback. It answers the new position counted from the start of the file, or
// -1. SEEK_SET leaves the base at 0.
la_int64_t seekInput(struct archive*, void* data, la_int64_t offset, int whence)
{
    auto* state = static_cast<Input*>(data);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = ::lseek(archiveDescriptor, 0, SEEK_CUR);
        if (base < 0)
            return -1;
    } else if (whence == SEEK_END) {
        base = state->fileSize;
    }
    // Checked before the addition, which would otherwise overflow. A negative offset cannot
    // overflow, since the base is never negative.
    if (offset > 0 && base > INT64_MAX - offset)
        return -1;
    const std::int64_t target = base + offset;
    // The end itself is a valid target, where the next read gives 0; past the end is refused
    // although lseek would allow it.
    if (target < 0 || target > state->fileSize)
        return -1;
    return ::lseek(archiveDescriptor, target, SEEK_SET);
}

// Fills all n bytes or answers false. It uses pread, which leaves the descriptor's position alone,
// so the library still starts at byte 0 after the early look for the zip disk count.
bool peek(Input& state, std::int64_t offset, unsigned char* out, std::size_t n)
{
    // Compared by subtraction, as offset + n could overflow.
    if (offset < 0 || offset > state.fileSize || std::int64_t(n) > state.fileSize - offset)
        return false;
    while (n > 0) {
        if (state.overLimits())
            return false;
        // At least 1, because overLimits has just found the budget not yet used up.
        const std::size_t want = std::size_t(std::min<std::int64_t>(std::int64_t(n), state.readBudget - state.bytesRead));
        const ssize_t got = ::pread(archiveDescriptor, out, want, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        state.bytesRead += got;
        out += got;
        offset += got;
        n -= std::size_t(got);
    }
    return true;
}

// Both results begin as ARCHIVE_FATAL, so a step that was never reached reads as failed. The
// receiver has to free the reader; the entry belongs to the reader and goes with it.
struct Opened {
    struct archive* reader = nullptr;
    int result = ARCHIVE_FATAL;
    int header = ARCHIVE_FATAL;
    struct archive_entry* entry = nullptr;
};

// The upper half of CP437, the zip format's code page for names without the UTF-8 flag.
constexpr std::uint16_t cp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Strict check: stray continuation bytes, cut sequences, overlong forms, surrogates and points
// past 0x10FFFF all fail. An empty text passes.
bool isUTF8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        // The shifted mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = point << 6 | (next & 0x3F);
        }
        // Indexed by sequence length. C0 AF decodes to 0x2F, below the 0x80 that two bytes must
        // reach, so this second spelling of a slash is refused.
        constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// A zip entry's name or link target as UTF-8. The library hands over the stored bytes of an entry
// without the UTF-8 flag; such bytes that are not UTF-8 already are CP437, as the zip format
// defines (many Windows tools write them so). UTF-8 without the flag, as some tools write it, is
// kept. Other formats' names stay the bytes they are.
const char* zipText(struct archive* reader, const char* stored)
{
    // Room for three bytes per stored byte and the final zero. The next decoded text overwrites
    // it, so a caller must use or copy the result before calling again.
    static char decoded[3 * (Formats::pathLimit + 1) + 1];
    if (!stored || (::archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_ZIP)
        return stored;
    const std::size_t length = ::strnlen(stored, Formats::pathLimit + 1);
    // Too long a name is told as it is.
    if (length > Formats::pathLimit || isUTF8(std::string_view(stored, length)))
        return stored;
    std::size_t out = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(stored[i]);
        // Byte 0x81 gives cp437[1], 0x00FC, written as C3 BC; byte 0xB0 gives cp437[48], 0x2591,
        // written as E2 96 91. No entry of the table exceeds 0xFFFF, so three bytes are enough.
        const std::uint32_t point = byte < 0x80 ? byte : cp437[byte - 0x80];
        if (point < 0x80) {
            decoded[out++] = char(point);
        } else if (point < 0x800) {
            decoded[out++] = char(0xC0 | point >> 6);
            decoded[out++] = char(0x80 | (point & 0x3F));
        } else {
            decoded[out++] = char(0xE0 | point >> 12);
            decoded[out++] = char(0x80 | (point >> 6 & 0x3F));
            decoded[out++] = char(0x80 | (point & 0x3F));
        }
    }
    decoded[out] = 0;
    return decoded;
}

// Sets up a reader and reads its first header. Only the formats registered here can be recognised.
// With macOption false a zip's Mac metadata is no longer joined to its entries, which lets an
// archive open whose metadata the library cannot take in.
Opened opened(Input& state, const char* password, std::size_t passwordLength, bool macOption)
{
    Opened out;
    out.reader = ::archive_read_new();
    if (!out.reader)
        return out;
    struct archive* a = out.reader;
    ::archive_read_support_filter_all(a);
    ::archive_read_support_format_ar(a);
    ::archive_read_support_format_cpio(a);
    ::archive_read_support_format_empty(a);
    ::archive_read_support_format_lha(a);
    ::archive_read_support_format_tar(a);
    ::archive_read_support_format_xar(a);
    ::archive_read_support_format_warc(a);
    ::archive_read_support_format_7zip(a);
    ::archive_read_support_format_cab(a);
    ::archive_read_support_format_rar(a);
    ::archive_read_support_format_rar5(a);
    ::archive_read_support_format_iso9660(a);
    ::archive_read_support_format_zip(a);
    ::archive_clear_error(a);
    ::archive_read_set_format_option(a, "zip", "mac-ext", macOption ? "1" : nullptr);
    // Companions "._name" in a tar are the metadata of the entry that follows, not files.
    ::archive_read_set_format_option(a, "tar", "mac-ext", "1");
    if (passwordLength > 0)
        ::archive_read_add_passphrase(a, password);
    ::archive_read_set_seek_callback(a, seekInput);
    // No close callback is given, so freeing the reader leaves the descriptor open; the second
    // attempt in archivePreviewWorker relies on that.
    out.result = ::archive_read_open(a, &state, nullptr, input, nullptr);
    // Read here, before any answer is written, so the caller can still start over when the first
    // header fails.
    if (out.result == ARCHIVE_OK || out.result == ARCHIVE_WARN)
        out.header = ::archive_read_next_header(a, &out.entry);
    return out;
}

bool needsFullExtraction(struct archive_entry* entry);

// Writes one answer from an open reader, which it borrows and does not free. Each mode starts with
// the header that opened has read and asks for the next one only at the end of a round.
class WorkerAnswer {
public:
    explicit WorkerAnswer(struct archive* reader) : m_reader(reader) {}

    int listing(const Formats::Request& request, int header, struct archive_entry* entry, bool reopened);
    int survey(int header, struct archive_entry* entry);
    int unpack(int header, struct archive_entry* entry);

private:
    int contents();
    // Must be called before another library call on the reader can replace its error text.
    int failure() const { return archiveFailure(::archive_error_string(m_reader)); }
    int skipData() const
    {
        const int result = ::archive_read_data_skip(m_reader);
        return result == ARCHIVE_OK || result == ARCHIVE_WARN ? Status::success : failure();
    }
    int copyContent(std::int64_t size);

    struct archive* m_reader;
};

// Copies exactly `size` bytes, because the record already sent names that size and the receiver
// counts on it. Content that ends early is a failure, even when the library reports no error.
int WorkerAnswer::copyContent(std::int64_t size)
{
    static char block[chunk];
    std::int64_t remaining = size;
    while (remaining > 0) {
        const la_ssize_t got = ::archive_read_data(m_reader, block, std::size_t(std::min<std::int64_t>(remaining, chunk)));
        if (got <= 0)
            return failure();
        if (!g_output.put(block, std::size_t(got)))
            return Status::unreadable;
        remaining -= got;
    }
    // One more read proves that the content really ends at the announced size, and gives the
    // library the chance to report an error it finds only at the end, such as a wrong checksum.
    const la_ssize_t more = ::archive_read_data(m_reader, block, 1);
    if (more > 0)
        return Status::unreadable;
    return more == 0 ? Status::success : failure();
}

// Serves the plain list and the modes that send chosen members with their content. Running past a
// cap ends a list normally with moreMark, but fails a member request, since half a member is of no
// use.
int WorkerAnswer::listing(const Formats::Request& request, int header, struct archive_entry* entry, bool reopened)
{
    const bool member = request.mode != Mode::list;
    const std::int64_t budget = request.mode == Mode::stream ? Formats::streamBudget : Formats::listBudget;
    if (!g_output.put(Formats::answerMagic, 4))
        return Status::unreadable;
    // The four magic bytes already count against the budget.
    std::int64_t spent = 4;
    std::int64_t examined = 0;
    std::int64_t written = 0;
    std::uint8_t end = Formats::endMark;
    for (;; header = ::archive_read_next_header(m_reader, &entry)) {
        if (header == ARCHIVE_EOF)
            break;
        if (header != ARCHIVE_OK && header != ARCHIVE_WARN)
            return failure();
        // Counts each header, also those skipped below. Exactly entryCap entries pass; the header
        // after them stops the loop.
        if (examined++ == Formats::entryCap) {
            if (member)
                return Status::limit;
            end = Formats::moreMark;
            break;
        }
        const char* stored = zipText(m_reader, ::archive_entry_pathname(entry));
        if (!stored)
            return Status::unsafe;
        // Looks one byte further than needed to tell a name that is too long, without walking all
        // of it.
        const std::size_t storedLength = ::strnlen(stored, Formats::pathLimit + 2);
        if (storedLength > Formats::pathLimit)
            return Status::limit;
        if (storedLength == 0)
            return Status::unsafe;
        const unsigned type = ::archive_entry_filetype(entry);
        const bool linked = ::archive_entry_symlink(entry) || ::archive_entry_hardlink(entry);
        const std::string_view path = cleanedPath(std::string_view(stored, storedLength));
        // An archive made from "." often holds its own root as "./", which cleans to nothing. Such
        // a folder is skipped; a file or link of that name, or a bare "/", refuses the archive.
        if (path.empty() || path == ".") {
            if (stored[0] == '.' && type == AE_IFDIR && !linked) {
                const int skipped = skipData();
                if (skipped != Status::success)
                    return skipped;
                continue;
            }
            return Status::unsafe;
        }
        if (!Formats::isValidMemberPath(path))
            return Status::unsafe;
        if (member) {
            // The slash check keeps siblings out: a request for the folder "docs" takes "docs" and
            // "docs/a.txt", but not "docs2/a.txt".
            const bool matches = path == request.path
                || (request.folder && path.size() > request.path.size() && path.starts_with(request.path)
                    && path[request.path.size()] == '/');
            if (!matches) {
                const int skipped = skipData();
                if (skipped != Status::success)
                    return skipped;
                continue;
            }
            // Asked only of members that match, so a warning or a resource fork elsewhere in the
            // archive does not hinder reading this one.
            if (header == ARCHIVE_WARN || needsFullExtraction(entry))
                return Status::needsExtraction;
        }
        // Kind 3 gathers links, devices and whatever else is neither a file nor a folder. They are
        // listed, but not sent as members.
        const std::uint8_t kind = linked ? 3 : type == AE_IFREG ? 1 : type == AE_IFDIR ? 2 : 3;
        if (member && kind == 3)
            return Status::unsafe;
        // After the second opening the Mac option is off, so needsFullExtraction had no metadata
        // to judge by.
        if (member && reopened)
            return Status::needsExtraction;
        std::int64_t size = 0;
        if (kind == 1) {
            size = ::archive_entry_size(entry);
            if (size < 0)
                return Status::limit;
        }
        // Compared before the size is added: spent never exceeds budget here, so the subtraction
        // stays positive or zero and the sum below cannot overflow.
        if (member && size > budget - spent)
            return Status::limit;
        // A list pays only for its records; a member request pays for the content too.
        spent += std::int64_t(Formats::recordHeader + path.size()) + (member ? size : 0);
        if (spent > budget) {
            if (member)
                return Status::limit;
            end = Formats::moreMark;
            break;
        }
        const std::int64_t modified = ::archive_entry_mtime_is_set(entry) ? std::int64_t(::archive_entry_mtime(entry)) : 0;
        // Fixed order: kind in 1 byte, path length in 4, size in 8, time in 8, then the path. A
        // time that is not set reads as 0. For a member file the content follows at once, without
        // a length of its own.
        if (!g_output.number(kind, 1) || !g_output.number(path.size(), 4)
            || !g_output.number(std::uint64_t(size), 8) || !g_output.number(std::uint64_t(modified), 8)
            || !g_output.put(path.data(), path.size()))
            return Status::unreadable;
        const int data = member && kind == 1 ? copyContent(size) : skipData();
        if (data != Status::success)
            return data;
        ++written;
    }
    // Told only after the whole archive was walked, as a match could be its last entry.
    if (member && written == 0)
        return Status::missing;
    return g_output.number(end, 1) && g_output.flush() ? Status::success : Status::unreadable;
}

// The unpack path: "/", "" and "." components dropped; -1 for "..", -2 past the limits.
int unpackPath(const char* stored, char* out)
{
    // `out` must hold pathLimit + 1 bytes. "/a/./b//c" becomes "a/b/c" with length 5, and a path
    // of dots and slashes such as "./" gives 0, the archive's root.
    std::size_t length = 0;
    int components = 0;
    const char* p = stored;
    while (*p) {
        while (*p == '/')
            ++p;
        const char* start = p;
        while (*p && *p != '/')
            ++p;
        const std::size_t n = std::size_t(p - start);
        if (n == 0 || (n == 1 && start[0] == '.'))
            continue;
        if (n == 2 && start[0] == '.' && start[1] == '.')
            return -1;
        // All limits are tested before anything is copied, the joining slash included, so `out`
        // cannot overflow.
        if (n > 255 || ++components > 128 || length + (length ? 1 : 0) + n > Formats::pathLimit)
            return -2;
        if (length)
            out[length++] = '/';
        std::memcpy(out + length, start, n);
        length += n;
    }
    out[length] = 0;
    return int(length);
}

bool putTime(bool set, std::int64_t seconds, long nanoseconds)
{
    // A missing time writes nothing at all; the flags that times sends first tell the receiver
    // which ones follow.
    if (!set)
        return true;
    // As an unsigned number a negative value is huge, so one test sorts out both bad ends; such a
    // fraction becomes 0.
    const std::uint32_t nano = static_cast<unsigned long>(nanoseconds) < 1'000'000'000ul ? std::uint32_t(nanoseconds) : 0;
    return g_output.number(std::uint64_t(seconds), 8) && g_output.number(nano, 4);
}

// Calls `visit(name, nameLength, value, size)` for each attribute stored with the entry that
// travels (a name of 1 to 127 bytes, not the other platform's ACL text) until it answers false.
template <typename Visit>
bool forEachKeptAttribute(struct archive_entry* entry, Visit visit)
{
    ::archive_entry_xattr_reset(entry);
    const char* name;
    const void* value;
    std::size_t size;
    while (::archive_entry_xattr_next(entry, &name, &value, &size) == ARCHIVE_OK) {
        // A result of 128 stands for any longer name. The order matters: strcmp runs only on a
        // name known to end within 127 bytes.
        const std::size_t nameLength = ::strnlen(name, 128);
        if (nameLength == 0 || nameLength > 127 || std::strcmp(name, "com.apple.acl.text") == 0)
            continue;
        if (!visit(name, nameLength, value, size))
            return false;
    }
    return true;
}

// The width may be 4 at most, and the caller must have checked that the bytes exist. 00 05 16 07
// gives 0x00051607.
std::uint32_t bigEndian(const unsigned char* at, int width)
{
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | at[i];
    return value;
}

// The resource fork the other platform gives every folder, which says nothing.
bool blankFork(const unsigned char* data, std::uint32_t length)
{
    // Built once, at the first call: 286 bytes with the same 16 at offsets 0 and 256, the text
    // from 16 on, six bytes from 280 on, and zeros between. A folder's fork that differs in a
    // single byte counts as real.
    static const auto blank = [] {
        std::array<unsigned char, 286> fork {};
        for (const std::size_t at : {0u, 256u}) {
            const unsigned char numbers[16] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 30};
            std::memcpy(fork.data() + at, numbers, sizeof numbers);
        }
        const char text[] = "This resource fork intentionally left blank   ";
        std::memcpy(fork.data() + 16, text, sizeof text - 1);
        const unsigned char tail[] = {0x00, 0x1C, 0x00, 0x1E, 0xFF, 0xFF};
        std::memcpy(fork.data() + 280, tail, sizeof tail);
        return fork;
    }();
    return length == blank.size() && std::memcmp(data, blank.data(), blank.size()) == 0;
}

// The attributes held in an entry's AppleDouble block (what a "._" companion or a __MACOSX
// member carried): its extended attributes but the access list, the Finder information when not
// blank, and the resource fork (not a folder's blank one). `visit(name, nameLength, value, size)`
// is called for each; `total` adds up the value bytes. 1 when fine, 0 when the block is
// malformed or `visit` refused, -1 past the attribute limit.
template <typename Visit>
int macAttributes(const unsigned char* block, std::size_t size, bool folder, std::uint64_t& total, Visit visit)
{
    // Both tests avoid offset + length, so offsets taken from the block cannot wrap around.
    const auto inside = [](std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
        return offset <= limit && length <= limit - offset;
    };
    // 64 MiB for all values together. The caller's starting total counts too, and the sum grows
    // even when the answer is no.
    const auto add = [&total](std::uint64_t length) { return (total += length) <= 67'108'864; };
    // Only one layout is taken: two descriptors of 12 bytes each, id, offset and length, at 26 and
    // 38, the Finder information first. More than 81 bytes also covers every fixed read up to
    // offset 50.
    if (size <= 81 || bigEndian(block, 4) != 0x00051607 || bigEndian(block + 4, 4) != 0x00020000
        || bigEndian(block + 24, 2) != 2 || bigEndian(block + 26, 4) != 9)
        return 0;
    // The attribute table, its names and the Finder information must lie within this front part;
    // attribute values and the fork may lie anywhere in the block.
    const std::size_t searched = std::min<std::size_t>(size, 65'554);
    const std::uint32_t infoOffset = bigEndian(block + 30, 4);
    // The Finder information itself takes 32 bytes; a longer first part carries the attribute
    // table behind it.
    if (bigEndian(block + 34, 4) > 32) {
        if (size < 120 || std::memcmp(block + 84, "ATTR", 4) != 0)
            return 0;
        std::size_t at = 120;
        for (std::uint32_t i = 0, count = bigEndian(block + 118, 2); i < count; ++i) {
            if (!inside(at, 12, searched))
                return 0;
            const std::uint32_t offset = bigEndian(block + at, 4);
            const std::uint32_t length = bigEndian(block + at + 4, 4);
            const std::size_t nameLength = block[at + 10];
            const char* name = reinterpret_cast<const char*>(block + at + 11);
            // The stored length includes the final zero, and that zero must be the first one in
            // the name, so strcmp below stays inside the block. 2 to 128 here means the 1 to 127
            // visible bytes that forEachKeptAttribute allows.
            if (nameLength < 2 || nameLength > 128 || !inside(at + 11, nameLength, searched)
                || std::memchr(name, 0, nameLength) != name + nameLength - 1 || !inside(offset, length, size))
                return 0;
            if (std::strcmp(name, "com.apple.acl.text") != 0) {
                if (!add(length))
                    return -1;
                if (!visit(name, nameLength - 1, block + offset, length))
                    return 0;
            }
            // An item is 11 bytes and its name, rounded up to a multiple of 4: a name length of 7
            // makes 18 bytes, and (7 + 14) & ~3 moves on by 20.
            at += (nameLength + 14) & ~std::size_t(3);
        }
    }
    if (!inside(infoOffset, 32, searched))
        return 0;
    const unsigned char* info = block + infoOffset;
    if (std::any_of(info, info + 32, [](unsigned char c) { return c != 0; })) {
        if (!add(32))
            return -1;
        if (!visit("com.apple.FinderInfo", 20, info, 32))
            return 0;
    }
    const std::uint32_t forkOffset = bigEndian(block + 42, 4);
    const std::uint32_t forkLength = bigEndian(block + 46, 4);
    if (bigEndian(block + 38, 4) == 2 && forkLength > 0) {
        if (!inside(forkOffset, forkLength, size))
            return 0;
        // Ends as fine without calling `visit` or adding to the total, so both passes in unpack
        // leave the fork out alike.
        if (folder && blankFork(block + forkOffset, forkLength))
            return 1;
        if (!add(forkLength))
            return -1;
        if (!visit("com.apple.ResourceFork", 22, block + forkOffset, forkLength))
            return 0;
    }
    return 1;
}

// Whether a member's AppleDouble block keeps it from being read alone: a resource fork only an
// extraction can keep, or a block that cannot be read.
bool needsFullExtraction(struct archive_entry* entry)
{
    // Unlike macAttributes this takes descriptors in any number and order, as it only looks for
    // reasons to refuse.
    std::size_t size = 0;
    const auto* block = static_cast<const unsigned char*>(::archive_entry_mac_metadata(entry, &size));
    if (!block || size == 0)
        return false;
    if (size < 26 || size > 62'914'560 || bigEndian(block, 4) != 0x00051607 || bigEndian(block + 4, 4) != 0x00020000)
        return true;
    const std::uint32_t count = bigEndian(block + 24, 2);
    // Proves that the whole table lies in the block before the loop reads it; 26 + 12 * 2 makes 50
    // bytes for two descriptors.
    if (26 + 12 * std::uint64_t(count) > size)
        return true;
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* at = block + 26 + 12 * i;
        const std::uint64_t offset = bigEndian(at + 4, 4);
        const std::uint64_t length = bigEndian(at + 8, 4);
        // Id 2 is the resource fork; an empty one does not matter.
        if (offset > size || length > size - offset || (bigEndian(at, 4) == 2 && length > 0))
            return true;
    }
    return false;
}

// One byte of flags, then only the times that are set, in the order of the bits. Modification and
// creation time without access time give 5 and two times of 12 bytes, 25 bytes in all.
bool times(struct archive_entry* entry)
{
    const bool m = ::archive_entry_mtime_is_set(entry);
    const bool a = ::archive_entry_atime_is_set(entry);
    const bool b = ::archive_entry_birthtime_is_set(entry);
    return g_output.number((m ? 1 : 0) | (a ? 2 : 0) | (b ? 4 : 0), 1)
        && putTime(m, ::archive_entry_mtime(entry), ::archive_entry_mtime_nsec(entry))
        && putTime(a, ::archive_entry_atime(entry), ::archive_entry_atime_nsec(entry))
        && putTime(b, ::archive_entry_birthtime(entry), ::archive_entry_birthtime_nsec(entry));
}

// Carries the totals so far, not the growth since the last one, so a later snapshot replaces an
// earlier one.
bool snapshot(std::uint64_t entries, std::uint64_t bytes, bool encrypted)
{
    return g_output.number(Formats::snapshotMark, 1) && g_output.number(entries, 8)
        && g_output.number(bytes, 8) && g_output.number(encrypted ? 1 : 0, 1);
}

// Adds up what unpacking would bring without sending names or content.
int WorkerAnswer::survey(int header, struct archive_entry* entry)
{
    if (!g_output.put(Formats::surveyMagic, 4))
        return Status::unreadable;
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    bool encrypted = false;
    int status = Status::success;
    for (;; header = ::archive_read_next_header(m_reader, &entry)) {
        if (header == ARCHIVE_EOF)
            break;
        if (header != ARCHIVE_OK && header != ARCHIVE_WARN) {
            // Leaves the loop instead of returning, so the totals up to the failure are still sent
            // below.
            status = failure();
            break;
        }
        ++entries;
        const std::int64_t size = ::archive_entry_size(entry);
        const bool linked = ::archive_entry_symlink(entry) || ::archive_entry_hardlink(entry);
        // Links bring no content of their own to the sum. It stops at UINT64_MAX instead of
        // wrapping to a small number.
        if (::archive_entry_filetype(entry) == AE_IFREG && !linked && size > 0)
            bytes = bytes > UINT64_MAX - std::uint64_t(size) ? UINT64_MAX : bytes + std::uint64_t(size);
        encrypted = encrypted || ::archive_entry_is_encrypted(entry) > 0;
        if ((entries % 1000 == 0 || size >= 1'048'576) && !snapshot(entries, bytes, encrypted))
            return Status::unreadable;
        const int skipped = ::archive_read_data_skip(m_reader);
        if (skipped != ARCHIVE_OK && skipped != ARCHIVE_WARN) {
            status = failure();
            break;
        }
    }
    if (!snapshot(entries, bytes, encrypted))
        return Status::unreadable;
    if (!g_output.flush())
        return Status::unreadable;
    // A failed survey ends after its last snapshot. The zero byte below follows only a complete
    // one, so the receiver can tell the two apart.
    if (status != Status::success)
        return status;
    return g_output.number(0, 1) && g_output.flush() ? Status::success : Status::unreadable;
}

// Sends content in pieces, each led by its length in 4 bytes, as the unpack record names no size.
// 100,000 bytes go out as 65,536, then 34,464, then a length of 0 that ends them; an empty file is
// that 0 alone.
int WorkerAnswer::contents()
{
    static char block[chunk];
    for (;;) {
        const la_ssize_t got = ::archive_read_data(m_reader, block, chunk);
        if (got < 0)
            return failure();
        if (!g_output.number(std::uint64_t(got), 4) || (got > 0 && !g_output.put(block, std::size_t(got))))
            return Status::unreadable;
        if (got == 0)
            return Status::success;
    }
}

// The target of a symbolic (kind 3) or hard (kind 4) link into `link`; nothing for other kinds.
int unpackLink(int kind, const char* target, const char* hardTarget, char* link, std::size_t& linkLength)
{
    // A symbolic target is passed on as stored, ".." included, and without a final zero:
    // linkLength alone tells its end.
    if (kind == 3) {
        linkLength = ::strnlen(target, Formats::pathLimit + 1);
        if (linkLength > Formats::pathLimit)
            return Status::limit;
        std::memcpy(link, target, linkLength);
    } else if (kind == 4) {
        // A hard link names another member, so it gets the same cleaning as the paths sent before
        // it and can be matched with them. The root (0) and ".." (-1) are refused as targets.
        const int linked = unpackPath(hardTarget, link);
        if (linked == -2)
            return Status::limit;
        if (linked <= 0)
            return Status::unsafe;
        linkLength = std::size_t(linked);
    }
    return Status::success;
}

// Sends each entry as a self-contained record in archive order. Attributes are walked twice, first
// to count and limit them, then to write them, because the count stands before them in the record.
int WorkerAnswer::unpack(int header, struct archive_entry* entry)
{
    static char path[Formats::pathLimit + 1];
    static char link[Formats::pathLimit + 1];
    if (!g_output.put(Formats::unpackMagic, 4))
        return Status::unreadable;
    // Devices, FIFOs and sockets are never made; their number goes last, so the program can say so.
    std::uint64_t specials = 0;
    for (;; header = ::archive_read_next_header(m_reader, &entry)) {
        if (header == ARCHIVE_EOF) {
            // Record kind 5 appears only when something was left out; the final 0 marks a complete
            // answer.
            const bool counted = specials == 0 || (g_output.number(5, 1) && g_output.number(specials, 8));
            return counted && g_output.number(0, 1) && g_output.flush() ? Status::success : Status::unreadable;
        }
        // Stricter than listing and survey: a mere warning about an entry ends the unpacking.
        if (header != ARCHIVE_OK)
            return failure();
        const char* stored = zipText(m_reader, ::archive_entry_pathname(entry));
        if (!stored)
            return Status::unsafe;
        const int length = unpackPath(stored, path);
        if (length == -1)
            return Status::unsafe;
        if (length == -2)
            return Status::limit;
        const char* hardTarget = ::archive_entry_hardlink(entry);
        // Decoded after the path was copied out: both share one buffer.
        const char* target = zipText(m_reader, ::archive_entry_symlink(entry));
        const unsigned type = ::archive_entry_filetype(entry);
        // Links are tested before the file type, since a hard link may also be reported as a
        // regular file. Kind 0 is what is counted but never sent.
        const int kind = hardTarget ? 4 : target ? 3 : type == AE_IFDIR ? 2 : type == AE_IFREG ? 1 : 0;
        // An empty path is the archive's root, which only a folder can be; the root folder is
        // skipped below without a record.
        if (length == 0 && kind != 2)
            return Status::unsafe;
        if (length == 0 || kind == 0) {
            if (kind == 0)
                ++specials;
            const int skipped = skipData();
            if (skipped != Status::success)
                return skipped;
            continue;
        }
        std::size_t linkLength = 0;
        if (const int linked = unpackLink(kind, target, hardTarget, link, linkLength); linked != Status::success)
            return linked;
        // The extended attributes the archive stores with the entry, then those of its AppleDouble
        // block (never on links); the program decides where each may land.
        std::uint64_t count = 0;
        std::uint64_t total = 0;
        const bool attributed = kind == 1 || kind == 2;
        const auto counted = [&](const char*, std::size_t, const void*, std::size_t size) {
            total += size;
            ++count;
            return total <= 67'108'864;
        };
        if (attributed && !forEachKeptAttribute(entry, counted))
            return Status::limit;
        std::size_t metadataSize = 0;
        const auto* metadata = static_cast<const unsigned char*>(::archive_entry_mac_metadata(entry, &metadataSize));
        if (metadataSize > 67'108'864)
            return Status::limit;
        const bool hasMetadata = metadata && metadataSize > 0;
        if (hasMetadata) {
            // Starts from the bytes already counted, so the 64 MiB limit covers both sources of
            // attributes together.
            std::uint64_t macTotal = total;
            std::uint64_t macCount = 0;
            const int parsed = macAttributes(metadata, metadataSize, kind == 2, macTotal,
                                             [&macCount](const char*, std::size_t, const void*, std::size_t) {
                                                 ++macCount;
                                                 return true;
                                             });
            // Tested for links too: their attributes are not sent, but a malformed block still
            // ends the work.
            if (parsed == 0)
                return Status::unreadable;
            if (parsed < 0)
                return Status::limit;
            if (attributed) {
                count += macCount;
                total = macTotal;
            }
        }
        // The record holds the count in 2 bytes, 65,535 at most.
        if (count > 65'535)
            return Status::limit;
        // Record order: kind, path length, path, link length, link, permission bits, times,
        // attribute count. The link length is 0 for files and folders.
        if (!g_output.number(std::uint64_t(kind), 1) || !g_output.number(std::uint64_t(length), 4)
            || !g_output.put(path, std::size_t(length)) || !g_output.number(linkLength, 4)
            || !g_output.put(link, linkLength) || !g_output.number(::archive_entry_perm(entry) & 07777, 2)
            || !times(entry) || !g_output.number(count, 2))
            return Status::unreadable;
        // One byte is enough for a name of at most 127 bytes, and four for a value within the 64
        // MiB limit.
        const auto attribute = [](const char* name, std::size_t nameLength, const void* value, std::size_t size) {
            return g_output.number(nameLength, 1) && g_output.put(name, nameLength) && g_output.number(size, 4)
                && g_output.put(value, size);
        };
        if (attributed && count > 0 && !forEachKeptAttribute(entry, attribute))
            return Status::unreadable;
        // Starts at 0 again; the first pass has accepted a sum at least as large, so the limit
        // cannot strike halfway through a record.
        std::uint64_t written = 0;
        if (attributed && hasMetadata && macAttributes(metadata, metadataSize, kind == 2, written, attribute) != 1)
            return Status::unreadable;
        // Some formats store content with a hard link, so kind 4 gets the pieces too, at least the
        // closing 0. Folders and symbolic links get none.
        const int data = kind == 1 || kind == 4 ? contents() : skipData();
        if (data != Status::success)
            return data;
    }
}

} // namespace

// Sorts the library's failures by the words of its message, in any letter case, and takes a
// missing message as unreadable.
int archiveFailure(const char* message)
{
    if (!message)
        return Status::unreadable;
    // Must come before the password test, which "encrypted" alone would satisfy: asking for a
    // password cannot help with a method that is not supported.
    if (::strcasestr(message, "encrypted") && ::strcasestr(message, "not") && ::strcasestr(message, "supported"))
        return Status::encryption;
    if (::strcasestr(message, "passphrase") || ::strcasestr(message, "password") || ::strcasestr(message, "encrypted"))
        return Status::password;
    return Status::unreadable;
}

// "././a/b/" gives "a/b", while "../a" and "/a" keep their front and are left to the caller to
// judge. The result points into the argument's bytes and holds only as long as they do.
std::string_view cleanedPath(std::string_view path)
{
    while (path.size() >= 2 && path[0] == '.' && path[1] == '/')
        path.remove_prefix(2);
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

int archivePreviewWorker(std::uint64_t cpu, std::uint64_t memory, bool unpacking)
{
    // 0 means no wish. Reading is always capped, so both 0 and 20,000,000 become 15,000,000;
    // unpacking takes any value as given and has no limit for 0.
    if (!unpacking)
        cpu = cpu > 0 && cpu < readingCpuCap ? cpu : readingCpuCap;
    else if (cpu == 0)
        cpu = WorkerSandbox::unlimited;
    const std::uint64_t memoryCap = unpacking ? unpackingMemoryCap : readingMemoryCap;
    memory = memory > 0 && memory < memoryCap ? memory : memoryCap;
    // Zip times are local times. Without TZ the C library looks for the zone file again at every
    // conversion, which the sandbox refuses twice per entry; named once here, it is read once.
    if (!std::getenv("TZ"))
        ::setenv("TZ", ":/etc/localtime", 1);
    ::tzset();
    // Has to come before the first byte of the request or the archive is read, so that all parsing
    // happens under the limits.
    const int started = WorkerSandbox::start(cpu, memory, WorkerSandbox::Kind::read);
    if (started != Status::success)
        return started;

    // Zeroed before each return from here on; a new early return must do the same.
    static char password[Formats::passwordLimit + 1];
    Formats::Request request;
    const int checked = Formats::readRequest(WorkerSandbox::exactRead, unpacking, request, password);
    if (checked != Status::success) {
        ::explicit_bzero(password, sizeof password);
        return checked;
    }
    struct stat status;
    // Seeking, pread and the size that bounds them need a regular file, so a pipe or device is
    // refused.
    if (::syscall(SYS_fstat, archiveDescriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::explicit_bzero(password, sizeof password);
        return Status::unreadable;
    }
    // Static, so the lambda below can use it without a capture and its 64 KiB stay off the stack.
    static Input state;
    // Survey and unpacking have to go through the whole archive, however large it is.
    state.readBudget = unpacking || request.mode == Mode::survey ? INT64_MAX : readBudget;
    state.fileSize = status.st_size;
    // Must be known before the reader opens, because input applies it to blocks as they pass. The
    // bytes looked at here count against the budget.
    state.patchOffset = zipDiskCount(state.fileSize, [](std::int64_t offset, unsigned char* out, std::size_t n) {
        return peek(state, offset, out, n);
    });

    Opened open = opened(state, password, request.passwordLength, true);
    bool reopened = false;
    // A second try without Mac metadata, only for a zip whose first header failed as a format
    // error. When a limit caused the failure, trying again would only meet it again.
    if (open.reader && (open.result == ARCHIVE_OK || open.result == ARCHIVE_WARN) && open.header == ARCHIVE_FATAL
        && !state.cutShort && ::archive_errno(open.reader) == fileFormatError
        && (::archive_format(open.reader) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP) {
        ::archive_read_free(open.reader);
        // The first try has moved the position. The byte count is kept, so both tries share one
        // budget.
        if (::lseek(archiveDescriptor, 0, SEEK_SET) != 0) {
            ::explicit_bzero(password, sizeof password);
            return Status::unreadable;
        }
        open = opened(state, password, request.passwordLength, false);
        reopened = true;
    }
    int result;
    if (!open.reader)
        result = Status::unreadable;
    else if (open.result != ARCHIVE_OK && open.result != ARCHIVE_WARN)
        result = archiveFailure(::archive_error_string(open.reader));
    else if (request.mode == Mode::survey)
        result = WorkerAnswer(open.reader).survey(open.header, open.entry);
    else if (request.mode == Mode::unpack)
        result = WorkerAnswer(open.reader).unpack(open.header, open.entry);
    else
        result = WorkerAnswer(open.reader).listing(request, open.header, open.entry, reopened);
    if (open.reader)
        ::archive_read_free(open.reader);
    ::explicit_bzero(password, sizeof password);
    // What was listed before a failure still reaches the program.
    if (!g_output.flush() && result == Status::success)
        result = Status::unreadable;
    // The library sees a limit as a plain read error, so the status is corrected here. A success
    // stays one, even if a limit was met on the way.
    if (result != Status::success && state.cutShort)
        return Status::limit;
    return result;
}

} // namespace vf
