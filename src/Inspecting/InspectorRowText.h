#pragma once

#include "Platform/URL.h"

#include <QString>

#include <optional>

namespace vf {

// What the Where row's location line shows and where its click leads.
struct InspectorWhere {
    URL folder;   // shown with `item` selected on a click
    URL item;
    URL shownFolder;   // the folder as it is named: inside an archive, by the archive's path
    // Inside a copy: the holding folder's name and where that lies ("etc" at "web:/").
    std::optional<QString> name;
    std::optional<QString> location;
    bool leadsHere = true;

    friend bool operator==(const InspectorWhere&, const InspectorWhere&) = default;
};

// One row of an inspector card as plain values: every text is shown as plain text.
struct InspectorRowText {
    QString title;
    QString value;
    QString toolTip;
    std::optional<InspectorWhere> where;   // the Where row shows a location line, not `value`

    friend bool operator==(const InspectorRowText&, const InspectorRowText&) = default;
};

} // namespace vf
