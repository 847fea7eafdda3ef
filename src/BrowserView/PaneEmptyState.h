#pragma once

#include <QPointer>
#include <QString>

#include <exception>

class QWidget;

namespace vf {

class BrowserListing;
class BrowserLoading;
class BrowserOrdering;
class EmptyStateView;

// What the pane shows instead of its list (no rows, still loading, a failed read).
struct EmptyState {
    bool visible = false;
    QString symbol;
    QString title;
    QString message;
    QString button;
    friend bool operator==(const EmptyState&, const EmptyState&) = default;
};

// The pane's empty state: what its listing's situation shows over the list, and the overlay that
// shows it once the list is built. Main thread only.
class PaneEmptyState final {
public:
    // What the state follows.
    struct Situation {
        // Batches of a read that ended short stay shown.
        bool partialListing = false;
        std::exception_ptr error;
        // Whether the program may read protected places; asked only after an error.
        bool fullDiskAccess = false;
        bool loaded = false;
        bool noRows = false;
        QString filter;
        bool showingResults = false;
    };

    // What a read that failed with `error` shows (the permission message depends on whether
    // the program may read protected places).
    static EmptyState loadErrorState(const std::exception_ptr& error, bool fullDiskAccess);
    static EmptyState stateFor(const Situation& situation);

    PaneEmptyState(const BrowserLoading& loading, const BrowserListing& listing, const BrowserOrdering& ordering);

    const EmptyState& shown() const noexcept { return m_state; }
    // None before the list is built, nor after the window destroyed the pane's view.
    EmptyStateView* view() const;
    // Makes the overlay over the list; it shows the state once placed in the pane's layout.
    EmptyStateView& build(QWidget& root);
    void placed();
    // Keeps the overlay above a view laid over the list.
    void raise();

    // The state for what the listing holds now.
    void update();
    void showLoading();
    void showNotice(const QString& symbol, const QString& title, const QString& message);
    void show(EmptyState state);

private:
    const BrowserLoading& m_loading;
    const BrowserListing& m_listing;
    const BrowserOrdering& m_ordering;
    EmptyState m_state;
    QPointer<EmptyStateView> m_view;
};

} // namespace vf
