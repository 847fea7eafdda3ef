#pragma once

#include <QStringList>

#include <optional>

namespace vf {

class Prefs;
class URL;

// What the Connect to Server sheet remembers: the kind of server picked last and the addresses
// of recently connected shares, newest first. Posts nothing. Main thread only.
class ServerConnectionSettings final {
public:
    enum class Kind { share = 0, sftp = 1, s3 = 2 };
    static std::optional<Kind> kindFromRawValue(qint64 rawValue);

    static constexpr char kindKey[] = "connectKind";
    static constexpr char recentsKey[] = "recentServers";
    static constexpr int recentLimit = 10;

    explicit ServerConnectionSettings(Prefs& preferences) : m_preferences(preferences) {}

    // Anything stored but 1 (sftp) and 2 (s3) reads as share.
    Kind kind() const;
    void setKind(Kind kind);
    // The stored addresses without empty ones, in stored order.
    QStringList recents() const;
    // Puts the server's address (without its password) first, drops entries that differ from it
    // only in letter case, and keeps the first ten.
    void remember(const URL& server);
    void clearRecents();

private:
    Prefs& m_preferences;
};

} // namespace vf
