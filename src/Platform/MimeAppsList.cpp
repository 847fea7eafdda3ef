/*
 * Edits the default-application lines of a mimeapps.list as raw bytes and puts the result in place
 * by a rename. The text functions touch no file: they cut the text into lines, change those of one
 * type inside the group and join the rest back as it was. setDefault, putFirst and remove each
 * wrap one of them in a lambda for rewrite, which reads the list, applies the change and writes
 * only when the text differs. Errors up to the rename leave as PosixError.
 */
#include "Platform/MimeAppsList.h"

#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"
#include "Platform/SmallFile.h"
#include "Platform/WriteAll.h"

#include <QList>

#include <optional>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::MimeAppsList {

namespace {

constexpr std::int64_t kLargestList = 1024 * 1024;
constexpr char kGroup[] = "[Default Applications]";

// The lines with their own endings, so that joining them gives the text back.
std::vector<QByteArray> lines(const QByteArray& text)
{
    std::vector<QByteArray> out;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype end = text.indexOf('\n', start);
        // "a\nb" gives "a\n" and "b": a last line without a newline is kept as it is, and a final
        // newline adds no empty line after it.
        const qsizetype next = end < 0 ? text.size() : end + 1;
        out.push_back(text.mid(start, next - start));
        start = next;
    }
    return out;
}

bool isGroupHeader(const QByteArray& line)
{
    return line.trimmed().startsWith('[');
}

bool isKey(const QByteArray& line, const QByteArray& key)
{
    const QByteArray trimmed = line.trimmed();
    const qsizetype equals = trimmed.indexOf('=');
    // Position 0 (no key) and -1 (no '=') are both refused. The whole key must match: "text/plain
    // = a" is a line of text/plain, "text/plain2=a" is not.
    return equals > 0 && !trimmed.startsWith('#') && trimmed.left(equals).trimmed() == key;
}

[[noreturn]] void fail(int code)
{
    throw PosixError(code ? code : EIO);
}

void makeFolders(const std::string& folder)
{
    // Starting at 1 skips the leading slash. "/home/u/.config" makes "/home", "/home/u" and
    // "/home/u/.config" in turn, and a part that exists already counts as made.
    std::size_t at = 1;
    while (at <= folder.size()) {
        const std::size_t slash = folder.find('/', at);
        const std::string part = folder.substr(0, slash == std::string::npos ? folder.size() : slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            fail(errno);
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
}

// The file a write lands in: a link's target, so that a list kept elsewhere (dotfiles) stays linked.
std::string target(const std::string& listPath)
{
    struct stat status {};
    // A list that does not exist yet fails lstat and keeps its own path, so rewrite can create it
    // there.
    if (::lstat(listPath.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return listPath;
    char resolved[PATH_MAX];
    if (::realpath(listPath.c_str(), resolved))
        return resolved;
    // A dangling link: its target is made.
    char link[PATH_MAX];
    const ssize_t size = ::readlink(listPath.c_str(), link, sizeof link - 1);
    if (size <= 0)
        fail(errno);
    std::string pointed(link, std::size_t(size));
    // A relative link counts from the link's own folder: "../dots/m.list" in "/h/.config/" becomes
    // "/h/.config/../dots/m.list".
    if (pointed.front() != '/')
        pointed = listPath.substr(0, listPath.rfind('/') + 1) + pointed;
    return pointed;
}

} // namespace

std::string path(const MimeApplications::Environment& environment)
{
    return (environment.configHome + QStringLiteral("/mimeapps.list")).toStdString();
}

QByteArray withDefault(const QByteArray& text, const QString& type, const QString& id)
{
    const QByteArray key = type.toUtf8();
    const QByteArray entry = key + '=' + id.toUtf8();
    std::vector<QByteArray> all = lines(text);
    std::optional<std::size_t> groupLast;   // the group's last line that is not blank
    bool inGroup = false;
    bool replaced = false;
    std::vector<QByteArray> out;
    for (const QByteArray& line : all) {
        if (isGroupHeader(line)) {
            inGroup = line.trimmed() == kGroup;
            out.push_back(line);
            // The header stands in until an entry follows, so a group without entries gets its new
            // line right below the header.
            if (inGroup && !groupLast)
                groupLast = out.size() - 1;
            continue;
        }
        if (inGroup && isKey(line, key)) {
            if (replaced)
                continue;
            replaced = true;
            // The old line's ending is kept, so a last line without a newline stays without one.
            out.push_back(entry + (line.endsWith('\n') ? "\n" : ""));
            groupLast = out.size() - 1;
            continue;
        }
        out.push_back(line);
        if (inGroup && !line.trimmed().isEmpty())
            groupLast = out.size() - 1;
    }
    if (!replaced) {
        if (groupLast) {
            // With "[Default Applications]", "a=x", a blank line and "[Other]", groupLast is 1 and
            // the entry goes in at 2, above the blank line. The newline is added first, or the
            // entry would run on from an unfinished line. `before` is not used after the insert,
            // which may move the elements.
            QByteArray& before = out[*groupLast];
            if (!before.endsWith('\n'))
                before += '\n';
            out.insert(out.begin() + std::ptrdiff_t(*groupLast + 1), entry + '\n');
        } else {
            if (!out.empty() && !out.back().endsWith('\n'))
                out.back() += '\n';
            // A blank line parts the new group from what precedes it; an empty text gets just the
            // header and the entry.
            if (!out.empty() && !out.back().trimmed().isEmpty())
                out.push_back("\n");
            out.push_back(QByteArray(kGroup) + '\n');
            out.push_back(entry + '\n');
        }
    }
    QByteArray joined;
    for (const QByteArray& line : out)
        joined += line;
    return joined;
}

namespace {

// The ids of a "type=a;b;" line.
QList<QByteArray> idsOf(const QByteArray& line)
{
    QList<QByteArray> ids;
    // The closing semicolon of "a;b;" yields an empty last piece, which is dropped here.
    for (const QByteArray& id : line.mid(line.indexOf('=') + 1).trimmed().split(';'))
        if (!id.trimmed().isEmpty())
            ids.push_back(id.trimmed());
    return ids;
}

// `text` with the type's first line in the group given the ids `change` makes of its ids (none:
// the line goes); every other line as it was.
QByteArray withIDs(const QByteArray& text, const QString& type,
                   const std::function<QList<QByteArray>(QList<QByteArray>)>& change)
{
    const QByteArray key = type.toUtf8();
    bool inGroup = false;
    QByteArray joined;
    for (const QByteArray& line : lines(text)) {
        if (isGroupHeader(line))
            inGroup = line.trimmed() == kGroup;
        else if (inGroup && isKey(line, key)) {
            inGroup = false;  // the first line counts; later ones are left alone
            const QList<QByteArray> ids = change(idsOf(line));
            // One id is written bare, as "type=a"; several end in a semicolon, as "type=a;b;".
            if (!ids.isEmpty())
                joined += key + '=' + ids.join(';') + (ids.size() > 1 ? ";" : "") + (line.endsWith('\n') ? "\n" : "");
            continue;
        }
        joined += line;
    }
    return joined;
}

} // namespace

QByteArray withFirst(const QByteArray& text, const QString& type, const QString& id)
{
    const QByteArray ours = id.toUtf8();
    bool hadLine = false;
    const QByteArray changed = withIDs(text, type, [&](QList<QByteArray> ids) {
        hadLine = true;
        // Removing before prepending keeps the id from standing twice: "theirs;ours;" becomes
        // "ours;theirs;".
        ids.removeAll(ours);
        ids.prepend(ours);
        return ids;
    });
    // The lambda runs only when the group has a line for the type. Without one there is nothing to
    // reorder, and withDefault adds the line, and the group if need be.
    return hadLine ? changed : withDefault(text, type, id);
}

QByteArray without(const QByteArray& text, const QString& type, const QString& id)
{
    const QByteArray ours = id.toUtf8();
    return withIDs(text, type, [&](QList<QByteArray> ids) {
        ids.removeAll(ours);
        return ids;
    });
}

void setDefault(const QString& type, const QString& id, const MimeApplications::Environment& environment)
{
    rewrite(environment, [&](const QByteArray& text) { return withDefault(text, type, id); });
}

void putFirst(const QString& type, const QString& id, const MimeApplications::Environment& environment)
{
    rewrite(environment, [&](const QByteArray& text) { return withFirst(text, type, id); });
}

void remove(const QString& type, const QString& id, const MimeApplications::Environment& environment)
{
    rewrite(environment, [&](const QByteArray& text) { return without(text, type, id); });
}

void rewrite(const MimeApplications::Environment& environment, const std::function<QByteArray(const QByteArray&)>& change)
{
    // The link is resolved first because a rename onto the link itself would replace the link with
    // a plain file.
    const std::string file = target(path(environment));
    const std::string folder = file.substr(0, file.rfind('/'));
    QByteArray text;
    mode_t mode = 0644;
    if (auto read = SmallFile::read(file, kLargestList, SmallFile::Links::follow)) {
        text = std::move(*read);
        struct stat status {};
        if (::stat(file.c_str(), &status) == 0)
            mode = status.st_mode & 07777;
    } else if (read.error().reason != SmallFile::Failure::Reason::missing) {
        // Only a missing list counts as empty text. Any other failed read stops here, since going
        // on would replace the user's entries with a list holding just the new one.
        fail(read.error().reason == SmallFile::Failure::Reason::error ? read.error().error : EINVAL);
    } else {
        makeFolders(folder);
    }
    const QByteArray changed = change(text);
    if (changed == text)
        return;
    // Lying in the same folder keeps the rename within one file system. mkostemp writes the real
    // name over the X's, and the later steps use that name.
    std::string temporary = file + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd)
        fail(errno);
    // The error number comes in as an argument, read before unlink can change errno.
    const auto abandon = [&](int code) {
        ::unlink(temporary.c_str());
        fail(code);
    };
    // mkostemp creates the file with mode 0600, so the old list's mode, or 0644 for a new one, is
    // set explicitly.
    if (::fchmod(fd.get(), mode) != 0)
        abandon(errno);
    if (const auto written = writeAll(fd.get(), std::string_view(changed.constData(), std::size_t(changed.size())));
        !written)
        abandon(written.error());
    // The data must reach the disk before the name does, or a crash could leave the list empty or
    // cut short.
    if (::fsync(fd.get()) != 0)
        abandon(errno);
    // Replacing the list is the point: the desktop's readers see the old text or the new one.
    if (::rename(temporary.c_str(), file.c_str()) != 0)
        abandon(errno);
    // Syncing the folder makes the rename itself last through a crash. A failure is not reported,
    // as the new list is already in place.
    FileDescriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent)
        ::fsync(parent.get());
}

} // namespace vf::MimeAppsList
