#include "History/HistoryEntry.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>

namespace vf {

namespace {

// The action names the program stores; each is its own translation key.
constexpr std::array knownNames = {
    //: Undo and History action name: a copy
    QT_TRANSLATE_NOOP("OperationLog", "Copy"),
    //: Undo and History action name: a move
    QT_TRANSLATE_NOOP("OperationLog", "Move"),
    //: Undo and History action name
    QT_TRANSLATE_NOOP("OperationLog", "Duplicate"),
    //: Undo and History action name
    QT_TRANSLATE_NOOP("OperationLog", "Rename"),
    //: Undo and History action name
    QT_TRANSLATE_NOOP("OperationLog", "Move to Trash"),
    //: Undo and History action name
    QT_TRANSLATE_NOOP("OperationLog", "New Folder"),
    //: Undo and History action name
    QT_TRANSLATE_NOOP("OperationLog", "New File"),
    //: Undo and History action name: making a zip
    QT_TRANSLATE_NOOP("OperationLog", "Compress"),
    //: Undo and History action name: unpacking an archive
    QT_TRANSLATE_NOOP("OperationLog", "Extract"),
    //: Undo and History action name: items taken out of the Trash
    QT_TRANSLATE_NOOP("OperationLog", "Put Back"),
    //: Undo and History action name: syncing two folders
    QT_TRANSLATE_NOOP("OperationLog", "Sync"),
    //: Undo and History action name
    QT_TRANSLATE_NOOP("OperationLog", "AI Rename"),
    //: Undo and History action name
    QT_TRANSLATE_NOOP("OperationLog", "AI Move"),
    //: Undo and History action name
    QT_TRANSLATE_NOOP("OperationLog", "AI Organize"),
    //: Undo and History action name
    QT_TRANSLATE_NOOP("OperationLog", "AI Move to Trash"),
    //: Undo and History action name
    QT_TRANSLATE_NOOP("OperationLog", "AI Changes"),
};

} // namespace

HistoryDate historyNow()
{
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

HistoryEntry::HistoryEntry(QString name, Kind kind, std::vector<HistoryMove> moves, std::vector<std::string> created,
                           std::vector<HistoryMove> replacements, std::vector<std::string> containers,
                           const HistoryKeys& containerIdentities, const HistoryKeys& fileIdentities)
    : name(std::move(name))
    , kind(kind)
    , moves(std::move(moves))
    , created(std::move(created))
    , replacements(std::move(replacements))
    , containers(std::move(containers))
{
    for (const auto& [path, key] : containerIdentities) {
        if (std::ranges::find(this->containers, path) != this->containers.end())
            ownership.insert_or_assign(path, HistoryIdentity(key));
    }
    // Where the change left items; a later mention wins, and so does this over a container's.
    const auto own = [&](const std::string& path) {
        const auto found = fileIdentities.find(path);
        ownership.insert_or_assign(path, HistoryIdentity(found == fileIdentities.end()
                                                             ? std::nullopt
                                                             : std::optional<std::string>(found->second)));
    };
    for (const HistoryMove& move : this->moves)
        own(move.to);
    for (const std::string& path : this->created)
        own(path);
    for (const HistoryMove& move : this->replacements)
        own(move.to);
}

QString HistoryEntry::displayName() const
{
    return historyDisplayName(name);
}

HistoryIdentity HistoryEntry::expectation(const std::string& path) const
{
    const auto found = ownership.find(path);
    return found == ownership.end() ? HistoryIdentity::unavailable() : found->second;
}

HistoryKeys HistoryEntry::identityKeys() const
{
    HistoryKeys keys;
    for (const auto& [path, identity] : ownership) {
        if (auto key = identity.key())
            keys.emplace(path, std::move(*key));
    }
    return keys;
}

bool HistoryEntry::sameItems(const HistoryEntry& other) const
{
    return moves == other.moves && created == other.created && replacements == other.replacements
           && containers == other.containers && ownership == other.ownership;
}

QString historyDisplayName(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    for (const char* known : knownNames) {
        if (utf8 == known)
            return QCoreApplication::translate("OperationLog", known);
    }
    return name;
}

} // namespace vf
