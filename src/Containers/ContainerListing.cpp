/*
 * Lists a folder inside a container in two ways that end in the same entry type. The shell way
 * runs a script in the container and parses its output, with the first byte choosing between two
 * record formats. The archive way feeds the folder's tar stream to a reader whose begin, data and
 * end events fill a collector, and finish() then resolves the links. Names stay raw bytes until an
 * entry is built, and both shell parsers stop at the first record that does not fit, returning
 * what they have so far.
 */
#include "Containers/ContainerListing.h"

#include "ContainerEngine/ContainerAPI.h"
#include "ContainerEngine/TarReader.h"
#include "Containers/ContainerCopies.h"
#include "Platform/LosslessText.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vf {

// The first line makes a shell without stat fail as one without a shell, so the archive
// listing runs instead of every folder looking empty. One stat command describes every entry
// (a fork per entry costs about half a millisecond): its "./" prefix starts each record, as a
// name never holds "/", and "%N" brings a link's target, whose length is the link's size. The
// folders and links to folders come first, NUL-ended, from a glob that stats them in the shell.
// An argument list too long to run falls back to one stat per entry.
const char ContainerListing::script[] = R"(command -v stat >/dev/null 2>&1 || exit 127
cd -- "$1" || exit 3
for d in ./*/ ./.[!.]*/ ./..?*/; do [ -d "$d" ] && printf '%s\0' "$d"; done
printf '\0'
s='%n %f %s %Y %N'
QUOTING_STYLE=literal stat -c "$s" -- ./* ./.[!.]* ./..?* 2>/dev/null
[ $? -ne 126 ] || for f in ./* ./.[!.]* ./..?*; do QUOTING_STYLE=literal stat -c "$s" -- "$f"; done 2>/dev/null
exit 0)";

namespace {

// Caps the sizes and the folders remembered from an archive, each on its own. Past it the listing
// goes on, but a hard link may show size 0 and a link to a folder may not be recognised as one.
constexpr std::size_t recordedLimit = 500'000;

template<typename T>
std::optional<T> numberIn(QByteArrayView text, int base)
{
    // The whole text has to be the number: "12x", an empty text and a value too large for T all
    // give nullopt. In base 16, "81a4" gives 33188.
    T value {};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc() || stop != end || text.isEmpty())
        return std::nullopt;
    return value;
}

// Runs of spaces make no empty pieces. The pieces are views into `line`, so its bytes must stay
// alive while they are used.
std::vector<QByteArrayView> pieces(QByteArrayView line)
{
    std::vector<QByteArrayView> found;
    qsizetype start = 0;
    while (start <= line.size()) {
        qsizetype space = line.indexOf(' ', start);
        if (space < 0)
            space = line.size();
        if (space > start)
            found.push_back(line.sliced(start, space - start));
        start = space + 1;
    }
    return found;
}

ListedEntry::Kind kindOfMode(std::uint32_t mode)
{
    // The mask keeps the file type bits of a Unix mode: hexadecimal 81a4 is octal 0100644, a file,
    // and 41ed is 040755, a directory. Sockets, pipes and devices fall to `other`.
    switch (mode & 0170000) {
    case 0040000: return ListedEntry::Kind::directory;
    case 0100000: return ListedEntry::Kind::file;
    case 0120000: return ListedEntry::Kind::symlink;
    default: return ListedEntry::Kind::other;
    }
}

QString text(QByteArrayView bytes)
{
    return losslessText(std::string_view(bytes.data(), std::size_t(bytes.size())));
}

ListedEntry listedOf(std::uint32_t raw, std::int64_t size, std::int64_t time, QByteArrayView name,
                     QByteArrayView target, bool toFolder)
{
    const ListedEntry::Kind kind = kindOfMode(raw);
    const bool isLink = kind == ListedEntry::Kind::symlink;
    // A size is kept for files alone, as stat also reports one for folders and links. The mask
    // 07777 keeps the permission bits with setuid, setgid and sticky, so 0100644 becomes 0644.
    return ListedEntry {
        .name = text(name),
        .kind = kind,
        .size = kind == ListedEntry::Kind::file && size >= 1 ? ListedEntry::saneSize(size) : 0,
        .mode = raw & 07777,
        .modified = ContainerTime::date(double(time)),
        .linkTarget = isLink ? text(target) : QString(),
        .targetIsDirectory = isLink && toFolder,
    };
}

std::string_view bytesOf(QByteArrayView view)
{
    return {view.data(), std::size_t(view.size())};
}

// The closing quote stat's "%N" puts after a name it opened with `open`: none in the literal
// style, the apostrophe of busybox, and the older styles' pairs.
std::optional<QByteArrayView> closingQuote(QByteArrayView open)
{
    if (open.isEmpty())
        return QByteArrayView();
    // Both of these close with an apostrophe, as the older style writes `name'.
    if (open == "'" || open == "`")
        return QByteArrayView("'");
    if (open == "\"")
        return QByteArrayView("\"");
    // The UTF-8 bytes of the left and the right single quotation mark.
    if (open == "\xE2\x80\x98")
        return QByteArrayView("\xE2\x80\x99");
    // An unknown opening makes the caller stop, as the end of the name could not be told.
    return std::nullopt;
}

// The last space-separated field of `rest`, taken off it.
std::optional<QByteArrayView> lastField(QByteArrayView& rest)
{
    // Fields are taken from the right because the name at the left may hold spaces itself.
    const qsizetype space = rest.lastIndexOf(' ');
    if (space < 0)
        return std::nullopt;
    const QByteArrayView field = rest.sliced(space + 1);
    rest = rest.first(space);
    return field;
}

// The one-stat output: "./" + name + "/" NUL for each folder or link to one, an empty item, then
// per entry "./" + name, the mode, size and time, and "%N" (the name again, and " -> " and the
// target for a link), ended by a line feed. Only "./" holds a "/" before a link's target.
std::vector<ListedEntry> parseOnePass(QByteArrayView output)
{
    std::vector<ListedEntry> entries;
    // Holds views into `output`, which stays alive for the whole parse.
    std::unordered_set<std::string_view> folders;
    qsizetype position = 0;
    for (;;) {
        const qsizetype end = output.indexOf('\0', position);
        // Without the NUL that ends an item the folder part is cut off, and no entries follow it.
        if (end < 0)
            return entries;
        const QByteArrayView item = output.sliced(position, end - position);
        position = end + 1;
        if (item.isEmpty())
            break;
        // More than three bytes means at least one between "./" and "/": "./src/" is stored as
        // "src".
        if (item.size() > 3 && item.startsWith("./") && item.endsWith('/'))
            folders.insert(bytesOf(item.sliced(2, item.size() - 3)));
    }
    while (position < output.size() && entries.size() < std::size_t(ContainerListing::entryLimit)) {
        if (!output.sliced(position).startsWith("./"))
            break;
        const qsizetype start = position + 2;
        // A name holds no "/", so the next one belongs to the "./" that starts the repeated name
        // in "%N". A result of -1 also fails the test below.
        const qsizetype slash = output.indexOf('/', start);
        if (slash < start + 2 || output[slash - 1] != '.')
            break;
        // For a file named "a b" with apostrophe quoting, this is: a b 81a4 12 1700000000 '.
        // Taking four fields off the right leaves "a b" as the name; in the literal style the
        // first field taken is empty.
        QByteArrayView fields = output.sliced(start, slash - 1 - start);
        const std::optional<QByteArrayView> open = lastField(fields);
        const std::optional<QByteArrayView> timeText = lastField(fields);
        const std::optional<QByteArrayView> sizeText = lastField(fields);
        const std::optional<QByteArrayView> modeText = lastField(fields);
        // Once lastField() finds no space, the later calls find none either, so a present mode
        // means that size and time are present too.
        if (!open || !modeText || fields.isEmpty())
            break;
        const QByteArrayView name = fields;
        const auto raw = numberIn<std::uint32_t>(*modeText, 16);
        const auto size = numberIn<std::int64_t>(*sizeText, 10);
        const auto time = numberIn<std::int64_t>(*timeText, 10);
        if (!raw || !size || !time)
            break;
        const bool isLink = kindOfMode(*raw) == ListedEntry::Kind::symlink;
        QByteArrayView target;
        qsizetype next = 0;
        if (*open == "\n") {
            // stat could not read the link: "%N" came out empty and the next record follows.
            next = slash - 1;
        } else {
            // The name has to come again right after the slash, which confirms that the fields
            // were split at the right place.
            const std::optional<QByteArrayView> close = closingQuote(*open);
            if (!close || !output.sliced(slash + 1).startsWith(name))
                break;
            const qsizetype after = slash + 1 + name.size();
            const QByteArray ending = close->toByteArray() + '\n';
            if (!isLink) {
                if (!output.sliced(after).startsWith(ending))
                    break;
                next = after + ending.size();
            } else {
                // For a link quoted with apostrophes this is "' -> '": the end of the name, the
                // arrow and the start of the target.
                const QByteArray arrow = close->toByteArray() + " -> " + open->toByteArray();
                if (!output.sliced(after).startsWith(arrow))
                    break;
                const qsizetype from = after + arrow.size();
                // Going by the link's size cuts the target correctly even when it holds quotes or
                // line feeds. With size 3 and target "src", the ending must stand three bytes
                // after `from`.
                const qsizetype sized = from + *size;
                // An ending counts when the output stops after it or another record's "./"
                // follows. The bounds are tested before sliced(), which must not be asked for a
                // range outside the output.
                const auto endsAt = [&](qsizetype at) {
                    const qsizetype following = at + ending.size();
                    return at >= from && following <= output.size() && output.sliced(at).startsWith(ending)
                           && (following == output.size() || output.sliced(following).startsWith("./"));
                };
                qsizetype stop = -1;
                if (*size >= 0 && *size <= output.size() - from && endsAt(sized)) {
                    stop = sized;
                } else {
                    // A link whose size is not its target's length (as in /proc).
                    const qsizetype found = output.indexOf(ending + "./", from);
                    // Takes the first ending that another record follows, or else the one at the
                    // very end of the output; -1 means neither fits.
                    stop = found >= 0 ? found : (endsAt(output.size() - ending.size()) ? output.size() - ending.size() : -1);
                }
                if (stop < 0)
                    break;
                target = output.sliced(from, stop - from);
                next = stop + ending.size();
            }
        }
        entries.push_back(listedOf(*raw, *size, *time, name, target, isLink && folders.contains(bytesOf(name))));
        position = next;
    }
    return entries;
}

// The tar name as the engine streams it, without the leading "/" of an archive of the root.
std::string streamName(const std::string& path)
{
    // "/etc" becomes "etc", and a path of nothing but slashes becomes empty.
    const std::size_t start = path.find_first_not_of('/');
    return start == std::string::npos ? std::string() : path.substr(start);
}

// What one archive listing keeps while the stream passes.
class FolderOfArchive {
public:
    void begin(const TarEntry& entry);
    void data(QByteArrayView bytes)
    {
        // Bytes of files that begin() did not choose to keep are dropped here.
        if (m_current)
            m_current->second.append(bytes);
    }
    void end()
    {
        // Contents enter the listing at the end event, so a file whose stream broke off is not
        // offered as complete. A name that comes twice keeps the later bytes.
        if (m_current)
            m_listing.contents.insert_or_assign(m_current->first, std::move(m_current->second));
        m_current.reset();
    }
    ContainerListing::ArchiveListing finish(const std::string& path);

private:
    // Needs m_root to be set, which begin() does with the first entry. An empty root means the
    // archive of "/", where every name is inside.
    std::optional<std::string> relative(const std::string& name) const
    {
        if (m_root->empty())
            return name;
        // The added "/" keeps a sibling out: with root "etc", "etc/hosts" gives "hosts", while
        // "etc2/hosts" gives nothing.
        if (name.starts_with(*m_root + "/"))
            return name.substr(m_root->size() + 1);
        return std::nullopt;
    }

    std::optional<std::string> m_root;
    ContainerListing::ArchiveListing m_listing;
    // Runs in step with m_listing.entries, as finish() pairs the two by index.
    std::vector<std::string> m_targets;   // link targets' bytes, by entry
    // Keyed by the full stream name, because that is how a hard link names its target; m_folders
    // uses paths relative to the root.
    std::unordered_map<std::string, std::int64_t> m_sizes;
    std::unordered_set<std::string> m_folders;
    std::optional<std::pair<std::string, QByteArray>> m_current;
    // Total size of the files chosen for keeping so far, counted when a file begins.
    std::int64_t m_kept = 0;
};

void FolderOfArchive::begin(const TarEntry& entry)
{
    // Drops a file whose end event did not come.
    m_current.reset();
    const std::string name = streamName(entry.path);
    if (!m_root) {
        // A NUL is no prefix of any later name: a file's archive lists nothing.
        m_root = entry.kind == TarEntry::Kind::directory ? name : std::string(1, '\0');
        return;
    }
    // Recorded at any depth and before the return below, since a hard link directly in the folder
    // may point to a file deeper down.
    if (entry.kind == TarEntry::Kind::file && m_sizes.size() < recordedLimit)
        m_sizes.emplace(name, entry.size);
    const std::optional<std::string> within = relative(name);
    if (entry.kind == TarEntry::Kind::directory && m_folders.size() < recordedLimit && within)
        m_folders.insert(*within);
    // Just the direct children are listed: "a" passes, "a/b" does not.
    if (!within || within->find('/') != std::string::npos || !ContainerCopies::isSafeName(*within)
        || m_listing.entries.size() >= std::size_t(ContainerListing::entryLimit))
        return;
    ListedEntry listed {.name = losslessText(*within), .mode = entry.mode, .modified = entry.modified};
    switch (entry.kind) {
    case TarEntry::Kind::file: listed.kind = ListedEntry::Kind::file; listed.size = entry.size; break;
    case TarEntry::Kind::directory: listed.kind = ListedEntry::Kind::directory; break;
    case TarEntry::Kind::symlink: listed.kind = ListedEntry::Kind::symlink; break;
    case TarEntry::Kind::hardlink: {
        listed.kind = ListedEntry::Kind::file;
        // A hard link carries no data of its own in a tar, so its size comes from the file it
        // names, if that came earlier in the stream, and is 0 otherwise.
        const auto found = m_sizes.find(streamName(entry.linkTarget));
        listed.size = found == m_sizes.end() ? 0 : found->second;
        break;
    }
    case TarEntry::Kind::other: listed.kind = ListedEntry::Kind::other; break;
    }
    if (listed.kind == ListedEntry::Kind::symlink)
        listed.linkTarget = losslessText(entry.linkTarget);
    m_listing.entries.push_back(std::move(listed));
    // The raw bytes are kept beside the converted text, as finish() compares paths by their bytes.
    // Other kinds push an empty string to keep the indexes equal.
    m_targets.push_back(entry.kind == TarEntry::Kind::symlink ? entry.linkTarget : std::string());
    // The decision depends on what was already taken: the total size and the number of files held.
    // The order of the stream therefore affects which files are kept.
    if (entry.kind == TarEntry::Kind::file
        && CopyWriter::fetchesEagerly(entry.size, entry.mode, m_kept, std::int64_t(m_listing.contents.size()))) {
        m_kept += entry.size;
        m_current.emplace(*within, QByteArray());
    }
}

// Links are resolved after the whole stream has passed, because a link may come before the folder
// it points to.
ContainerListing::ArchiveListing FolderOfArchive::finish(const std::string& path)
{
    const std::vector<std::string> base = ContainerCopies::normalized(path);
    for (std::size_t i = 0; i < m_listing.entries.size(); ++i) {
        ListedEntry& entry = m_listing.entries[i];
        if (entry.kind != ListedEntry::Kind::symlink)
            continue;
        const std::vector<std::string> target = ContainerCopies::normalized(m_targets[i], base);
        // A target outside the listed folder, or the folder itself, can't be looked up in
        // m_folders and is left alone.
        if (target.size() <= base.size() || !std::equal(base.begin(), base.end(), target.begin()))
            continue;
        std::string inside;
        // Joins the parts beyond the base: with base srv, app and target srv, app, lib, x this
        // gives "lib/x", the form in which m_folders stores its names.
        for (std::size_t part = base.size(); part < target.size(); ++part)
            inside += (inside.empty() ? "" : "/") + target[part];
        entry.targetIsDirectory = m_folders.contains(inside);
    }
    return std::move(m_listing);
}

} // namespace

std::vector<ListedEntry> ContainerListing::viaShell(const ContainerEngine& engine, const QString& id,
                                                   const std::string& path)
{
    // "sh" becomes $0 and the path becomes $1. As the path is an argument and not part of the
    // script text, spaces and quotes in it need no escaping.
    const ContainerAPI::ExecResult result = ContainerAPI::exec(engine, id, {"/bin/sh", "-c", script, "sh", path});
    if (!result.exitCode)
        throw ContainerAPIError::status(-1, QString());
    // A shell reports 126 for a command it can't run and 127 for one it can't find. The script
    // also exits with 127 when stat is missing, so both cases end as noShell and leave the archive
    // to be tried.
    if (*result.exitCode == 126 || *result.exitCode == 127)
        throw ContainerAPIError(ContainerAPIError::Code::noShell);
    // Includes the script's own 3, for a folder that cd could not enter.
    if (*result.exitCode != 0)
        throw ContainerAPIError::status(*result.exitCode, QString());
    return parseShell(result.output);
}

std::vector<ListedEntry> ContainerListing::parseShell(QByteArrayView output)
{
    // The one-stat output begins with a folder's "./" or the empty item after the folders; the
    // per-entry records begin with a hexadecimal mode.
    if (!output.isEmpty() && (output[0] == '.' || output[0] == '\0'))
        return parseOnePass(output);
    // Here a record is a header line, the name and the link target, the last two ended by NUL:
    // "81a4 12 1700000000", a line feed, "notes", NUL, NUL for a plain file.
    std::vector<ListedEntry> entries;
    qsizetype position = 0;
    while (position < output.size() && entries.size() < std::size_t(entryLimit)) {
        const qsizetype lineEnd = output.indexOf('\n', position);
        if (lineEnd < 0)
            break;
        const std::vector<QByteArrayView> header = pieces(output.sliced(position, lineEnd - position));
        if (header.size() < 3 || header.size() > 4)
            break;
        const auto raw = numberIn<std::uint32_t>(header[0], 16);
        const auto size = numberIn<std::int64_t>(header[1], 10);
        const auto time = numberIn<std::int64_t>(header[2], 10);
        if (!raw || !size || !time)
            break;
        // The optional fourth field is "1" for a link that leads to a folder.
        const bool toFolder = header.size() == 4 && header[3] == "1";
        // Ending at a NUL lets a name contain line feeds. A record that lacks one of its NULs was
        // cut off and is left out.
        const qsizetype nameEnd = output.indexOf('\0', lineEnd + 1);
        if (nameEnd < 0)
            break;
        const qsizetype targetEnd = output.indexOf('\0', nameEnd + 1);
        if (targetEnd < 0)
            break;
        entries.push_back(listedOf(*raw, *size, *time, output.sliced(lineEnd + 1, nameEnd - lineEnd - 1),
                                   output.sliced(nameEnd + 1, targetEnd - nameEnd - 1), toFolder));
        position = targetEnd + 1;
    }
    return entries;
}

ContainerListing::ArchiveListing ContainerListing::viaArchive(const ContainerEngine& engine, const QString& id,
                                                             const std::string& path)
{
    TarReader reader;
    FolderOfArchive lister;
    const TarReader::Handler handler = [&lister](const TarReader::Event& event) {
        switch (event.kind) {
        case TarReader::Event::Kind::begin: lister.begin(event.entry); break;
        case TarReader::Event::Kind::data: lister.data(event.data); break;
        case TarReader::Event::Kind::end: lister.end(); break;
        }
    };
    // Pieces may end in the middle of a tar entry, as the reader carries its state from one feed()
    // to the next. The callback returns false once the reader is finished.
    ContainerAPI::archive(engine, id, path, ContainerAPI::archiveIdle, archiveBudget, {}, [&](QByteArrayView piece) {
        reader.feed(piece, handler);
        return !reader.isFinished();
    });
    // Reached when archive() returns normally; if it throws, no partial listing gets out.
    return lister.finish(path);
}

} // namespace vf
