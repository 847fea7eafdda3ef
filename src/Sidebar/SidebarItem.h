#pragma once

#include "Platform/URL.h"
#include "Prefs/SavedSearch.h"

#include <QColor>
#include <QMetaType>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vf {

// What a sidebar row opens. Equal by case and payload, exactly: folder URLs are not
// standardized here (the sidebar's highlight matching is looser).
class SidebarTarget {
public:
    struct Folder {
        URL url;
        friend bool operator==(const Folder&, const Folder&) = default;
    };
    struct Search {
        SavedSearch search;
        friend bool operator==(const Search&, const Search&) = default;
    };
    struct Workspace {
        QString name;
        friend bool operator==(const Workspace&, const Workspace&) = default;
    };
    struct Server {
        QString id;
        friend bool operator==(const Server&, const Server&) = default;
    };
    struct Recents {
        friend bool operator==(const Recents&, const Recents&) = default;
    };
    struct Duplicates {
        friend bool operator==(const Duplicates&, const Duplicates&) = default;
    };
    struct LargeFiles {
        friend bool operator==(const LargeFiles&, const LargeFiles&) = default;
    };
    struct Containers {
        friend bool operator==(const Containers&, const Containers&) = default;
    };
    using Value = std::variant<Folder, Search, Workspace, Server, Recents, Duplicates, LargeFiles, Containers>;

    static SidebarTarget folder(URL url) { return SidebarTarget(Folder {std::move(url)}); }
    static SidebarTarget search(SavedSearch search) { return SidebarTarget(Search {std::move(search)}); }
    static SidebarTarget workspace(QString name) { return SidebarTarget(Workspace {std::move(name)}); }
    static SidebarTarget server(QString id) { return SidebarTarget(Server {std::move(id)}); }
    static SidebarTarget recents() { return SidebarTarget(Recents {}); }
    static SidebarTarget duplicates() { return SidebarTarget(Duplicates {}); }
    static SidebarTarget largeFiles() { return SidebarTarget(LargeFiles {}); }
    static SidebarTarget containers() { return SidebarTarget(Containers {}); }

    const Value& value() const noexcept { return m_value; }
    // The payload of a case; none for the other cases.
    const URL* folderURL() const noexcept;
    const SavedSearch* savedSearch() const noexcept;
    const QString* workspaceName() const noexcept;
    const QString* serverID() const noexcept;
    template<class Case>
    bool is() const noexcept
    {
        return std::holds_alternative<Case>(m_value);
    }

    friend bool operator==(const SidebarTarget&, const SidebarTarget&) = default;

private:
    explicit SidebarTarget(Value value) : m_value(std::move(value)) {}
    Value m_value;
};

// One row of the places outline. Rows are rebuilt with every reload and identified by object;
// only the Trash row's symbol changes on a living row. Main thread only.
class SidebarItem {
public:
    SidebarItem(QString title, SidebarTarget target, QString symbol)
        : title(std::move(title)), target(std::move(target)), symbol(std::move(symbol))
    {
    }

    QString title;
    SidebarTarget target;
    // The symbol name of the row's icon.
    QString symbol;
    bool isEjectable = false;
    std::optional<QColor> tint;
    std::optional<QString> tagName;
    std::optional<QString> help;
};

// One section of the places outline: its fixed identifier, its title and its rows.
class SidebarSection {
public:
    SidebarSection(QString id, QString title, std::vector<std::shared_ptr<SidebarItem>> items = {})
        : id(std::move(id)), title(std::move(title)), items(std::move(items))
    {
    }

    QString id;
    QString title;
    std::vector<std::shared_ptr<SidebarItem>> items;

    // The identifiers of the sections in the order they stand; stored in the collapsed-sections
    // preference, so they never change.
    static constexpr std::array<const char*, 8> ids {"favorites", "workspaces", "searches", "frequent",
                                                    "insights",  "locations",  "servers",  "tags"};
    // The shown title of a section identifier (empty for an unknown one).
    static QString titleOf(const QString& id);
};

// A saved search riding on a menu item.
class SavedSearchBox {
public:
    explicit SavedSearchBox(SavedSearch search) : search(std::move(search)) {}
    SavedSearch search;
};

// The drag format of a folder row dragged inside the places outline: the folder's path bytes.
inline constexpr char sidebarFavoriteFormat[] = "application/x-dev.vellfiles.sidebar-favorite";

} // namespace vf

Q_DECLARE_METATYPE(std::shared_ptr<vf::SavedSearchBox>)
