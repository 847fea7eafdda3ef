/*
 * Turns a plan's moves into a text record and, after a run that was cut off, works out from such a
 * record how far the plan got. Each item is stored with its old path, its new path and a history
 * key that identifies the file itself, and recovery depends on that key: it is looked for at the
 * new path, then at the old one, then among the parking names in the old folder. Recovery deletes
 * a record only after its items have been handled. The results then go separately to the history
 * and into a message for the window.
 */
#include "Plans/PlanInFlight.h"

#include "Files/FileIdentity.h"
#include "History/OperationLog.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"
#include "Platform/MoveItem.h"
#include "Platform/Plural.h"
#include "Platform/ProgramFolder.h"
#include "Platform/SmallFile.h"
#include "Transfers/InFlightRecord.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcPlanRecovery, "vellfiles.plan.recovery")

constexpr std::string_view kHeading = "VellFiles plan record 1";
// A plan of a few hundred thousand items; a bigger file is no record of ours.
constexpr std::int64_t kRecordLimit = 256LL << 20;
// Limit for each plan, not for the whole report; the items beyond it are only counted.
constexpr std::size_t kShownAside = 5;

QString tr(const char* text)
{
    return QCoreApplication::translate("PlanRecovery", text);
}

// Percent-encoding turns spaces, line breaks and percent signs into escapes, so an encoded value
// can never contain the separators of the record. A path "/a b" is written "/a%20b" and stays one
// field.
std::string encodedBytes(std::string_view bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size())).toPercentEncoding().toStdString();
}

std::string decodedBytes(std::string_view text)
{
    return QByteArray::fromPercentEncoding(QByteArray(text.data(), qsizetype(text.size()))).toStdString();
}

// Splits at every single space and keeps empty fields, which matters for items without a key:
// "item /a /b " gives four fields, the last one empty. An empty line gives one empty field, so
// callers may read the first field unchecked.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at <= line.size();) {
        const std::size_t space = std::min(line.find(' ', at), line.size());
        out.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    return out;
}

// A parking name beside an item: ".vellfiles-" eight hexadecimal digits "-" and the item's name.
bool isParkingName(std::string_view name)
{
    // The prefix has 11 characters, so the digits stand at 11 to 18 and the second dash at 19. A
    // name must be longer than 20 characters, which leaves at least one for the item's own name.
    // Capital hexadecimal digits do not match.
    constexpr std::string_view prefix = ".vellfiles-";
    if (name.size() <= prefix.size() + 9 || !name.starts_with(prefix) || name[prefix.size() + 8] != '-')
        return false;
    return std::all_of(name.begin() + prefix.size(), name.begin() + prefix.size() + 8,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Uses lstat, so a symbolic link counts as there even when its target is missing. Any error counts
// as not there.
bool isThere(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The parked items of a folder by their history keys.
std::map<std::string, std::string> parkedIn(const std::string& folder, FileIdentity::Volumes& volumes)
{
    // A folder that cannot be opened or listed gives an empty map, the same as one without parked
    // items. Entries whose identity or key cannot be read are left out, and when two entries share
    // a key the first one stays.
    std::map<std::string, std::string> parked;
    const FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened)
        return parked;
    const auto names = DirectoryEntryName::names(opened.get());
    if (!names)
        return parked;
    for (const std::string& name : *names) {
        if (!isParkingName(name))
            continue;
        const std::string path = folder + "/" + name;
        const std::optional<FileIdentity> identity = FileIdentity::read(path);
        if (const auto key = identity ? identity->historyKeyAt(path, volumes) : std::nullopt)
            parked.emplace(*key, path);
    }
    return parked;
}

void recoverOne(const PlanInFlightRecord& record, PlanRecovery::Recovered& out)
{
    FileIdentity::Volumes volumes;
    // Each folder is listed at most once per record, when the first item that needs it comes up.
    std::map<std::string, std::map<std::string, std::string>> parkedByFolder;
    for (const PlanInFlightRecord::Item& item : record.items) {
        // Without a key there is no way to tell whether a file at either path is the item, so
        // nothing is touched.
        if (item.key.empty())
            continue;
        // The new path is tried first: a match there means the move had happened. Comparing keys
        // rather than mere existence matters in a chain such as a to b, b to c, where a file at b
        // may be either item.
        if (FileIdentity::matchesHistory(item.key, item.to.path())) {
            out.done.emplace_back(item.from, item.to);
            out.keys[item.to.path()] = item.key;
            continue;
        }
        // Still under its old name: the move never happened, so there is nothing to restore or to
        // tell.
        if (FileIdentity::matchesHistory(item.key, item.from.path()))
            continue;
        const std::string folder = item.from.deletingLastPathComponent().path();
        auto known = parkedByFolder.find(folder);
        if (known == parkedByFolder.end())
            known = parkedByFolder.emplace(folder, parkedIn(folder, volumes)).first;
        const auto parked = known->second.find(item.key);
        if (parked == known->second.end())
            continue;   // moved on by someone else since: left where it is
        const std::string path = parked->second;
        // Taken out of the map because the rename below makes this path stale; a second item with
        // the same key must not find it. The path is copied before that, since erasing destroys
        // the string.
        known->second.erase(parked);
        // Its new name when that is free (the plan meant it to have it), else its old one.
        if (Platform::renameExclusive(path, item.to.path()) == 0) {
            // Finishing the rename completes the move, so the item is listed both as done and as
            // put back. One that returns to its old name is only put back, as there is no change
            // to undo.
            out.done.emplace_back(item.from, item.to);
            out.keys[item.to.path()] = item.key;
            out.putBack.push_back(item.to);
        } else if (Platform::renameExclusive(path, item.from.path()) == 0) {
            out.putBack.push_back(item.from);
        } else {
            // Both names are taken. A failure here is logged and the loop goes on, so one item
            // cannot stop the recovery of the others.
            try {
                out.aside.emplace_back(item.from, FileOps::unpark(URL::fileURL(path), item.from));
            } catch (const std::exception& error) {
                qCWarning(lcPlanRecovery, "A parked item could not be given a name: %s (%s)", path.c_str(), error.what());
            }
        }
    }
}

bool anyFolderThere(const PlanInFlightRecord& record)
{
    // One existing parent folder, old or new, is enough for the record to be worked on.
    return std::any_of(record.items.begin(), record.items.end(), [](const PlanInFlightRecord::Item& item) {
        return isThere(item.from.deletingLastPathComponent().path()) || isThere(item.to.deletingLastPathComponent().path());
    });
}

} // namespace

// The folder mark comes from the old URL alone, and decoding gives it to both URLs.
std::string PlanInFlightRecord::encoded() const
{
    std::string text(kHeading);
    text += "\naction " + encodedBytes(action.toStdString()) + "\n";
    for (const Item& item : items)
        text += "item " + encodedBytes(item.from.path()) + " " + encodedBytes(item.to.path()) + " "
              + encodedBytes(item.key) + (item.from.hasDirectoryPath() ? " folder\n" : "\n");
    return text;
}

std::optional<PlanInFlightRecord> PlanInFlightRecord::decoded(std::string_view text)
{
    // The heading must be a whole line: a longer number after it, such as "12" in place of "1", is
    // refused. A text of the heading alone decodes to an empty record.
    if (!text.starts_with(kHeading) || (text.size() > kHeading.size() && text[kHeading.size()] != '\n'))
        return std::nullopt;
    PlanInFlightRecord record;
    for (std::size_t at = kHeading.size() + 1; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::vector<std::string_view> parts = fields(text.substr(at, end - at));
        at = end + 1;
        if (parts[0] == "action" && parts.size() == 2) {
            record.action = QString::fromStdString(decodedBytes(parts[1]));
        } else if (parts[0] == "item" && parts.size() >= 4) {
            const std::string from = decodedBytes(parts[1]);
            const std::string to = decodedBytes(parts[2]);
            // A relative path makes the whole record invalid instead of dropping one item, because
            // recovery renames files by these paths.
            if (!from.starts_with('/') || !to.starts_with('/'))
                return std::nullopt;
            const bool folder = parts.size() > 4 && parts[4] == "folder";
            record.items.push_back({URL::fileURL(from, folder), URL::fileURL(to, folder), decodedBytes(parts[3])});
        }
        // Keys of a later version are passed over.
    }
    return record;
}

std::string PlanInFlightRecord::folderPath()
{
    return ProgramFolder::root(ProgramFolder::Store::data) + "/plans";
}

PlanInFlightRecord PlanInFlightRecord::of(const QString& action, const std::vector<FileOps::Move>& moves)
{
    PlanInFlightRecord record;
    record.action = action;
    record.items.reserve(moves.size());
    // Must run before the moves, while the items are still at their old paths. An item whose
    // identity or key cannot be read gets an empty key and is later skipped by recovery.
    FileIdentity::Volumes volumes;
    for (const auto& [from, to] : moves) {
        const std::string path = from.path();
        const std::optional<FileIdentity> identity = FileIdentity::read(path);
        const auto key = identity ? identity->historyKeyAt(path, volumes) : std::nullopt;
        record.items.push_back({from, to, key.value_or(std::string())});
    }
    return record;
}

namespace PlanRecovery {

std::vector<Recovered> recover()
{
    std::vector<Recovered> out;
    const std::string folderPath = PlanInFlightRecord::folderPath();
    const FileDescriptor folder = ProgramFolder::open(folderPath, false);
    if (!folder)
        return out;
    auto names = DirectoryEntryName::names(folder.get());
    if (!names)
        return out;
    // Sorted so that records are handled, and later reported, in the order of their names and not
    // in that of the directory.
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
        const auto opened = SmallFile::openAt(folder.get(), name, std::numeric_limits<std::int64_t>::max() - 1,
                                              SmallFile::Links::refuse);
        if (!opened || !InFlightFile::takeable(folder.get(), name, opened->fd.get()))
            continue;
        // A record never named was cut off before its plan moved anything.
        if (name.starts_with('.')) {
            ::unlinkat(folder.get(), name.c_str(), 0);
            continue;
        }
        const auto text = SmallFile::readOpened(opened->fd.get(), kRecordLimit);
        const auto record = text ? PlanInFlightRecord::decoded(std::string_view(text->constData(), text->size()))
                                 : std::nullopt;
        if (!record) {
            qCWarning(lcPlanRecovery, "A plan record that could not be read was removed: %s/%s", folderPath.c_str(),
                      name.c_str());
        } else if (!anyFolderThere(*record)) {
            continue;   // its disk may come back
        } else {
            // The record is unlinked only after this work. If recovery is itself cut off, the next
            // run reads the record again and finds items already given their new name as done.
            Recovered recovered;
            recovered.action = record->action;
            recoverOne(*record, recovered);
            // A plan that had moved nothing leaves no result, but its record is still removed.
            if (!recovered.done.empty() || !recovered.putBack.empty() || !recovered.aside.empty())
                out.push_back(std::move(recovered));
        }
        ::unlinkat(folder.get(), name.c_str(), 0);
    }
    return out;
}

// The keys go along with the moves, filed under the path where each item is now.
void record(const std::vector<Recovered>& recovered, OperationLog& history)
{
    for (const Recovered& plan : recovered)
        history.recordPlan(plan.action, plan.done, {}, {}, plan.keys);
}

std::optional<Report> report(const std::vector<Recovered>& recovered)
{
    if (recovered.empty())
        return std::nullopt;
    QStringList lines;
    // Both values go into one arg call, which fills the places in a single pass, so a "%2" inside
    // an action's name is not taken for a place.
    for (const Recovered& plan : recovered) {
        const QString action = OperationLog::displayName(plan.action);
        if (!plan.done.empty())
            lines << tr("“%1”: %2 done; the History window can undo them.")
                         .arg(action, plural(qsizetype(plan.done.size()), tr("1 change"), tr("%1 changes").arg(plan.done.size())));
        if (!plan.putBack.empty())
            lines << tr("“%1”: %2 set aside while renamed got a name of theirs back.")
                         .arg(action, plural(qsizetype(plan.putBack.size()), tr("1 item"), tr("%1 items").arg(plan.putBack.size())));
        for (std::size_t i = 0; i < plan.aside.size() && i < kShownAside; ++i)
            lines << tr("“%1” found its names taken and is now “%2” in “%3”.")
                         .arg(plan.aside[i].first.displayName(), plan.aside[i].second.displayName(),
                              plan.aside[i].second.deletingLastPathComponent().displayPath());
        // With 7 such items, five get a line of their own and this one says "And 2 more."
        if (plan.aside.size() > kShownAside)
            lines << tr("And %1 more.").arg(plan.aside.size() - kShownAside);
    }
    return Report {tr("A change of names was cut off last time"), lines.join(u'\n')};
}

} // namespace PlanRecovery
} // namespace vf
