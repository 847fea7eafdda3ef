#pragma once

#include "Copies/ContainerCopyStore.h"
#include "Places/ArchiveCache.h"
#include "Platform/URL.h"
#include "Remote/RemoteCopyStore.h"
#include "Connections/RemoteServer.h"
#include "Trash/Trash.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace vf {

// One line a window shows over the folder of its active pane when that folder is no ordinary
// local folder, or when other disks' trash holds items: a symbol, a text and one button.
struct FolderNotice {
    struct Action {
        struct Disconnect {
            RemoteServer server;
            friend bool operator==(const Disconnect&, const Disconnect&) = default;
        };
        struct Reconnect {
            RemoteServer server;
            friend bool operator==(const Reconnect&, const Reconnect&) = default;
        };
        struct Extract {
            URL archive;
            friend bool operator==(const Extract&, const Extract&) = default;
        };
        struct Show {
            URL folder;
            friend bool operator==(const Show&, const Show&) = default;
        };
        struct Reload {
            friend bool operator==(const Reload&, const Reload&) = default;
        };
        struct TryAgain {
            friend bool operator==(const TryAgain&, const TryAgain&) = default;
        };

        std::variant<Disconnect, Extract, Show, Reload, TryAgain, Reconnect> value;
        friend bool operator==(const Action&, const Action&) = default;
    };

    QString symbol;
    QString text;   // also the tooltip
    QString button;
    Action action;

    friend bool operator==(const FolderNotice&, const FolderNotice&) = default;

    // The archive copy that holds a URL.
    using ArchiveLookup = std::function<std::optional<ArchiveCache::Containing>(const URL&)>;

    // Whether a saved server's connection ended by itself.
    using LostLookup = std::function<bool(const QString& serverID)>;

    // The notice over a folder of a container engine, a container's copy, a server's copy (its
    // lost connection first) or an archive opened as a folder, asked in that order; none for any
    // other folder.
    static std::optional<FolderNotice> over(const URL& folder, const ContainerCopyStore& containers,
                                            const RemoteCopyStore& servers,
                                            const ArchiveLookup& archives,
                                            const LostLookup& isLost = {});
    // Over a trash folder: points at the other disks whose trash holds items, the first of them
    // behind the button; none when no other trash holds anything.
    static std::optional<FolderNotice> otherTrashes(const std::vector<Trash::Contents>& trashes, const URL& besides);
    // A container copy failed to read the shown folder: its message, with Try Again.
    static FolderNotice copyProblem(const QString& message);
};

} // namespace vf
