#pragma once

#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "Prefs/SettingID.h"

#include <qcoro/qcorotask.h>

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vf {

class PlaceChecks;
struct SemanticHit;

// One row of the command palette: what it shows, how the ranker matches and scores it, what
// identifies it across re-rankings and what choosing it does. Copies share `run`. Main thread.
struct PaletteItem {
    enum class Kind { folder, file, action, path, match, workspace, app, setting };

    // What an item stands for: rows with equal identities are one thing (a visited folder and a
    // place, an index hit and a path lookup).
    struct ID {
        struct Location {
            std::string path;   // lexically standardized path bytes
            friend bool operator==(const Location&, const Location&) = default;
        };
        struct Command {
            QString id;
            friend bool operator==(const Command&, const Command&) = default;
        };
        struct Workspace {
            QString title;
            friend bool operator==(const Workspace&, const Workspace&) = default;
        };
        // The alternatives in the order their position is hashed: location 0 … instance 4.
        std::variant<Location, Command, Workspace, SettingID, QUuid> value;

        static ID location(const URL& url);
        friend bool operator==(const ID&, const ID&) = default;
        std::size_t hash() const noexcept;
    };

    QUuid instanceID = QUuid::createUuid();
    QString title;
    QString subtitle;
    QIcon icon;
    // The icon as the desktop names it (a theme icon name or an absolute file), for rows shown
    // outside the program's windows; empty when none was given.
    QString iconName;
    Kind kind = Kind::action;
    std::optional<QString> shortcut;
    QStringList keywords;
    int boost = 0;
    // The score of a late row, which the ranker does not match (none counts as 0).
    std::optional<int> fixedScore;
    // Positions (grapheme clusters) of the title to highlight on a late row.
    std::vector<int> titleMatches;
    std::optional<URL> url;
    std::optional<QString> commandID;
    std::optional<SettingID> settingID;
    std::function<void()> run;

    ID id() const;

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString& rawValue);
    // The tag a row of the kind shows when it has no shortcut ("Here", "Folder", …).
    static QString label(Kind kind);

    // The theme icon name of a file known only by its name: from the extension, never from the
    // contents, so a FIFO, a device or a hung mount cannot block the lookup.
    static QString typeIconName(const std::string& name);
    static QIcon typeIcon(const std::string& name, bool isFolder);

    // Rows for a typed relative path ("github/acme"); nothing for a text without "/" or one that
    // starts with "/" or "~" (the ranker's own path row). `open` gets the URL and whether it is a
    // folder. The resolver stops listing folders once the token is cancelled.
    static QCoro::Task<std::vector<PaletteItem>> lookupRows(QString text, PlaceChecks& checks,
                                                            std::function<void(const URL&, bool)> open,
                                                            CancelToken token);
    // One row per content-search hit, in their order; `open` gets the hit's URL.
    static std::vector<PaletteItem> contentMatches(const std::vector<SemanticHit>& hits,
                                                   const std::function<void(const URL&)>& open);
    // A content hit's score as a row score: 0 unless finite and positive, else min(score, 100)
    // × 100 rounded half away from zero.
    static int contentScore(double score);

    // What an empty field lists: for each kind in turn, its first `count` items in their order.
    struct Quota {
        Kind kind;
        std::size_t count;
    };
    static std::vector<PaletteItem> firstOfKinds(const std::vector<PaletteItem>& items,
                                                 std::initializer_list<Quota> quotas);
};

} // namespace vf

template<>
struct std::hash<vf::PaletteItem::ID> {
    std::size_t operator()(const vf::PaletteItem::ID& id) const noexcept { return id.hash(); }
};
