/*
 * Hands the conflict sheet two functions that build its difference widgets on request.
 */
#include "WindowView/ConflictSheetDiffs.h"

#include "WindowSheets/ConflictSheetController.h"
#include "WindowSheets/DiffView.h"

#include <QLabel>

namespace vf {

void installConflictSheetDiffs()
{
    ConflictSheetController::DiffWidgets widgets;
    widgets.box = [](const LineDiff::Result& result) -> QWidget* { return new DiffBox(new DiffView(result.rows)); };
    widgets.summary = [](int added, int removed) -> QWidget* {
        auto* label = new QLabel(DiffView::summary(added, removed));
        // The summary is markup colouring the two counts, so the format is set rather than left to
        // the label's guess.
        label->setTextFormat(Qt::RichText);
        label->setFont(DiffView::summaryFont());
        return label;
    };
    ConflictSheetController::setDiffWidgets(std::move(widgets));
}

} // namespace vf
