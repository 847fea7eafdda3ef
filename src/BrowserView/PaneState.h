#pragma once

#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "Model/ApplicationsFolders.h"

#include <QPointer>

#include <cstdint>
#include <memory>

class QWidget;

namespace vf {

class BrowserServices;
class FileCellDelegate;
class FileOutlineView;
class FilterPill;
class ListColumnLayout;
class ListingModel;

// The pane's root widget and the parts of its list, built on first use. The window may destroy
// the root widget (and with it these) before the pane goes.
struct PaneWidgets {
    QPointer<QWidget> view;
    QPointer<FileOutlineView> outline;
    QPointer<ListColumnLayout> columnLayout;
    QPointer<FileCellDelegate> cells;
    QPointer<FilterPill> filterPill;
};

// What a pane shows and where, as its collaborators share it: the folder's loading, its listing in
// order and filtered, the rows' model, the widgets that show them and the revision of the
// navigation context. Main thread only.
struct PaneState {
    // The model is the pane's child; the order asks `metadata` for the facts beyond the entries.
    PaneState(BrowserServices& services, ApplicationsFolders applications, BrowserOrdering::Metadata metadata,
              ListingModel& model);

    ApplicationsFolders applications;
    BrowserLoading loading;
    BrowserListing listing;
    BrowserOrdering ordering;
    ListingModel& model;
    PaneWidgets widgets;
    // Made once what shows the filter is.
    std::unique_ptr<BrowserFiltering> filtering;
    // Moves on whenever the pane's navigation context changes; late work compares it.
    std::int64_t navigationRevision = 0;
};

} // namespace vf
