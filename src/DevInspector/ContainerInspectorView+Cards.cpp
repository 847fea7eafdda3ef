/*
 * Builds the inspector's cards for one container or a whole Compose project: rows of facts, a
 * state or count in the header, and buttons. containerCard and mountsCard draw from Shown and
 * stackCard from StackShown; they make the content first and pass it to makeCard. Button rows come
 * from actions and stackActions, where a progress row replaces the start and stop kind of button
 * while an action is under way. Callbacks may run long after the card was made, so they copy the
 * containers and folders they need and reach the view and the store through guarded pointers.
 */
#include "DevInspector/ContainerInspectorView.h"

#include "Containers/ContainerControl.h"
#include "Containers/ContainerStore.h"
#include "Dev/ProjectEditors.h"
#include "DevInspector/ActionButton.h"
#include "DevInspector/CardText.h"
#include "DevInspector/FlowView.h"
#include "DevInspector/LinkButton.h"
#include "DevInspector/MountRow.h"
#include "Icons/SymbolPixmap.h"
#include "Inspecting/InspectorColors.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorRows.h"
#include "Platform/Spawn.h"
#include "Support/Format.h"
#include "Support/Sounds.h"
#include "Theme/ThemeStyle.h"
#include "Views/BusyIndicator.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/SheetPresenter.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QIcon>
#include <QPixmap>
#include <QLocale>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vf {

namespace {

// The context must stay the class's name and the comment must match the catalogue's, since Qt
// looks a text up by all three.
QString localized(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("ContainerInspectorView", text, comment);
}

ContainerControl::Present presenterOn(QWidget* window)
{
    // The presenter may be called after the window has closed; a guarded pointer then reads as
    // null instead of dangling.
    QPointer<QWidget> shown(window);
    return [shown](Alert alert, std::function<void(int)> response) {
        SheetPresenter::present(alert, shown, std::move(response));
    };
}

// Views one under the other at the leading edge, each as wide as the column.
QWidget* column(const std::vector<QWidget*>& views, int spacing)
{
    // Made without a parent; the views become its children through the layout, and the caller has
    // to place the result in a layout or card of its own.
    auto* made = new QWidget;
    auto* layout = new QVBoxLayout(made);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* view : views)
        layout->addWidget(view);
    return made;
}

// open is taken by value so that it lives in this coroutine until the end: a task made by a lambda
// may refer to the lambda's captures while it is suspended.
QCoro::Task<void> openTerminalOrBeep(std::function<QCoro::Task<bool>(URL)> open, URL folder)
{
    QCoro::Task<bool> opening = open(std::move(folder));
    const bool opened = co_await std::move(opening);
    if (!opened)
        Sounds::beep();
}

} // namespace

// Port 80/tcp published on host port 8080 reads "8080 → 80/tcp", an unpublished one "80/tcp".
// Entries keep the order in which they first occur.
QString ContainerInspectorView::ports(const std::vector<ContainerPort>& ports)
{
    QStringList entries;
    for (const ContainerPort& port : ports) {
        const QString inside = QString::number(port.containerPort) + u'/' + port.proto;
        // The host address is left out: a mapping published on two addresses is listed once.
        const QString entry = port.hostPort ? QString::number(*port.hostPort) + QStringLiteral(" → ") + inside : inside;
        if (!entries.contains(entry))
            entries.append(entry);
    }
    return entries.join(QStringLiteral(", "));
}

// The palette is that of the widget the colour is meant for. The value is fixed when asked for, so
// labels made with it have to be made again after a palette change.
QColor ContainerInspectorView::color(Tone tone, const QWidget& on)
{
    const Appearance appearance = ThemeStyle::appearance();
    const QPalette& palette = on.palette();
    switch (tone) {
    case Tone::secondary:
        return InspectorColors::secondary(appearance, palette);
    case Tone::tertiary:
        return InspectorColors::tertiary(appearance, palette);
    case Tone::warning:
        return InspectorColors::warning(appearance, palette);
    case Tone::success:
        return InspectorColors::success(appearance, palette);
    case Tone::link:
        return InspectorColors::link(appearance, palette);
    }
    // Reached only by a value outside the enumeration. The switch has no default, so the compiler
    // can point out a tone added later and not handled.
    return palette.color(QPalette::WindowText);
}

// Only the WindowText role is changed, on a copy of the label's own palette. The label has no
// parent yet: the caller must give it to a layout or card.
ElidedLabel* ContainerInspectorView::small(const QString& text, const QColor& color)
{
    auto* made = new ElidedLabel(Qt::ElideRight);
    made->setFont(CardText::font(11));
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, color);
    made->setPalette(palette);
    made->setText(text);
    return made;
}

// States without a case of their own share one wording and the quiet colour, including any added
// later.
ElidedLabel* ContainerInspectorView::stateLabel(const ContainerInfo& container) const
{
    switch (container.state) {
    case ContainerInfo::State::running:
        return small(localized("Running", "Container state"), color(Tone::success, *this));
    case ContainerInfo::State::paused:
        return small(localized("Paused", "Container state"), color(Tone::warning, *this));
    case ContainerInfo::State::restarting:
        return small(localized("Restarting", "Container state"), color(Tone::warning, *this));
    default:
        return small(localized("Not Running", "Container state: stopped, exited or created"), color(Tone::secondary, *this));
    }
}

QWidget* ContainerInspectorView::progressRow(ContainerAction busy) const
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* spinner = new BusyIndicator;
    spinner->start();
    layout->addWidget(spinner);
    // The stretch gives the text all the width beside the spinner, so it is cut short with an
    // ellipsis only when the row is too narrow.
    layout->addWidget(small(ContainerControl::progress(busy), color(Tone::secondary, *this)), 1);
    return row;
}

// Has two forms: a container that can't be found leaves just the engine's row and a note in the
// header, with no buttons; one that is there gets all its facts and its actions.
InspectorCard* ContainerInspectorView::containerCard(const Shown& shown)
{
    auto* rows = new InspectorRows;
    const QString engineTitle = localized("Engine", "Inspector row: the container engine (Podman, Docker…)");
    QWidget* accessory = nullptr;
    QWidget* content = rows;
    if (!shown.container) {
        rows->setText({{engineTitle, shown.source.engineName}});
        accessory = small(localized("Not available", "Inspector: the container is gone, or its engine isn't running"),
                          color(Tone::secondary, *this));
    } else {
        const ContainerInfo& container = *shown.container;
        // The order here is the order on the card. The optional rows are added in between, so the
        // ID comes last whichever of them are present.
        std::vector<std::pair<QString, QString>> texts {
            {localized("Image", "Inspector row: a container's image"), container.image},
            {localized("Status", "Inspector row: a container's state (“Up 3 hours”)"), container.status},
            {engineTitle, shown.source.engineName}};
        if (!container.ports.empty())
            texts.emplace_back(localized("Ports", "Inspector row: a container's published ports"), ports(container.ports));
        if (container.created)
            texts.emplace_back(localized("Created", "Inspector row: creation date"), Format::longDate(container.created));
        texts.emplace_back(localized("ID", "Inspector row: a container's short ID"), container.shortID());
        rows->setText(texts);
        // An action under way takes the header over from the state, which is about to change.
        accessory = shown.busy ? small(ContainerControl::progress(*shown.busy), color(Tone::warning, *this))
                               : stateLabel(container);
        // The column takes rows in as a child; content must from here on be the column, not the
        // rows alone.
        content = column({rows, actions(container, shown.busy)}, 10);
    }
    return makeCard(QStringLiteral("container"), shown.source.name, QStringLiteral("shippingbox"), content, accessory);
}

// While an action is under way the whole row, Terminal included, gives way to the progress text.
// Otherwise an action that doesn't apply to the state is left out.
QWidget* ContainerInspectorView::actions(const ContainerInfo& container, const std::optional<ContainerAction>& busy)
{
    if (busy)
        return progressRow(*busy);
    auto* flow = new FlowView(6, 6);
    QPointer<ContainerInspectorView> self(this);
    // Copied so that the Terminal callback can do without the view; an empty pointer tells it that
    // the store is gone.
    QPointer<ContainerStore> store = m_store;
    for (ContainerAction action : allContainerActions) {
        if (!applies(action, container.state))
            continue;
        // The container is captured as it was when the card was made, since the data shown may
        // have been replaced by the time of the click. Both pointers are tested: the view supplies
        // the window for alerts, the store runs the action.
        flow->addItem(new ActionButton(ContainerControl::title(action), ContainerControl::symbol(action), [self, store, action, container] {
            if (self && store)
                ContainerControl::run(action, {container}, presenterOn(self->window()), *store);
        }));
    }
    // A copy of the function, so the callback doesn't reach into the view's members.
    auto open = m_actions.openCommandFile;
    auto* shell = new ActionButton(localized("Terminal", "Inspector button: a shell in the container"), QStringLiteral("terminal"),
                                   [store, container, open] {
                                       // The engine as it is now: the card may be older than its last change.
                                       const std::optional<ContainerEngine> engine =
                                           store ? store->engine() : std::nullopt;
                                       if (!engine) {
                                           Sounds::beep();
                                           return;
                                       }
                                       ContainerControl::openTerminalOrBeep(container, "/", *engine, open);
                                   });
    // Unlike the actions above, this button stays in place when it can't be used and is only
    // greyed out.
    shell->setEnabled(container.isRunning());
    shell->setToolTip(localized("Open a shell in the container, in your terminal", "Inspector: tooltip on Terminal"));
    flow->addItem(shell);
    flow->updateGeometry();
    return flow;
}

// Gives null when the container is gone or has no mounts; the caller must expect that and add no
// card.
InspectorCard* ContainerInspectorView::mountsCard(const Shown& shown)
{
    if (!shown.container || shown.container->mounts.empty())
        return nullptr;
    // A copy, because the shown data is constant and keeps its own order.
    std::vector<ContainerMount> mounts = shown.container->mounts;
    // Compares by character code, so capitals come first: "/Data" stands before "/app". Mounts
    // with the same destination keep the order they came in.
    std::stable_sort(mounts.begin(), mounts.end(), [](const ContainerMount& a, const ContainerMount& b) {
        return QString::compare(a.destination, b.destination, Qt::CaseSensitive) < 0;
    });
    QPointer<ContainerInspectorView> self(this);
    std::vector<QWidget*> rows;
    for (const ContainerMount& mount : mounts) {
        // Without onThisMac every mount counts as not being here. The test uses the source exactly
        // as the mount spells it.
        const bool here = shown.onThisMac && shown.onThisMac->sources.contains(mount.source);
        rows.push_back(new MountRow(mount, shown.top, here, [self](const URL& url) {
            if (self)
                self->open(url);
        }));
    }
    // Written in the user's locale, which may have digits or grouping of its own.
    QWidget* accessory = small(QLocale().toString(qlonglong(mounts.size())), color(Tone::secondary, *this));
    return makeCard(QStringLiteral("containerMounts"),
                    localized("Mounts", "Inspector section: a container's mounted folders and volumes"),
                    QStringLiteral("externaldrive.connected.to.line.below"), column(rows, 8), accessory);
}

// Shows the project as one unit: a line for each container in a single row, and the buttons for
// all of them underneath. The engine and directory rows appear only when they are known.
InspectorCard* ContainerInspectorView::stackCard(const StackShown& shown)
{
    auto* rows = new InspectorRows;
    std::vector<InspectorRows::Row> made;
    if (!shown.engine.isEmpty())
        made.emplace_back(localized("Engine", "Inspector row: the container engine (Podman, Docker…)"), InspectorRows::text(shown.engine));
    if (shown.directory) {
        const QString text = Format::tildePath(*shown.directory);
        QWidget* value = nullptr;
        // The path becomes a link only when the folder was found here; otherwise the same path is
        // plain text. The link opens the directory as shown, while the buttons below use the
        // folder that was found.
        if (shown.onThisMac && shown.onThisMac->folder) {
            QPointer<ContainerInspectorView> self(this);
            // The directory is copied into the callback because shown is only borrowed for this
            // call.
            auto* link = new LinkButton(text, CardText::font(12), [self, directory = *shown.directory] {
                if (self)
                    self->open(directory);
            });
            link->setToolTip(localized("Show this folder on this computer", "Inspector, Mounts: tooltip"));
            value = link;
        } else {
            value = InspectorRows::text(text);
        }
        made.emplace_back(localized("Directory", "Inspector row: the folder a Compose project runs from"), value);
    }
    QStringList lines;
    int running = 0;
    for (const ContainerInfo& container : shown.containers) {
        // With a status the line reads "web-1 — Up 3 hours"; without one the dash is left out too.
        lines.append(container.status.isEmpty() ? container.name : container.name + QStringLiteral(" — ") + container.status);
        running += container.isRunning() ? 1 : 0;
    }
    made.emplace_back(localized("Containers", "Inspector row: the containers in a Compose project"),
                      InspectorRows::text(lines.join(u'\n')));
    rows->set(made);

    const int total = int(shown.containers.size());
    // Of three containers, 3 running give the success tone, none the secondary and 1 or 2 the
    // warning tone.
    const Tone tone = running == total ? Tone::success : running == 0 ? Tone::secondary : Tone::warning;
    // The numbers are containers here, whereas the Compose card of a folder counts services with
    // at least one running container.
    QWidget* accessory = small(localized("%1 of %2 running", "Inspector, Compose: how many services run").arg(running).arg(total),
                               color(tone, *this));
    return makeCard(QStringLiteral("stack"), shown.project, QStringLiteral("square.stack.3d.up"),
                    column({rows, stackActions(shown)}, 10), accessory);
}

// Builds up to two lines. The first holds the project's actions or their progress; the second, for
// a folder found here, opens it in a terminal or an editor. The second stays usable while an
// action is under way, as it doesn't touch the containers.
QWidget* ContainerInspectorView::stackActions(const StackShown& shown)
{
    std::vector<QWidget*> parts;
    if (!shown.busy) {
        auto* flow = new FlowView(6, 6);
        QPointer<ContainerInspectorView> self(this);
        QPointer<ContainerStore> store = m_store;
        // The choice is made for the containers together, and each button carries a copy of the
        // full list, not just those its action applies to.
        for (ContainerAction action : ContainerControl::actions(shown.containers)) {
            flow->addItem(new ActionButton(ContainerControl::title(action), ContainerControl::symbol(action),
                                           [self, store, action, containers = shown.containers] {
                                               if (self && store)
                                                   ContainerControl::run(action, containers, presenterOn(self->window()), *store);
                                           }));
        }
        parts.push_back(flow);
    } else {
        parts.push_back(progressRow(*shown.busy));
    }
    if (shown.onThisMac && shown.onThisMac->folder) {
        auto* flow = new FlowView(6, 6);
        // Copied out of the view, so the button's callback needs no pointer back to it.
        auto open = m_actions.openTerminalIn;
        auto* terminal = new ActionButton(
            localized("Open in Terminal", "Menu command: open a shell in the selected folder"), QStringLiteral("terminal"),
            [open, folder = *shown.onThisMac->folder] {
                // The folder goes through StackProjects::open at the time of the click, and the
                // work continues in the callback. front() needs at least one entry, so this relies
                // on the callback not being called with an empty list.
                StackProjects::open({folder}, [open](std::vector<URL> existing) {
                    // The coroutine takes the URL by value: the list it comes from ends with this
                    // callback, while the terminal may still be opening.
                    spawn(openTerminalOrBeep(open, existing.front()), "ContainerInspectorView.openInTerminal");
                });
            });
        terminal->setToolTip(localized("Open the project folder in your terminal",
                                "Inspector, a Compose project: tooltip on Open in Terminal"));
        flow->addItem(terminal);
        // An empty menu would be of no use, so without editors the pull-down isn't made at all.
        if (!shown.onThisMac->editors.empty()) {
            auto* pullDown = new QToolButton;
            pullDown->setText(localized("Open With"));
            pullDown->setFont(CardText::font(11));
            // A click anywhere on the button opens the menu, as the button has no action of its
            // own.
            pullDown->setPopupMode(QToolButton::InstantPopup);
            pullDown->setToolButtonStyle(Qt::ToolButtonTextOnly);
            // The button is the parent because setMenu doesn't take ownership; the menu is then
            // deleted along with it.
            auto* menu = new QMenu(pullDown);
            for (const OpenWithApp& editor : shown.onThisMac->editors) {
                // A menu reads "&" as a mnemonic: the name shows as it is spelled.
                QAction* item = menu->addAction(QString(editor.look.name).replace(u'&', QStringLiteral("&&")));
                // An editor without an icon keeps a plain text item. Scaling keeps the
                // proportions, so an icon that isn't square fills 16 pixels on its longer side
                // only.
                if (editor.look.icon)
                    item->setIcon(QIcon(QPixmap::fromImage(editor.look.icon->scaled(16, 16, Qt::KeepAspectRatio,
                                                                                     Qt::SmoothTransformation))));
                // The path is what openStackWith later identifies the editor by. It is stored as
                // bytes, so a path that isn't valid UTF-8 comes back unchanged.
                item->setData(QByteArray::fromStdString(editor.url.path()));
            }
            // One connection serves all items, and the slot tells them apart by their data. With
            // the view as receiver, Qt ends the connection when the view is destroyed.
            connect(menu, &QMenu::triggered, this, &ContainerInspectorView::openStackWith);
            pullDown->setMenu(menu);
            flow->addItem(pullDown);
        }
        parts.push_back(flow);
    }
    return column(parts, 8);
}

// The item names only the editor; the folder is taken from what the view displays at the time of
// the click. If that has meanwhile become a container, or a project without a folder here, nothing
// happens.
void ContainerInspectorView::openStackWith(QAction* item)
{
    if (!item)
        return;
    const QByteArray application = item->data().toByteArray();
    // An item without data names no application. m_display must be known to hold a value before
    // the next step looks inside it.
    if (application.isEmpty() || !m_display)
        return;
    // get_if gives null instead of throwing when the variant holds the other kind of display.
    const auto* stack = std::get_if<StackShown>(&*m_display);
    if (!stack || !stack->onThisMac || !stack->onThisMac->folder)
        return;
    // The application's URL is captured by value, as the menu and its items may be gone when the
    // callback runs. Like the Terminal button, the callback counts on at least one folder in the
    // list.
    StackProjects::open({*stack->onThisMac->folder}, [app = URL::fileURL(application.toStdString())](std::vector<URL> existing) {
        if (!ProjectEditors::open(existing.front(), app))
            Sounds::beep();
    });
}

} // namespace vf
