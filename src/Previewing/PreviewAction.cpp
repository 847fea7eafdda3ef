/*
 * Gives each preview action its translated title and converts between actions and integer tags.
 */
#include "Previewing/PreviewAction.h"

#include <QCoreApplication>

namespace vf {

QString PreviewActions::title(PreviewAction action)
{
    switch (action) {
    case PreviewAction::open:
        return QCoreApplication::translate("PreviewAction", "Open");
    case PreviewAction::showInVellFiles:
        return QCoreApplication::translate("PreviewAction", "Show in VellFiles");
    case PreviewAction::copy:
        return QCoreApplication::translate("PreviewAction", "Copy");
    case PreviewAction::copyPath:
        return QCoreApplication::translate("PreviewAction", "Copy Path");
    }
    return {};
}

int PreviewActions::tag(PreviewAction action)
{
    // The tag is the enumerator's value, while fromTag() indexes `all`, so both must list the
    // actions in the same order: copyPath is 3 in each, and 4 gives none.
    return static_cast<int>(action);
}

std::optional<PreviewAction> PreviewActions::fromTag(int tag)
{
    if (tag < 0 || tag >= static_cast<int>(all.size()))
        return std::nullopt;
    return all[static_cast<std::size_t>(tag)];
}

} // namespace vf
