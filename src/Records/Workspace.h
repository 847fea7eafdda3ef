#pragma once

#include "Records/SavedNavigation.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <expected>
#include <map>
#include <optional>
#include <vector>

namespace vf {

// The saved form of one browser window: the folders of each tab's one or two panes, with their
// view modes, shares, histories, active panes, the selected tab and the moment of saving. Named
// workspaces and the session of windows both store it.
//
// The parallel lists (modes, navigation, activePanes) may be shorter or longer than `tabs`;
// read them through the accessors, which test every index.
struct Workspace {
    struct Share {
        QString mountPoint {};
        QString address {};
        friend bool operator==(const Share&, const Share&) = default;
    };

    QString name {};
    std::vector<QStringList> tabs {};   // per tab, the pane folders, left pane first
    std::optional<std::vector<std::vector<qint64>>> modes {};   // view-mode numbers; -1: unknown
    std::optional<QDateTime> saved {};
    std::optional<std::map<QString, QString>> shares {};   // mount point → server address
    std::optional<std::vector<std::vector<SavedNavigation>>> navigation {};
    std::optional<std::vector<qint64>> activePanes {};
    std::optional<qint64> selectedTab {};
    // The window's size when it was saved, in which it opens again.
    std::optional<QSize> size {};

    // navigation[tab][pane]; none when absent or out of range (negative indices included).
    std::optional<SavedNavigation> history(qint64 tab, qint64 pane) const;
    // modes[tab][pane] under the same rule.
    std::optional<qint64> mode(qint64 tab, qint64 pane) const;
    // activePanes[tab] under the same rule.
    std::optional<qint64> activePane(qint64 tab) const;
    // Some tab has two panes or more.
    bool isDualPane() const;
    // The share whose mount point is the path or contains it; the longest such mount point.
    std::optional<Share> share(const QString& path) const;
    // A copy without the panes showing any of these folders; tabs left without panes go, and the
    // parallel lists, the selected tab and the shares follow.
    Workspace removing(const QSet<QString>& paths) const;

    // Absent members are left out (never null); "saved" is seconds since 2001-01-01 UTC; "size"
    // is [width, height].
    // Passwords in share addresses are not written.
    QJsonObject toJson() const;
    // Fails when "name" or "tabs" is missing or mistyped; every other member is read on its
    // own and becomes absent when anything inside it is mistyped.
    static std::expected<Workspace, QString> fromJson(const QJsonValue& value);

    friend bool operator==(const Workspace&, const Workspace&) = default;
};

} // namespace vf
