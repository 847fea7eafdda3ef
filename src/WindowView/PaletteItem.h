#pragma once

#include "Platform/URL.h"

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace vf {

// One row of the command palette: its texts and icon, what kind of thing it stands for, how it
// ranks, and what choosing it does. Stand-in record of the palette subsystem, which replaces it.
struct PaletteItem {
    enum class Kind { folder, file, action, path, match, workspace, app, setting };

    QUuid instanceID = QUuid::createUuid();
    QString title;
    QString subtitle;
    QIcon icon;
    Kind kind = Kind::action;
    std::optional<QString> shortcut;
    QStringList keywords;
    int boost = 0;
    // A score that replaces the match of the typed text against the title.
    std::optional<int> fixedScore;
    // Positions (grapheme clusters) of the title to highlight.
    std::vector<int> titleMatches;
    std::optional<URL> url;
    std::optional<QString> commandID;
    std::optional<QString> settingID;
    std::function<void()> run;

    // The label the palette shows for rows of a kind ("Here", "Folder", …); empty for the others.
    static QString label(Kind kind);
};

} // namespace vf
