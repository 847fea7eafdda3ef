#include "Containers/ContainerListing.h"

#include "ContainerEngine/ContainerAPI.h"
#include "ContainerEngine/TarReader.h"
#include "Containers/ContainerCopies.h"
#include "Platform/LosslessText.h"

#include <charconv>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace vf {

// The first line makes a shell without stat fail as one without a shell, so the archive
// listing runs instead of every folder looking empty.
const char ContainerListing::script[] = R"(command -v stat >/dev/null 2>&1 || exit 127
cd -- "$1" || exit 3
for f in * .[!.]* ..?*; do
  [ -e "$f" ] || [ -L "$f" ] || continue
  m=$(stat -c '%f %s %Y' -- "$f") || continue
  t=
  d=0
  if [ -L "$f" ]; then t=$(readlink -- "$f"); [ -d "$f" ] && d=1; fi
  printf '%s %s\n%s\0%s\0' "$m" "$d" "$f" "$t"
done)";

namespace {

constexpr std::size_t recordedLimit = 500'000;

template<typename T>
std::optional<T> numberIn(QByteArrayView text, int base)
{
    T value {};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc() || stop != end || text.isEmpty())
        return std::nullopt;
    return value;
}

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

// The tar name as the engine streams it, without the leading "/" of an archive of the root.
std::string streamName(const std::string& path)
{
    const std::size_t start = path.find_first_not_of('/');
    return start == std::string::npos ? std::string() : path.substr(start);
}

// What one archive listing keeps while the stream passes.
class FolderOfArchive {
public:
    void begin(const TarEntry& entry);
    void data(QByteArrayView bytes)
    {
        if (m_current)
            m_current->second.append(bytes);
    }
    void end()
    {
        if (m_current)
            m_listing.contents.insert_or_assign(m_current->first, std::move(m_current->second));
        m_current.reset();
    }
    ContainerListing::ArchiveListing finish(const std::string& path);

private:
    std::optional<std::string> relative(const std::string& name) const
    {
        if (m_root->empty())
            return name;
        if (name.starts_with(*m_root + "/"))
            return name.substr(m_root->size() + 1);
        return std::nullopt;
    }

    std::optional<std::string> m_root;
    ContainerListing::ArchiveListing m_listing;
    std::vector<std::string> m_targets;   // link targets' bytes, by entry
    std::unordered_map<std::string, std::int64_t> m_sizes;
    std::unordered_set<std::string> m_folders;
    std::optional<std::pair<std::string, QByteArray>> m_current;
    std::int64_t m_kept = 0;
};

void FolderOfArchive::begin(const TarEntry& entry)
{
    m_current.reset();
    const std::string name = streamName(entry.path);
    if (!m_root) {
        // A NUL is no prefix of any later name: a file's archive lists nothing.
        m_root = entry.kind == TarEntry::Kind::directory ? name : std::string(1, '\0');
        return;
    }
    if (entry.kind == TarEntry::Kind::file && m_sizes.size() < recordedLimit)
        m_sizes.emplace(name, entry.size);
    const std::optional<std::string> within = relative(name);
    if (entry.kind == TarEntry::Kind::directory && m_folders.size() < recordedLimit && within)
        m_folders.insert(*within);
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
        const auto found = m_sizes.find(streamName(entry.linkTarget));
        listed.size = found == m_sizes.end() ? 0 : found->second;
        break;
    }
    case TarEntry::Kind::other: listed.kind = ListedEntry::Kind::other; break;
    }
    if (listed.kind == ListedEntry::Kind::symlink)
        listed.linkTarget = losslessText(entry.linkTarget);
    m_listing.entries.push_back(std::move(listed));
    m_targets.push_back(entry.kind == TarEntry::Kind::symlink ? entry.linkTarget : std::string());
    if (entry.kind == TarEntry::Kind::file
        && CopyWriter::fetchesEagerly(entry.size, entry.mode, m_kept, std::int64_t(m_listing.contents.size()))) {
        m_kept += entry.size;
        m_current.emplace(*within, QByteArray());
    }
}

ContainerListing::ArchiveListing FolderOfArchive::finish(const std::string& path)
{
    const std::vector<std::string> base = ContainerCopies::normalized(path);
    for (std::size_t i = 0; i < m_listing.entries.size(); ++i) {
        ListedEntry& entry = m_listing.entries[i];
        if (entry.kind != ListedEntry::Kind::symlink)
            continue;
        const std::vector<std::string> target = ContainerCopies::normalized(m_targets[i], base);
        if (target.size() <= base.size() || !std::equal(base.begin(), base.end(), target.begin()))
            continue;
        std::string inside;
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
    const ContainerAPI::ExecResult result = ContainerAPI::exec(engine, id, {"/bin/sh", "-c", script, "sh", path});
    if (!result.exitCode)
        throw ContainerAPIError::status(-1, QString());
    if (*result.exitCode == 126 || *result.exitCode == 127)
        throw ContainerAPIError(ContainerAPIError::Code::noShell);
    if (*result.exitCode != 0)
        throw ContainerAPIError::status(*result.exitCode, QString());
    return parseShell(result.output);
}

std::vector<ListedEntry> ContainerListing::parseShell(QByteArrayView output)
{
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
        const bool toFolder = header.size() == 4 && header[3] == "1";
        const qsizetype nameEnd = output.indexOf('\0', lineEnd + 1);
        if (nameEnd < 0)
            break;
        const qsizetype targetEnd = output.indexOf('\0', nameEnd + 1);
        if (targetEnd < 0)
            break;
        const ListedEntry::Kind kind = kindOfMode(*raw);
        const bool isLink = kind == ListedEntry::Kind::symlink;
        entries.push_back(ListedEntry {
            .name = text(output.sliced(lineEnd + 1, nameEnd - lineEnd - 1)),
            .kind = kind,
            .size = kind == ListedEntry::Kind::file && *size >= 1 ? ListedEntry::saneSize(*size) : 0,
            .mode = *raw & 07777,
            .modified = ContainerTime::date(double(*time)),
            .linkTarget = isLink ? text(output.sliced(nameEnd + 1, targetEnd - nameEnd - 1)) : QString(),
            .targetIsDirectory = isLink && toFolder,
        });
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
    ContainerAPI::archive(engine, id, path, ContainerAPI::archiveIdle, archiveBudget, {}, [&](QByteArrayView piece) {
        reader.feed(piece, handler);
        return !reader.isFinished();
    });
    return lister.finish(path);
}

} // namespace vf
