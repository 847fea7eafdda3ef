#pragma once

#include <QString>

#include <optional>

namespace vf {

// A pane folder that cannot be shown yet: its share must be mounted or its server connected
// first. Held in memory only, never stored.
struct WaitingFolder {
    QString path {};
    std::optional<qint64> mode {};          // the view mode to apply when the folder comes back
    std::optional<QString> mountPoint {};   // of the share to mount first
    std::optional<QString> address {};      // the server address to mount that share from
    std::optional<QString> server {};       // the name of the remote server to connect first

    friend bool operator==(const WaitingFolder&, const WaitingFolder&) = default;
};

} // namespace vf
