/*
 * Turns the URL picked in the browser into container cards, rebuilding them only when their
 * content differs. configure() builds a display value from the copies and the store, compares it
 * with the one on show and calls rebuild() on a difference. Facts about this computer come from a
 * background coroutine, which stores its answer in m_found and calls configure() again, so cards
 * may first appear without them. A timer refreshes the store while the view is visible.
 */
#include "DevInspector/ContainerInspectorView.h"

#include "Containers/ContainerStore.h"
#include "Desktop/Terminals.h"
#include "Dev/ProjectActions.h"
#include "Dev/ProjectEditors.h"
#include "Inspector/InspectorCard.h"
#include "Platform/DesktopEntry.h"
#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Support/Collation.h"
#include "Support/OwnThread.h"

#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

#include <sys/stat.h>

namespace vf {

namespace {

// Names as the file browser orders them: digit runs by value, letter case ignored.
bool namedBefore(const ContainerInfo& a, const ContainerInfo& b)
{
    return Collation::localizedStandardCompare(a.name, b.name) < 0;
}

// Compose project names match without regard to case, so a folder "shop" finds containers labelled
// "Shop". A container without Compose labels belongs to no project.
bool inProject(const ContainerInfo& container, const QString& name)
{
    return container.compose && QString::compare(container.compose->project, name, Qt::CaseInsensitive) == 0;
}

// The bind mounts' sources that are absolute paths, in mount order, repeats kept.
std::vector<QString> bindSources(const std::optional<ContainerInfo>& container)
{
    std::vector<QString> sources;
    if (!container)
        return sources;
    for (const ContainerMount& mount : container->mounts)
        if (mount.kind == ContainerMount::Kind::bind && mount.source.startsWith(u'/'))
            sources.push_back(mount.source);
    return sources;
}

// The parameters are taken by value because the coroutine still uses the folder after it has been
// suspended. The result is false both when no terminal is found and when starting it fails.
QCoro::Task<bool> openTerminalWith(std::optional<QString> chosen, URL folder)
{
    QStringList known;
    for (const Prefs::Terminal& row : Prefs::terminals())
        known.append(row.bundleID);
    // Preferences and environment are read here, before the work moves to its own thread; the
    // lambda carries only copies.
    auto finding = [chosen = chosen.value_or(QString()), known, environment = Terminals::Environment::current()] {
        return Terminals::find(chosen, known, environment);
    };
    const std::optional<std::vector<std::string>> command = co_await OwnThread::run(std::move(finding));
    // The folder is the terminal's working directory, never one of its arguments: it comes
    // from a container's labels, and a terminal would run an argument as a program.
    co_return command && ApplicationLaunch::start(*command, folder.path());
}

} // namespace

// The closures keep a reference to the preferences, which must outlive them. The chosen terminal
// is read at each call, so a changed preference counts from the next opening.
ContainerInspectorView::Actions ContainerInspectorView::liveActions(const Prefs& preferences)
{
    Actions actions;
    actions.openCommandFile = [&preferences](QString name, std::string body) {
        return ProjectActions::openCommandFile(std::move(name), std::move(body), preferences);
    };
    actions.openTerminalIn = [&preferences](URL folder) { return openTerminalWith(preferences.terminal(), std::move(folder)); };
    return actions;
}

ContainerInspectorView::ContainerInspectorView(Prefs& preferences, const ContainerCopyStore& copies, ContainerStore& store,
                                               Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_copies(copies)
    , m_store(&store)
    , m_actions(std::move(actions))
    , m_stack(new QVBoxLayout(this))
{
    // Only the actions the caller left empty are filled in, so a test can replace one and keep the
    // other.
    const Actions live = liveActions(preferences);
    if (!m_actions.openCommandFile)
        m_actions.openCommandFile = live.openCommandFile;
    if (!m_actions.openTerminalIn)
        m_actions.openTerminalIn = live.openTerminalIn;
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    m_aging.setInterval(std::chrono::seconds(15));
    connect(&m_aging, &QTimer::timeout, this, [this] {
        if (m_store && isVisible())
            m_store->refresh();
    });
    // Starts hidden, as there is nothing to show yet; an explicit hide also keeps Qt from showing
    // the view along with its parent. configure() makes it visible.
    hide();
}

// A lookup may still be suspended when the view goes. Its QPointer is null by then and its token
// cancelled, so it drops its result.
ContainerInspectorView::~ContainerInspectorView()
{
    m_reading.cancel();
}

std::vector<InspectorCard*> ContainerInspectorView::cards() const
{
    std::vector<InspectorCard*> made;
    for (const auto& entry : m_cards)
        made.push_back(entry.second);
    return made;
}

// Null when no card with that id is on show. The pointer is good only until the next rebuild(),
// which discards all the cards.
InspectorCard* ContainerInspectorView::card(const QString& id) const
{
    for (const auto& [made, shown] : m_cards)
        if (made == id)
            return shown;
    return nullptr;
}

// Also called by reading() with the unchanged URL once its answer is in, so it must be repeatable:
// the same URL with the same data ends at the comparison with m_display and leaves the cards
// alone.
void ContainerInspectorView::configure(const std::optional<URL>& url)
{
    m_url = url;
    std::optional<Display> next;
    if (url && m_copies.isStack(*url)) {
        next = stackDisplay(*url);
    } else if (url) {
        if (std::optional<ContainerCopyStore::Copy> copy = m_copies.copy(*url)) {
            Shown shown;
            shown.container = m_store ? m_store->container(copy->source.id) : std::nullopt;
            if (m_store)
                if (const auto busy = m_store->busy().find(copy->source.id); busy != m_store->busy().end())
                    shown.busy = busy->second;
            shown.onThisMac = onThisMac(Asked {std::nullopt, bindSources(shown.container)});
            shown.source = std::move(copy->source);
            shown.top = std::move(copy->top);
            next = std::move(shown);
        }
    }
    // With nothing to show, a running lookup is pointless, and its late answer must not set this
    // off again.
    if (!next)
        stopReading();
    setVisible(next.has_value());
    if (!next)
        m_aging.stop();
    else if (!m_aging.isActive())
        m_aging.start();
    if (next == m_display)
        return;
    m_display = std::move(next);
    rebuild();
}

// Gives none when the store is gone or no container belongs to the project, which hides the view.
// The folder's last path component is taken as the project name.
std::optional<ContainerInspectorView::Display> ContainerInspectorView::stackDisplay(const URL& url)
{
    if (!m_store)
        return std::nullopt;
    const QString name = QString::fromStdString(url.lastPathComponent());
    std::vector<ContainerInfo> members;
    for (const ContainerInfo& container : m_store->containers())
        if (inProject(container, name))
            members.push_back(container);
    if (members.empty())
        return std::nullopt;
    // Sorted for display, so "web2" comes before "web10"; names that compare equal keep the
    // store's order.
    std::stable_sort(members.begin(), members.end(), namedBefore);

    StackShown shown;
    if (std::optional<ContainerEngine> engine = m_copies.engineFolder(url.deletingLastPathComponent()))
        shown.engine = engine->name;
    else if (m_store->engine())
        shown.engine = m_store->engine()->name;
    // The card has room for one action: the first busy container in name order decides it.
    for (const ContainerInfo& member : members) {
        if (const auto busy = m_store->busy().find(member.id); busy != m_store->busy().end()) {
            shown.busy = busy->second;
            break;
        }
    }
    // The store's own order decides whose label counts; a relative one never does.
    for (const ContainerInfo& container : m_store->containers()) {
        if (inProject(container, name) && container.compose->workingDirectory
            && container.compose->workingDirectory->startsWith(u'/')) {
            shown.directory = URL::fileURL(container.compose->workingDirectory->toStdString(), true);
            break;
        }
    }
    shown.project = members.front().compose ? members.front().compose->project : name;
    shown.containers = std::move(members);
    shown.onThisMac = onThisMac(Asked {shown.directory, {}});
    return shown;
}

// A known answer is returned at once, and an empty question is answered without a lookup.
// Otherwise the result is none while one runs, and a lookup starts only if this very question is
// not already being asked. Asked compares its sources in order, so the same mounts in another
// order count as a new question.
std::optional<ContainerInspectorView::OnThisMac> ContainerInspectorView::onThisMac(const Asked& asked)
{
    if (m_found && m_found->asked == asked)
        return m_found;
    if (!asked.directory && asked.sources.empty())
        return OnThisMac {asked, std::nullopt, {}, {}};
    if (m_asking != asked)
        read(asked);
    return std::nullopt;
}

// The source is replaced after cancelling so that the new lookup gets a token that is not already
// cancelled. m_asking is set before the coroutine starts, because reading() drops any answer that
// does not match it.
void ContainerInspectorView::read(const Asked& asked)
{
    m_reading.cancel();
    m_reading = CancelSource();
    m_asking = asked;
    ++m_readsStarted;
    spawn(reading(QPointer(this), asked, m_reading.token()), "ContainerInspectorView.read");
}

// m_found stays, so returning to the same question needs no new lookup.
void ContainerInspectorView::stopReading()
{
    m_reading.cancel();
    m_reading = CancelSource();
    m_asking.reset();
}

// Static and holding a QPointer, since the view can be destroyed during any of the waits; self is
// touched only after the last one.
QCoro::Task<void> ContainerInspectorView::reading(QPointer<ContainerInspectorView> self, Asked asked, CancelToken token)
{
    std::vector<URL> folders;
    if (asked.directory)
        folders.push_back(*asked.directory);
    const std::vector<URL> existing = co_await StackProjects::existing(std::move(folders));
    const std::optional<URL> folder = existing.empty() ? std::nullopt : std::optional(existing.front());
    const std::set<QString> sources = co_await present(asked.sources);
    // Editors are looked up only when the stack's folder exists, since they could open nothing
    // otherwise.
    std::vector<OpenWithApp> editors;
    if (folder)
        editors = co_await ProjectEditors::installed();
    if (!self || token.isCancelled() || self->m_asking != asked)
        co_return;
    // m_found must be set before configure() runs, or onThisMac() would find no answer and start
    // the same lookup again.
    self->m_found = OnThisMac {asked, folder, sources, std::move(editors)};
    self->m_asking.reset();
    self->configure(self->m_url);
}

// Runs stat on its own thread so that a slow disk does not hold up the interface. Asked for "/a",
// "/a" and "/b" with "/b" missing, it gives just "/a". A symbolic link whose target is gone counts
// as missing.
QCoro::Task<std::set<QString>> ContainerInspectorView::present(std::vector<QString> paths)
{
    if (paths.empty())
        co_return {};
    auto work = [paths = std::move(paths)] {
        std::set<QString> found;
        for (const QString& path : paths) {
            struct stat status {};
            // An item that cannot be examined counts as absent.
            if (::stat(path.toStdString().c_str(), &status) == 0)
                found.insert(path);
        }
        return found;
    };
    co_return co_await OwnThread::run(std::move(work));
}

// Old cards are hidden at once but deleted later, from the event loop, because a click inside one
// of them may have led here.
void ContainerInspectorView::rebuild()
{
    for (const auto& [id, made] : m_cards) {
        m_stack->removeWidget(made);
        made->hide();
        made->deleteLater();
    }
    m_cards.clear();
    if (!m_display)
        return;
    ++m_rebuilds;
    if (const auto* stack = std::get_if<StackShown>(&*m_display)) {
        stackCard(*stack);
    } else {
        const Shown& shown = std::get<Shown>(*m_display);
        containerCard(shown);
        mountsCard(shown);
    }
}

// Cards stack from top to bottom in the order of these calls. Each is recorded in m_cards, which
// rebuild() needs to remove it again.
InspectorCard* ContainerInspectorView::makeCard(const QString& id, const QString& title, const QString& symbol,
                                                QWidget* content, QWidget* accessory)
{
    auto* made = new InspectorCard(id, title, symbol, content, accessory, m_preferences.defaults(), this);
    m_stack->addWidget(made);
    // At once: a layout shows a view added to a shown parent only on the next turn of the loop.
    made->show();
    m_cards.emplace_back(id, made);
    return made;
}

void ContainerInspectorView::open(const URL& url)
{
    if (onOpen)
        onOpen(url);
}

// Calls rebuild() directly: the display has not changed, so configure() would return before making
// new labels.
void ContainerInspectorView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Labels take their colours when made: a new palette makes them anew.
    if (event->type() == QEvent::PaletteChange && m_display)
        rebuild();
}

} // namespace vf
