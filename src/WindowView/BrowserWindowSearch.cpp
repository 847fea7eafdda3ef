/*
 * Turns what is typed in the toolbar field into either a search destination or a name filter on
 * the active pane, and keeps the field, the scope bar and the panes' search runners in step. An
 * edit enters through controlTextDidChange(), the scope bar's actions through the callbacks set in
 * adoptScopeBar(), and index changes through the notification centre. Where a shown search is
 * rewritten, the order is fixed: build the new destination, tell the runner to leave, navigate the
 * pane, then run. Index changes are gathered in one pending set and handed to the panes by a
 * throttled refresh.
 */
#include "WindowView/BrowserWindowSearch.h"

#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserListing.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneOpening.h"
#include "Index/FileIndex.h"
#include "Index/IndexQuery.h"
#include "Places/Places.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/SavedSearches.h"
#include "Sidebar/SidebarViewController.h"
#include "Toolbar/Toolbar.h"
#include "Toolbar/ToolbarItem.h"
#include "Window/Destination.h"
#include "Window/ResultsTitle.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneSearch.h"
#include "WindowView/SearchFiltersController.h"
#include "WindowView/SearchScopeBar.h"
#include "WindowView/TypedText.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

namespace vf {


BrowserWindowSearch::BrowserWindowSearch(BrowserWindowSearchHost& host, BrowserServices& services)
    : m_host(host)
    , m_services(services)
    , m_indexRefresh(RefreshThrottle::Seconds(2.0))
{
    // The default factory keeps a reference to the services, which therefore have to outlive this
    // object. Replacing makeSearch affects only panes whose runner has not been made yet.
    makeSearch = [&services](Pane& pane) { return std::make_unique<PaneSearch>(pane, services); };
    NotificationCenter& centre = services.notifications();
    auto* index = dynamic_cast<QObject*>(&services.index());
    centre.observe(QLatin1String(FileIndex::didChangeName), this,
                   [this](const Notification& n) { indexChanged(&n); }, index);
    centre.observe(QLatin1String(FileIndex::phaseDidChangeName), this, [this](const Notification&) { indexPhaseChanged(); },
                   index);
}

BrowserWindowSearch::~BrowserWindowSearch() = default;

// The runner stays with the pane once made, even after the pane leaves its search, so having one
// does not mean that a search is shown. The callbacks hold the pane's address; panes are held by
// unique_ptr, so that address stays the same when the pane list changes.
PaneSearch& BrowserWindowSearch::searchOf(Pane& pane)
{
    if (!pane.search) {
        pane.search = makeSearch(pane);
        // The bar shows the active pane's summary only.
        pane.search->onSummary = [this, pane = &pane](const QString& summary) {
            if (m_scopeBar && !m_host.isClosed() && m_host.activePane() == pane)
                m_scopeBar->setSummary(summary);
        };
        pane.search->onScopeToFolder = [this, pane = &pane](const URL& folder) { rescope(*pane, folder); };
    }
    return *pane.search;
}

void BrowserWindowSearch::adoptScopeBar(SearchScopeBar* bar)
{
    m_scopeBar = bar;
    if (!bar)
        return;
    bar->onScopeChange = [this](bool everywhere) { changeSearchScope(everywhere); };
    bar->onMatchCase = [this](bool matchCase) { setSearchCase(matchCase); };
    bar->onSave = [this] { saveSearch(); };
    bar->onFilters = [this](QWidget* anchor) { showFilters(anchor); };
    // The bar may arrive while a search is already shown, so it is brought up to date at once.
    syncScopeBar();
}

void BrowserWindowSearch::syncScopeBar()
{
    if (!m_scopeBar || m_host.isClosed())
        return;
    Pane& pane = *m_host.activePane();
    const Destination::Search* shown = pane.destination().searchValue();
    m_scopeBar->setVisible(shown != nullptr);
    if (!shown)
        return;
    const BrowserServices& services = m_services;
    m_scopeBar->setFolderName(Places::displayName(pane.location(), services.copies(), services.archiveCache(),
                                                  services.folderNames()));
    // A search without a scope looks everywhere; one with a scope looks in that folder.
    m_scopeBar->setEverywhere(!shown->scope);
    m_scopeBar->setMatchCase(IndexQuery::isCaseSensitive(shown->query));
    // Reads pane.search directly instead of calling searchOf(), so that refreshing the bar does
    // not create a runner.
    m_scopeBar->setSummary(pane.search ? pane.search->summary() : QString());
}

void BrowserWindowSearch::adopt(QLineEdit* field)
{
    // Adopting the same field again must not connect it twice, or each edit would be handled
    // twice.
    if (m_field == field)
        return;
    // The previous field loses both its event filter and its connections, so its later edits and
    // keys no longer reach this window. A field that was destroyed has already turned m_field
    // null.
    if (m_field) {
        m_field->removeEventFilter(this);
        disconnect(m_field, nullptr, this, nullptr);
    }
    m_field = field;
    if (!field)
        return;
    field->installEventFilter(this);
    // Typing and the clear button come as edits; text the window puts in does not.
    connect(field, &QLineEdit::textEdited, this, [this] { controlTextDidChange(m_field); });
}

void BrowserWindowSearch::syncField(const Destination& destination)
{
    if (!m_field)
        return;
    const Destination::Search* shown = destination.searchValue();
    if (!shown) {
        // Compared after the same trimming that made the query, so text that differs only by what
        // is trimmed stays as typed; setText() would also move the cursor to the end while the
        // user is typing.
        if (!m_field->text().isEmpty())
            m_field->clear();
    } else if (trimmedTypedText(m_field->text()) != shown->query) {
        m_field->setText(shown->query);
    }
}

void BrowserWindowSearch::focusSearch()
{
    if (m_host.isClosed())
        return;
    if (!m_field || !m_field->isVisible())
        m_host.revealToolbarItem(QStringLiteral("search"));
    // Tested again because revealing the toolbar item is what may bring a field in through
    // adopt(); there may still be none.
    if (!m_field)
        return;
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void BrowserWindowSearch::controlTextDidChange(QLineEdit* field)
{
    if (!field)
        return;
    searchTextChanged(field->text());
    // Empty text needs both steps: searchTextChanged() leaves a shown search but does not touch a
    // folder's filter, which is cleared by searchFieldDidEndSearching().
    if (field->text().isEmpty())
        searchFieldDidEndSearching();
}

void BrowserWindowSearch::searchTextChanged(const QString& text)
{
    if (m_host.isClosed())
        return;
    const QString q = trimmedTypedText(text);
    Pane& pane = *m_host.activePane();
    const Destination::Search* shown = pane.destination().searchValue();
    if (q.isEmpty()) {
        if (shown)
            leaveSearch();
        return;
    }
    // Without index data the field filters the pane by name, as typing in the list does.
    if (!m_services.index().isReady()) {
        // Text equal to the listing's current filter needs no new match, so the filtering is
        // cancelled instead.
        BrowserViewController& browser = pane.browser();
        if (q == browser.listing().filter())
            browser.filtering().cancel();
        else
            browser.filtering().match(q, false);
        return;
    }
    // Further typing replaces the shown search in place and keeps its scope. With "re" shown for a
    // folder, typing "rep" navigates the pane itself to "rep" in that folder, without the
    // history-recording call used below for the first search.
    if (shown) {
        const Destination replaced = Destination::search(q, shown->scope);
        searchOf(pane).leave(replaced);
        pane.navigate(replaced);
        if (const std::optional<ResultsTitle> title = ResultsTitle::of(replaced); title && m_host.page())
            m_host.page()->setWindowTitle(title->window);
        m_host.updateHeaders();
        searchOf(pane).run();
        return;
    }
    // A search typed in a folder on this machine starts there when the index does not cover it.
    const URL* folder = pane.destination().folderURL();
    // Set before navigating, since this branch does not call run() itself. It is true only for a
    // folder with a file URL; starting from a search-less place that is not a folder gives false.
    searchOf(pane).startedInFolder = folder && folder->isFileURL();
    m_host.navigate(Destination::search(q), nullptr, std::nullopt, true, true);
}

void BrowserWindowSearch::leaveSearch()
{
    if (m_host.isClosed())
        return;
    Pane& pane = *m_host.activePane();
    Destination target = Destination::folder(pane.location());
    // The entry is copied before it is popped, and the navigation records no history, so leaving a
    // search undoes the step that began it. With back entries A, B and a search on top, the pane
    // goes to B and A remains. If the last entry is not a folder, the list is left alone and the
    // pane goes to its location.
    if (!pane.history.back.empty() && pane.history.back.back().isFolder()) {
        target = pane.history.back.back();
        pane.history.back.pop_back();
    }
    m_host.navigate(target, &pane, std::nullopt, false, true);
}

void BrowserWindowSearch::searchFieldDidEndSearching()
{
    if (m_host.isClosed())
        return;
    Pane& pane = *m_host.activePane();
    if (pane.destination().isSearch()) {
        leaveSearch();
        return;
    }
    BrowserViewController& browser = pane.browser();
    if (browser.listing().filter().isEmpty())
        browser.filtering().cancel();
    else
        browser.filtering().match(QString(), false);
}

// Returning false leaves the key to the field. Down only moves the focus to the pane; Return moves
// it too, then finishes the filtering before opening the selection, so what opens is chosen after
// filtering has ended.
bool BrowserWindowSearch::doCommand(FieldCommand command)
{
    if (command == FieldCommand::other || m_host.isClosed())
        return false;
    BrowserViewController& browser = m_host.activePane()->browser();
    if (QWidget* view = browser.modes().focusView())
        view->setFocus(Qt::OtherFocusReason);
    if (command == FieldCommand::insertNewline) {
        browser.filtering().finish();
        browser.opening().openSelection();
    }
    return true;
}

void BrowserWindowSearch::changeSearchScope(bool everywhere)
{
    Pane& pane = *m_host.activePane();
    if (!pane.destination().isSearch() || m_host.isClosed())
        return;
    // The user's choice: Everywhere stays everywhere.
    searchOf(pane).startedInFolder = false;
    // The folder offered is the pane's location, the same value that syncScopeBar() names in the
    // bar.
    rescope(pane, everywhere ? std::nullopt : std::optional(pane.location()));
}

// Reached from the scope bar for the active pane and from a runner's onScopeToFolder for whichever
// pane owns it. The title and headers belong to the active pane, so they change only when that is
// the one rescoped. No scope means everywhere.
void BrowserWindowSearch::rescope(Pane& pane, std::optional<URL> scope)
{
    const Destination::Search* shown = pane.destination().searchValue();
    if (!shown || m_host.isClosed())
        return;
    const Destination scoped = Destination::search(shown->query, std::move(scope));
    searchOf(pane).leave(scoped);
    pane.navigate(scoped);
    if (&pane == m_host.activePane()) {
        if (const std::optional<ResultsTitle> title = ResultsTitle::of(scoped); title && m_host.page())
            m_host.page()->setWindowTitle(title->window);
        m_host.updateHeaders();
    }
    syncScopeBar();
    searchOf(pane).run();
}

SearchFiltersController* BrowserWindowSearch::filtersEditor() const
{
    return m_filters;
}

void BrowserWindowSearch::showFilters(QWidget* anchor)
{
    if (m_host.isClosed() || !anchor)
        return;
    Pane& pane = *m_host.activePane();
    const Destination::Search* shown = pane.destination().searchValue();
    if (!shown)
        return;
    // The context is taken as the editor opens, tying it to the search shown at that moment.
    // m_filters only watches the editor and becomes null by itself once the editor is gone.
    SearchFilterContext context = m_host.filterContext(pane);
    m_filters = new SearchFiltersController(shown->query, std::move(context), anchor);
    m_filters->showBelow(anchor);
}

void BrowserWindowSearch::setSearchCase(bool matchCase)
{
    Pane& pane = *m_host.activePane();
    const Destination::Search* shown = pane.destination().searchValue();
    if (!shown || m_host.isClosed())
        return;
    const QString q2 = IndexQuery::settingCase(matchCase, shown->query);
    // A query already in the wanted form, or one that would become empty, keeps the current
    // results and starts no new run.
    if (q2 == shown->query || q2.isEmpty())
        return;
    const Destination rewritten = Destination::search(q2, shown->scope);
    searchOf(pane).leave(rewritten);
    pane.navigate(rewritten);
    m_host.updateChrome();
    // setText() does not emit textEdited, so writing the new query here does not come back as a
    // second search.
    if (m_field)
        m_field->setText(q2);
    searchOf(pane).run();
}

void BrowserWindowSearch::saveSearch()
{
    const Destination::Search* shown = m_host.activePane()->destination().searchValue();
    if (!shown || m_host.isClosed())
        return;
    // The query fills both leading fields of the saved search; a path is added only for a scoped
    // one, so a search everywhere is stored without it.
    SavedSearch search {shown->query, shown->query, std::nullopt};
    if (shown->scope)
        search.scopePath = QString::fromStdString(shown->scope->path());
    if (!m_services.savedSearches().save(search))
        return;
    if (SidebarViewController* sidebar = m_host.sidebar())
        sidebar->highlight(SidebarTarget::search(search));
}

void BrowserWindowSearch::indexChanged(const Notification* notification)
{
    // With no notification, or one that carries no IndexChanges, everything is assumed to have
    // changed, so that a refresh is not missed.
    IndexChanges changes = IndexChanges::all();
    if (notification) {
        const QVariant value = notification->userInfo.value(QLatin1String(FileIndex::changesKey));
        if (value.canConvert<IndexChanges>())
            changes = value.value<IndexChanges>();
    }
    bool touched = false;
    for (const auto& pane : m_host.panes())
        touched = touched || (pane->search && pane->search->affects(changes));
    if (!touched)
        return;
    // Changes accumulate until the throttle fires: two relevant notifications before that lead to
    // one refresh with their union. Changes that affect no pane's search return above and are not
    // added.
    m_pendingSearchChanges.formUnion(changes);
    // The throttle may call back later, so the request holds a guarded pointer rather than a bare
    // `this`.
    m_indexRefresh.request([self = QPointer(this)] {
        if (self)
            self->refreshSearches();
    });
}

void BrowserWindowSearch::refreshSearches()
{
    // Taken and reset in one step before anything else, so changes that arrive during the refresh
    // are collected for the next one.
    const IndexChanges changes = std::exchange(m_pendingSearchChanges, IndexChanges());
    if (m_host.isClosed())
        return;
    for (const auto& pane : m_host.panes()) {
        const Destination& destination = pane->destination();
        // Skips panes that kept a runner from an earlier search but now show something else, such
        // as a folder.
        if (!pane->search || !(destination.isSearch() || destination.isRecents() || destination.isDuplicates()))
            continue;
        pane->search->refreshAfterIndexChange(changes);
    }
}

void BrowserWindowSearch::indexPhaseChanged()
{
    m_host.refreshStatus();
}

bool BrowserWindowSearch::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: the field reports events while it is destroyed, when it is no longer a field.
    if (event->type() != QEvent::KeyPress || watched != m_field)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries KeypadModifier and still counts as a plain key. Any other
    // modifier, as in Shift+Down, leaves the key to the field for its normal editing.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Down:
        return doCommand(FieldCommand::moveDown);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return doCommand(FieldCommand::insertNewline);
    case Qt::Key_Escape:
        // Escape cancels the search as the field's cancel button does.
        if (m_field->text().isEmpty() && !m_host.activePane()->destination().isSearch()
            && m_host.activePane()->browser().listing().filter().isEmpty())
            return false;
        // clear() does not emit textEdited, so the change handler has to be called by hand for the
        // search or filter to end.
        m_field->clear();
        controlTextDidChange(m_field);
        return true;
    default:
        return false;
    }
}

} // namespace vf
