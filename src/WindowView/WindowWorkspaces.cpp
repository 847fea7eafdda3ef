/*
 * Ties the stored workspaces to the windows that show them: a controller's state carries the
 * workspace's name, and openControllers() finds the members by it. Saving and updating read the
 * tabs of the window that asked and mark its controllers with the name. The sheets for saving,
 * renaming and deleting answer later through callbacks, which hold this object by QPointer and
 * look things up afresh. Controllers that belong to other services are left out.
 */
#include "WindowView/WindowWorkspaces.h"

#include "Browser/BrowserServices.h"
#include "Icons/IconCache.h"
#include "Places/Places.h"
#include "Platform/URL.h"
#include "Records/WorkspaceChecks.h"
#include "Remote/RemoteCopyStore.h"
#include "Remote/RemoteServices.h"
#include "Support/Format.h"
#include "Theme/ThemeSurfaceRole.h"
#include "ThemeView/ThemeStyleView.h"
#include "Window/SavedDestinations.h"
#include "WindowSheets/SaveWorkspaceController.h"
#include "WindowSheets/SheetFont.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowSnapshot.h"
#include "WindowView/WorkspaceWindows.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vf {

namespace {

// Supplies the base class with its path and server lookups. The lambda keeps a reference to the
// services, so they must outlive the names.
Workspaces::Names namesOf(BrowserServices& services)
{
    Workspaces::Names names;
    names.pathBytes = &SavedDestinations::pathBytes;
    names.serverAt = [&services](const QString& path) -> std::optional<QString> {
        const std::optional<std::string> bytes = SavedDestinations::pathBytes(path);
        if (!bytes)
            return std::nullopt;
        const URL folder = URL::fileURL(*bytes, true).lexicallyStandardized();
        const auto copy = services.remote().copies().server(folder);
        // Only the top folder of a server's copy gets the server's name. If the top is /copies/a,
        // then /copies/a answers with it and /copies/a/docs with nothing. Both sides are
        // standardized so that a different spelling of the same path still matches.
        if (!copy || copy->top.lexicallyStandardized().path() != folder.path())
            return std::nullopt;
        return copy->server.name;
    };
    return names;
}

URL folderOf(const QString& path)
{
    return URL::fileURL(SavedDestinations::pathBytes(path).value_or(path.toStdString()), true);
}

} // namespace

// The reconnection starts with the real mount functions and no browsing function, so browsing()
// falls back to the remote services. The checks are shared so that a coroutine can keep them
// beyond this object's life.
WindowWorkspaces::WindowWorkspaces(BrowserServices& services)
    : Workspaces(services.preferences(), namesOf(services))
    , reconnection {services.mounter().mount, &ServerConnection::mounted, nullptr}
    , m_services(services)
    , m_checks(std::make_shared<WorkspaceChecks>(&SavedDestinations::pathBytes))
{
}

// Stores the workspace first, then marks the controllers it was taken from as its members, so that
// opening it later finds these windows.
void WindowWorkspaces::save(const Workspace& workspace, const std::vector<BrowserWindowController*>& from)
{
    Workspaces::save(workspace);
    for (BrowserWindowController* controller : from) {
        if (&controller->services() == &m_services && !controller->isClosed())
            controller->state().workspaceName = workspace.name;
    }
}

std::vector<BrowserWindowController*> WindowWorkspaces::ownedControllers(QWidget* window) const
{
    return WorkspaceWindows(m_services).ownedControllers(window);
}

// Handles of another kind fail the cast and are skipped. A controller without a workspace never
// matches, since an empty optional equals no name, not even an empty one.
std::vector<BrowserWindowController*> WindowWorkspaces::openControllers(const QString& name) const
{
    std::vector<BrowserWindowController*> found;
    if (!m_services.windows().controllers)
        return found;
    for (BrowserWindowHandle* handle : m_services.windows().controllers()) {
        auto* controller = dynamic_cast<BrowserWindowController*>(handle);
        if (controller && &controller->services() == &m_services && !controller->isClosed()
            && controller->state().workspaceName == name)
            found.push_back(controller);
    }
    return found;
}

// The members are collected before the first name changes, so renaming one can't hide the next. An
// empty newName leaves them without a workspace.
void WindowWorkspaces::membersRenamed(const QString& name, const std::optional<QString>& newName)
{
    for (BrowserWindowController* controller : openControllers(name))
        controller->state().workspaceName = newName;
}

// Overwrites a stored workspace with the present tabs of the window. It does nothing without owned
// controllers or when the name isn't stored, so it neither saves an empty setup nor creates a new
// one.
void WindowWorkspaces::update(const QString& name, QWidget* from)
{
    const std::vector<BrowserWindowController*> owned = ownedControllers(from);
    if (owned.empty())
        return;
    const std::optional<Workspace> stored = named(name);
    if (!stored)
        return;
    save(WorkspaceWindows::workspace(stored->name, owned, false), owned);
}

// Builds a preview with one entry per tab and one folder per pane, proposes a name and presents
// the sheet. Nothing is stored until the sheet calls back.
void WindowWorkspaces::saveCurrent(QWidget* from)
{
    const std::vector<BrowserWindowController*> owned = ownedControllers(from);
    if (owned.empty())
        return;
    std::vector<SaveWorkspaceController::Tab> tabs;
    for (const BrowserWindowController* controller : owned) {
        const QStringList paths = controller->state().snapshot();
        const std::vector<qint64> modes = controller->state().snapshotModes();
        SaveWorkspaceController::Tab tab;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const URL folder = folderOf(paths[i]);
            // The list of modes may be shorter than the list of paths, and 0 fills in: three paths
            // with the modes {2} give 2, 0 and 0.
            tab.push_back({Places::displayName(folder, m_services.copies(), m_services.archiveCache(),
                                               m_services.folderNames()),
                           Format::tildePath(folder), m_services.icons().icon(folder.path(), true),
                           std::size_t(i) < modes.size() ? modes[std::size_t(i)] : 0});
        }
        tabs.push_back(std::move(tab));
    }

    // The tab group's workspace when it has one, else the name of the first tab's folder.
    std::optional<QString> proposed;
    for (const BrowserWindowController* controller : owned) {
        if (controller->state().workspaceName) {
            proposed = controller->state().workspaceName;
            break;
        }
    }
    if (!proposed) {
        proposed = Places::displayName(owned.front()->pane().location(), m_services.copies(),
                                       m_services.archiveCache(), m_services.folderNames());
    }

    QPointer<QWidget> window = owned.front()->window();
    // Reads the window's tabs again when the answer comes, since they may have changed while the
    // sheet was up. If the window is gone by then, nothing is saved.
    auto save = [self = QPointer(this), window](const QString& name) {
        if (!self)
            return;
        const std::vector<BrowserWindowController*> now =
            window ? self->ownedControllers(window) : std::vector<BrowserWindowController*> {};
        if (!now.empty())
            self->save(WorkspaceWindows::workspace(name, now, false), now);
    };
    auto* sheet = new SaveWorkspaceController(*this, std::move(tabs), *proposed, std::move(save));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    SheetPresenter::presentDialog(sheet, window);
}

void WindowWorkspaces::askToRename(const QString& name, QWidget* in)
{
    auto* prompt = new QDialog;
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setWindowTitle(tr("Rename Workspace"));
    auto* stack = new QVBoxLayout(prompt);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    auto* message = new QLabel(tr("Rename Workspace"));
    message->setTextFormat(Qt::PlainText);
    message->setFont(sheetFont(13, QFont::DemiBold));
    stack->addWidget(message);
    auto* field = new QLineEdit(name);
    field->setObjectName(QStringLiteral("workspaceName"));
    field->setPlaceholderText(tr("Name", "Placeholder: the new workspace's name"));
    field->setFixedSize(260, 24);
    ThemeStyleView::bind(*field, ThemeSurfaceRole::preview);
    stack->addWidget(field);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"));
    // Buttons in a dialog are auto-default in Qt, so Cancel could otherwise take the Return key
    // from Rename while it has the focus.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    auto* renameButton = new QPushButton(tr("Rename", "Button: rename the workspace"));
    renameButton->setDefault(true);
    buttons->addWidget(renameButton);
    stack->addLayout(buttons);

    QObject::connect(cancel, &QPushButton::clicked, prompt, &QDialog::reject);
    QObject::connect(renameButton, &QPushButton::clicked, prompt,
                     [self = QPointer(this), prompt, field, name, window = QPointer<QWidget>(in)] {
                         // The text is read while the prompt is still open, and the prompt is
                         // accepted before the rename, so that an alert about a taken name doesn't
                         // come up over it.
                         const QString typed = field->text();
                         prompt->accept();
                         if (self)
                             self->renameAnswered(name, typed, window);
                     });
    SheetPresenter::presentDialog(prompt, in);
    field->setFocus(Qt::OtherFocusReason);
    // The old name is selected, so typing replaces it at once.
    field->selectAll();
}

// An empty or unchanged name ends it quietly: “ Work ” typed for “Work” trims to the same name.
// Only a name in use brings up an alert; any other result of rename() passes without a word.
void WindowWorkspaces::renameAnswered(const QString& name, const QString& typed, QWidget* in)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty() || trimmed == name)
        return;
    if (rename(name, trimmed) != RenameResult::nameInUse)
        return;
    const Alert taken {tr("There’s already a workspace named “%1”").arg(trimmed),
                       tr("Pick another name, or delete that workspace first."), {}};
    SheetPresenter::present(taken, in, nullptr);
}

// Button 0 deletes, and any other answer leaves the workspace stored. The window may be null, as
// when openPlanned() found no folders and has no window to ask on.
void WindowWorkspaces::confirmDelete(const QString& name, QWidget* in)
{
    const Alert alert {tr("Delete the workspace “%1”?").arg(name),
                       tr("Its folders stay where they are; only the saved setup goes."),
                       {tr("Delete", "Alert button: delete for good"), tr("Cancel")}, 1, 0};
    SheetPresenter::present(alert, in, [self = QPointer(this), name](int button) {
        if (self && button == 0)
            self->deleteWorkspace(name);
    });
}

} // namespace vf
