/*
 * Chooses the message that stands in for a pane's list and puts it on an overlay. Loading and
 * listing facts are gathered into a situation, a fixed order of checks turns that into a state,
 * and show() stores the state and passes it to the overlay if there is one. Because the state is
 * kept, it can be set before the overlay is built and shown once that has been placed.
 */
#include "BrowserView/PaneEmptyState.h"

#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "BrowserView/EmptyStateView.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Prefs/Privacy.h"

#include <QCoreApplication>

#include <cerrno>

namespace vf {
namespace {

// The translation context is fixed here because these are free and static functions; translations
// are looked up under exactly this name.
QString tr(const char* text)
{
    return QCoreApplication::translate("vf::BrowserViewController", text);
}

enum class LoadFailure { noPermission, gone, other };

// Sorts an error by rethrowing it, so the pointer must not be null. Each handler stores the
// message before looking at the code, so an unrecognised code such as EIO still returns its text
// with the kind other. A type matched only by the last handler leaves the message empty.
LoadFailure kindOf(const std::exception_ptr& error, QString& message)
{
    try {
        std::rethrow_exception(error);
    } catch (const FileError& e) {
        message = e.message();
        if (e.code == FileError::Code::noPermission)
            return LoadFailure::noPermission;
        if (e.code == FileError::Code::noSuchFile)
            return LoadFailure::gone;
    } catch (const PosixError& e) {
        message = e.message();
        if (e.code == EACCES || e.code == EPERM)
            return LoadFailure::noPermission;
        // ENOTDIR counts as gone as well: part of the path is no longer a directory, so the folder
        // can't be reached there.
        if (e.code == ENOENT || e.code == ENOTDIR)
            return LoadFailure::gone;
    } catch (const Error& e) {
        message = e.message();
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return LoadFailure::other;
}

} // namespace

EmptyState PaneEmptyState::loadErrorState(const std::exception_ptr& error, bool fullDiskAccess)
{
    QString description;
    switch (kindOf(error, description)) {
    case LoadFailure::noPermission:
        // With full access already granted, the refusal must come from the folder's own
        // permissions, so no settings button is offered.
        if (fullDiskAccess)
            return {true, QStringLiteral("lock"), tr("You don’t have permission to see this folder’s contents"), {}, {}};
        return {true, QStringLiteral("lock"), tr("VellFiles can’t read this folder"),
                tr("The system protects this location. Give VellFiles Full Disk Access to browse it."),
                tr("Open Privacy Settings")};
    case LoadFailure::gone:
        return {true, QStringLiteral("questionmark.folder"), tr("This folder no longer exists"), {}, {}};
    case LoadFailure::other:
        break;
    }
    return {true, QStringLiteral("exclamationmark.triangle"), tr("Couldn’t open this folder"), description, {}};
}

// The order decides which state wins. A partial listing hides even an error, and an error is
// reported although nothing was loaded. An empty list counts only after loading. A filter comes
// before results, so filtered results without rows say No Matches.
EmptyState PaneEmptyState::stateFor(const Situation& situation)
{
    if (situation.partialListing)
        return {};
    if (situation.error)
        return loadErrorState(situation.error, situation.fullDiskAccess);
    if (!situation.loaded || !situation.noRows)
        return {};
    if (!situation.filter.isEmpty())
        return {true, QStringLiteral("magnifyingglass"), tr("No Matches"),
                tr("Nothing here matches “%1”. Press Esc to clear the filter.").arg(situation.filter), {}};
    if (situation.showingResults)
        return {true, QStringLiteral("magnifyingglass"), tr("No Results"), {}, {}};
    return {true, QStringLiteral("folder"), tr("Empty Folder"), {}, {}};
}

PaneEmptyState::PaneEmptyState(const BrowserLoading& loading, const BrowserListing& listing,
                               const BrowserOrdering& ordering)
    : m_loading(loading), m_listing(listing), m_ordering(ordering)
{
}

EmptyStateView* PaneEmptyState::view() const
{
    return m_view;
}

// The root widget owns the overlay. Nothing is shown on it until placed() or another call to
// show().
EmptyStateView& PaneEmptyState::build(QWidget& root)
{
    m_view = new EmptyStateView(&root);
    return *m_view;
}

void PaneEmptyState::placed()
{
    // The parameter is taken by value, so m_state is copied before show() assigns to it.
    show(m_state);
}

void PaneEmptyState::raise()
{
    if (!m_view)
        return;
    m_view->raise();
    // The button is raised last, so that it ends up above the overlay if the two are siblings.
    m_view->button()->raise();
}

void PaneEmptyState::update()
{
    Situation situation {.partialListing = m_loading.hasPartialListing,
                         .error = m_loading.error,
                         .fullDiskAccess = false,
                         .loaded = m_loading.isLoaded,
                         .noRows = m_listing.rows().empty(),
                         .filter = m_listing.filter(),
                         .showingResults = m_ordering.isShowingResults()};
    // The access check is skipped when a partial listing hides the error, since its answer would
    // go unused.
    if (!situation.partialListing && situation.error)
        situation.fullDiskAccess = Privacy::hasFullDiskAccess();
    show(stateFor(situation));
}

void PaneEmptyState::showLoading()
{
    show(EmptyState {true, QStringLiteral("hourglass"), tr("Loading…"), QString(), QString()});
}

// A notice replaces the current state and lasts until the next call that sets one, including
// update().
void PaneEmptyState::showNotice(const QString& symbol, const QString& title, const QString& message)
{
    show(EmptyState {true, symbol, title, message, {}});
}

void PaneEmptyState::show(EmptyState state)
{
    // Stored before the overlay check, so shown() is right even without an overlay.
    m_state = std::move(state);
    if (!m_view)
        return;
    if (!m_state.visible) {
        m_view->hideState();
        return;
    }
    // The privacy settings button belongs to systems that guard folders from the program; none
    // does here, so it has nothing to open.
    m_view->show(m_state.symbol, m_state.title, m_state.message, m_state.button, nullptr);
}

} // namespace vf
