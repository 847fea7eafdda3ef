#include "WindowView/PaneSearch.h"

#include "BrowserView/BrowserViewController.h"
#include "WindowView/Pane.h"

#include <QCoreApplication>

namespace vf::PaneSearch {

void run(Pane& pane)
{
    const Destination& destination = pane.destination();
    BrowserViewController& browser = pane.browser();
    const QString indexing = QCoreApplication::translate("PaneSearch", "Indexing…");
    if (destination.isSearch())
        browser.showMessage(QStringLiteral("hourglass"), indexing,
                            QCoreApplication::translate("PaneSearch", "Search works as soon as the first index is built."));
    else if (destination.isDuplicates())
        browser.showMessage(QStringLiteral("hourglass"), indexing,
                            QCoreApplication::translate("PaneSearch", "Duplicates appear once the first index is built."));
    else if (destination.isRecents())
        browser.showResults({}, 0);
}

} // namespace vf::PaneSearch
