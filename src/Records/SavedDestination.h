#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vf {

// The stored form of one destination of a pane. The kind ("folder", "search", "recents",
// "duplicates") is the browser window's vocabulary and opaque here; an empty kind names nothing
// and restores to nothing.
struct SavedDestination {
    QString kind {};
    std::optional<QString> path {};     // absolute; on a remote server, the path there
    std::optional<QString> server {};   // the saved server's id; none for local folders
    std::optional<QString> query {};    // a search's text

    // The longest path, in UTF-8 bytes, that is stored.
    static constexpr qsizetype pathByteLimit = 4096;

    // Whether a folder path can be stored and restored: it starts with "/", has at most
    // pathByteLimit UTF-8 bytes and no zero byte.
    static bool validPath(const QString& path);

    // Absent fields are left out; "kind" is always written.
    QJsonObject toJson() const;
    // Never fails: a value that is not an object gives an empty destination; a member of the
    // wrong type leaves its field absent and empties the kind, so the whole destination restores
    // to nothing.
    static SavedDestination fromJson(const QJsonValue& value);

    friend bool operator==(const SavedDestination&, const SavedDestination&) = default;
};

} // namespace vf
