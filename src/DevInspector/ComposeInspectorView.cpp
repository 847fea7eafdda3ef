/*
 * Keeps the Compose card in step with the selected folder. configure gathers the inputs and starts
 * reading, which awaits the reader and hands its result to finished; that fills the caches,
 * composes what is to be shown and passes it to show, which rebuilds the card if it differs.
 * m_reading marks the read under way and can cancel it, while m_readAgain holds one repeat. Clicks
 * in the card come back through act, and every callback guards against the view being gone.
 */
#include "DevInspector/ComposeInspectorView.h"

#include "Containers/ContainerControl.h"
#include "Containers/ContainerStore.h"
#include "DevInspector/ActionButton.h"
#include "DevInspector/CardStack.h"
#include "DevInspector/ContainerInspectorView.h"
#include "DevInspector/FlowView.h"
#include "DevInspector/ServiceRow.h"
#include "Inspector/InspectorCard.h"
#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Views/BusyIndicator.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/SheetPresenter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace vf {

namespace {

// Qt uses the comment as part of the look-up, so changing its words loses the translations filed
// under the old ones.
QString text(const char* source, const char* comment)
{
    return QCoreApplication::translate("ComposeInspectorView", source, comment);
}

// The default reader. Its arguments are taken by value because they must live in the coroutine
// while it is suspended.
QCoro::Task<ComposeInspectorView::Read> readFromDisk(URL folder, ComposeInspectorView::Inputs inputs)
{
    co_return co_await ComposeInspectorView::read(std::move(folder), std::move(inputs.directories),
                                                  std::move(inputs.resolved), std::move(inputs.cached));
}

// Two absent folders count as the same, an absent and a present one as different.
bool sameFolder(const std::optional<URL>& a, const std::optional<URL>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->lexicallyStandardized().path() == b->lexicallyStandardized().path();
}

} // namespace

ComposeInspectorView::ComposeInspectorView(Prefs& preferences, ContainerStore& store, Reader reader, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_store(&store)
    , m_reader(reader ? std::move(reader) : Reader(&readFromDisk))
    , m_stack(new QVBoxLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
}

// The coroutine itself isn't stopped: it wakes when its reader is done, sees the token or the
// empty pointer, and leaves.
ComposeInspectorView::~ComposeInspectorView()
{
    if (m_reading)
        m_reading->cancel();
}

// Also called for an unchanged folder, to read it again. Three such calls during one read set the
// flag three times and lead to a single repeat.
void ComposeInspectorView::configure(const std::optional<URL>& folder)
{
    const bool same = sameFolder(folder, m_folder);
    if (same && m_reading) {
        m_readAgain = true;
        return;
    }
    // The widget is still alive here, so only the token tells the old coroutine to drop its
    // result. Without it the former folder's services could appear under the new one.
    if (m_reading)
        m_reading->cancel();
    m_reading.reset();
    m_readAgain = false;
    // The old card must not stand for the new folder while that is being read. Its contents are
    // kept, and show makes the card visible again if they turn out equal.
    if (!same)
        hide();
    // finished passes m_folder itself, so the argument may be this very member: don't clear it
    // before this line.
    m_folder = folder;
    if (!m_folder || !m_store) {
        show(std::nullopt);
        return;
    }
    Inputs gathered = inputs(*m_folder, *m_store);
    // Set before spawning: a reader that completes without suspending reaches finished inside that
    // call, and m_reading must be there to be reset.
    m_reading.emplace();
    ++m_readsStarted;
    spawn(reading(QPointer(this), m_reader, *m_folder, std::move(gathered), m_reading->token()),
          "ComposeInspectorView.configure");
}

// Static, with all it needs passed by value, so that it holds no bare pointer to the view across
// the wait.
QCoro::Task<void> ComposeInspectorView::reading(QPointer<ComposeInspectorView> self, Reader reader, URL folder,
                                                Inputs inputs, CancelToken token)
{
    const Read found = co_await reader(std::move(folder), std::move(inputs));
    if (!self || token.isCancelled())
        co_return;
    self->finished(found);
}

void ComposeInspectorView::finished(const Read& read)
{
    // Reset first, or the configure call below would take the read for one still under way and
    // only set the flag again.
    m_reading.reset();
    remember(read);
    // Composed from the store's containers as they are now, not as they were when the read began.
    // Names and states are current, but a container whose label this read didn't resolve waits for
    // the next.
    show(m_store && m_folder ? compose(*m_folder, read, *m_store) : std::nullopt);
    if (m_readAgain)
        configure(m_folder);
}

std::vector<ServiceRow*> ComposeInspectorView::rows() const
{
    std::vector<ServiceRow*> made;
    for (const QPointer<ServiceRow>& row : m_rows)
        if (row)
            made.push_back(row);
    return made;
}

std::vector<ActionButton*> ComposeInspectorView::projectButtons() const
{
    std::vector<ActionButton*> made;
    for (const QPointer<ActionButton>& button : m_projectButtons)
        if (button)
            made.push_back(button);
    return made;
}

// The accessory is null without a card; the cast then gives null as well and the text is empty.
QString ComposeInspectorView::headerText() const
{
    const auto* label = qobject_cast<const ElidedLabel*>(m_accessory);
    return label ? label->text() : QString();
}

void ComposeInspectorView::act(ContainerAction action, std::vector<ContainerInfo> containers)
{
    if (!m_store)
        return;
    // Guarded because an alert may come long after the click, when the window has closed.
    QPointer<QWidget> shownOn(window());
    ContainerControl::run(action, std::move(containers),
                          [shownOn](Alert alert, std::function<void(int)> response) {
                              SheetPresenter::present(alert, shownOn, std::move(response));
                          },
                          *m_store);
}

void ComposeInspectorView::show(const std::optional<Shown>& shown)
{
    // Comes before the comparison: configure may have hidden the view, and equal contents would
    // otherwise return with it still hidden.
    setVisible(shown.has_value());
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (m_card) {
        // Deletion waits for the event loop, so a handler still running inside the old card can
        // end first. Until then the card remains a child, hence the hiding.
        m_stack->removeWidget(m_card);
        m_card->hide();
        m_card->deleteLater();
    }
    // These all point into the old card and are cleared together, so the accessors give out
    // nothing that is about to be deleted.
    m_card = nullptr;
    m_rows.clear();
    m_projectButtons.clear();
    m_spinner = nullptr;
    m_flow = nullptr;
    m_accessory = nullptr;
    if (!m_shown)
        return;

    QPointer<ComposeInspectorView> self(this);
    auto* list = new CardStack;
    for (const Service& service : m_shown->services) {
        auto* row = new ServiceRow(
            service,
            [self](const QString& id) {
                if (self && self->onOpenContainer)
                    self->onOpenContainer(id);
            },
            [self](ContainerAction action, std::vector<ContainerInfo> containers) {
                if (self)
                    self->act(action, std::move(containers));
            });
        list->add(row);
        m_rows.emplace_back(row);
    }

    std::vector<ContainerInfo> all;
    for (const Service& service : m_shown->services)
        all.insert(all.end(), service.containers.begin(), service.containers.end());
    // A compose file with no containers yet gets rows but no project buttons.
    if (!all.empty()) {
        m_flow = new FlowView(6, 6);
        // While any container of the project is busy the spinner replaces both buttons, so a
        // second action can't be started from here.
        if (!m_shown->busy.empty()) {
            m_spinner = new BusyIndicator;
            m_spinner->start();
            m_flow->addItem(m_spinner);
        } else {
            const std::pair<ContainerAction, QString> offered[] {
                {ContainerAction::start, text("Start All", "Compose card: start every container of the project")},
                {ContainerAction::stop, text("Stop All", "Compose card: stop every container of the project")}};
            for (const auto& [action, title] : offered) {
                // One container the action applies to is enough to offer it; the button still
                // passes them all.
                const bool applicable = std::any_of(all.begin(), all.end(), [action](const ContainerInfo& container) {
                    return applies(action, container.state);
                });
                if (!applicable)
                    continue;
                auto* button = new ActionButton(title, ContainerControl::symbol(action), [self, action, all] {
                    if (self)
                        self->act(action, all);
                });
                m_flow->addItem(button);
                m_projectButtons.emplace_back(button);
            }
        }
        m_flow->updateGeometry();
        // Must precede adding the flow, so that the wider gap falls after the last service row.
        if (!list->isEmpty())
            list->setSpacingAfterLast(10);
        list->add(m_flow);
    }

    // Counts services, not containers: with web-1 running, web-2 stopped and db without
    // containers, the header says 1 of 2.
    const auto running = std::count_if(m_shown->services.begin(), m_shown->services.end(), [](const Service& service) {
        return std::any_of(service.containers.begin(), service.containers.end(),
                           [](const ContainerInfo& container) { return container.isRunning(); });
    });
    m_accessory = ContainerInspectorView::small(text("%1 of %2 running", "Inspector, Compose: how many services run")
                                                    .arg(qint64(running))
                                                    .arg(qint64(m_shown->services.size())),
                                                ContainerInspectorView::color(ContainerInspectorView::Tone::secondary, *this));
    m_card = new InspectorCard(QStringLiteral("compose"), QStringLiteral("Compose"), QStringLiteral("square.stack.3d.up"),
                               list, m_accessory, m_preferences.defaults(), this);
    m_card->setAccessibleName(QStringLiteral("Compose"));
    m_stack->addWidget(m_card);
}

void ComposeInspectorView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Labels take their colours when made: a new palette draws the card anew.
    if (event->type() == QEvent::PaletteChange && m_shown) {
        // The contents move to a local because show compares its argument with m_shown and would
        // find it equal to itself. A moved-from optional still holds a value, so the reset is
        // needed for show to see a difference in every case.
        const std::optional<Shown> kept = std::move(m_shown);
        m_shown.reset();
        show(kept);
    }
}

} // namespace vf
