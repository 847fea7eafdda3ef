/*
 * Sorts every saved pane folder into open, waiting or missing by asking the lookups in a fixed
 * order: server, folder, then the place that explains its absence. An unanswered question leaves
 * the pane open as if the folder were there. Both the constructor and place() rely on
 * explanation(), so the place a check looks at beforehand is the one the constructor asks about.
 */
#include "Records/WorkspacePlan.h"

#include "Support/DiskOfPath.h"

#include <variant>

namespace vf {

namespace {

// Why a folder that is not there may come back: its share is not mounted, or its removable
// disk is away.
struct ShareFate {
    QString mountPoint;
    QString address;
};
struct VolumeFate {};
using Fate = std::variant<ShareFate, VolumeFate>;

struct Explanation {
    QString place;
    Fate away;
};

std::optional<Explanation> explanation(const QString& path, const Workspace& workspace)
{
    // The share comes first, so a folder that both a share and a removable volume would explain
    // waits for the share, whose address is needed to mount it.
    if (const std::optional<Workspace::Share> share = workspace.share(path))
        return Explanation {share->mountPoint, ShareFate {share->mountPoint, share->address}};
    if (const std::optional<std::string> volume = DiskOfPath::volume(path.toStdString()))
        return Explanation {QString::fromStdString(*volume), VolumeFate {}};
    return std::nullopt;
}

} // namespace

WorkspacePlan::WorkspacePlan(const Workspace& workspace, const Answer& answer, const Server& server)
{
    for (std::size_t index = 0; index < workspace.tabs.size(); ++index) {
        const auto t = static_cast<qint64>(index);
        const QStringList& paths = workspace.tabs[index];
        std::vector<Pane> tab;
        for (qsizetype i = 0; i < std::min<qsizetype>(paths.size(), 2); ++i) {
            const QString& path = paths[i];
            if (path.isEmpty())
                continue;
            if (!SavedDestination::validPath(path)) {
                missing.push_back(path);
                continue;
            }
            // Mode, history and active pane are looked up by the saved indices t and i, so a pane
            // skipped earlier does not shift them.
            Pane pane {path, workspace.mode(t, i), std::nullopt, workspace.history(t, i), workspace.activePane(t) == i};
            // A server's folder waits whatever its state, and is settled before any question about
            // its existence.
            if (std::optional<QString> name = server ? server(path) : std::nullopt) {
                pane.waiting = WaitingFolder {path, pane.mode, std::nullopt, std::nullopt, std::move(*name)};
                tab.push_back(std::move(pane));
                continue;
            }
            const std::optional<bool> exists = answer(path);
            if (!exists || *exists) {
                tab.push_back(std::move(pane));
                continue;
            }
            const std::optional<Explanation> why = explanation(path, workspace);
            if (!why) {
                missing.push_back(path);
                continue;
            }
            const std::optional<bool> placeExists = answer(why->place);
            if (!placeExists) {
                tab.push_back(std::move(pane));
                continue;
            }
            // The place itself answers, so waiting for it would not bring the folder back.
            if (*placeExists) {
                // The disk or share is there but the folder is not.
                missing.push_back(path);
                continue;
            }
            if (const auto* share = std::get_if<ShareFate>(&why->away)) {
                pane.waiting = WaitingFolder {path, pane.mode, share->mountPoint, share->address, std::nullopt};
                // Keyed by mount point, so several panes on one share ask for a single mount.
                shares[share->mountPoint] = share->address;
            } else {
                pane.waiting = WaitingFolder {path, pane.mode, std::nullopt, std::nullopt, std::nullopt};
                offline.push_back(path);
            }
            tab.push_back(std::move(pane));
        }
        if (tab.empty())
            continue;
        // The index counts kept tabs only: if tab 0 of three is dropped and tab 2 was selected,
        // this gives 1. If the selected tab itself is dropped, no tab is selected.
        if (workspace.selectedTab == t)
            selectedTab = static_cast<qint64>(tabs.size());
        tabs.push_back(std::move(tab));
    }
}

WorkspacePlan WorkspacePlan::withExists(const Workspace& workspace, const Exists& exists, const Server& server)
{
    return WorkspacePlan(workspace, [&exists](const QString& p) { return std::optional<bool>(exists(p)); }, server);
}

std::optional<QString> WorkspacePlan::place(const QString& explaining, const Workspace& in)
{
    if (std::optional<Explanation> why = explanation(explaining, in))
        return std::move(why->place);
    return std::nullopt;
}

QString WorkspacePlan::path(const QString& path, const QString& from, const QString& to)
{
    // The slash test keeps siblings out: with /mnt/a as `from`, /mnt/a/x is under it and /mnt/ab
    // is not.
    const bool under = path == from
        || (path.size() > from.size() && path.startsWith(from) && path.at(from.size()) == QLatin1Char('/'));
    if (!under)
        return path;
    QString moved = to;
    // The rest of the path brings its own slash: /mnt/a/x moved from /mnt/a to /media/b/ becomes
    // /media/b/x, not /media/b//x. Moving `from` itself to the root leaves nothing, hence the
    // fallback below.
    if (moved.endsWith(QLatin1Char('/')))
        moved.chop(1);
    moved += path.mid(from.size());
    return moved.isEmpty() ? QStringLiteral("/") : moved;
}

} // namespace vf
