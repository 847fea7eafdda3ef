/*
 * Builds a Locked switch and access menus from an item's status, and turns the user's choices into
 * blocking changes on another thread, followed by a fresh read. lockedChanged and accessChanged
 * lead to a closure that returns an error text or nothing; run carries it off the main thread and
 * hands the result to changed, which rebuilds the rows. Work in flight holds its own copies of the
 * pinned item and the URL, so the card may be cleared, shown another item or destroyed meanwhile.
 * m_shown records the facts behind the present rows, which lets show skip a rebuild that would
 * alter nothing.
 */
#include "Inspector/InfoEditorPermissions.h"

#include "Files/ChosenFile.h"
#include "Inspector/InfoEditor.h"
#include "Inspector/InspectorRows.h"
#include "Platform/Alert.h"
#include "Platform/AlertWindow.h"
#include "Platform/Error.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vf {

namespace {

using FileInfoEditing::Access;
using FileInfoEditing::Who;
using InfoEditorParts::text;

// Keeps the file type bits along with the permission bits: a folder with rwxr-xr-x gives octal
// 040755, not 0755.
std::uint16_t modeOf(const struct statx& status)
{
    return std::uint16_t(status.stx_mode);
}

} // namespace

InfoEditorPermissions::InfoEditorPermissions(InfoEditorHost& host, std::shared_ptr<InfoEditorNames> names,
                                             QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_names(std::move(names))
    , m_content(new QWidget)
    , m_rows(new InspectorRows)
    , m_accessNote(new QLabel)
    , m_message(InfoEditorParts::messageLabel())
{
    m_accessNote->setTextFormat(Qt::PlainText);
    m_accessNote->setWordWrap(true);
    InfoEditorParts::setPoints(*m_accessNote, 11);
    InfoEditorParts::setForeground(*m_accessNote, InfoEditorParts::secondaryColour(*m_accessNote));
    m_accessNote->setText(text("Extra access rules (ACL) also apply; the group row shows their limit."));
    m_accessNote->hide();
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_rows);
    layout->addWidget(m_accessNote);
    layout->addWidget(m_message);
}

// The content is made without a parent. Once a layout or window has adopted it, that parent
// deletes it; deleting it here as well would free it twice.
InfoEditorPermissions::~InfoEditorPermissions()
{
    if (!m_content->parent())
        delete m_content;
}

QComboBox* InfoEditorPermissions::accessMenu(Who who) const
{
    const auto found = m_accessMenus.find(who);
    return found == m_accessMenus.end() ? nullptr : found->second.data();
}

// m_shown has to go together with the rows: were it kept, a later show with the same facts would
// match it, return early and leave the card empty.
void InfoEditorPermissions::clear()
{
    m_message->hide();
    m_item.reset();
    m_shown.reset();
    m_rows->set({});
    m_accessMenus.clear();
    m_accessNote->hide();
}

void InfoEditorPermissions::show(const InfoEditorPinning& item, bool isLocked, bool hasExtendedAccess,
                                 const std::optional<FileInfoEditing::Names>& names,
                                 const std::optional<std::uint16_t>& mode)
{
    // Kept for later edits: the change handlers do nothing while there is no pinned item.
    m_item = item;
    m_lockedOn = isLocked;
    m_hasExtendedAccess = hasExtendedAccess;
    // The two flags above are set first because showRows reads them as members, not as arguments.
    showRows(names, mode, true);
}

void InfoEditorPermissions::setEnabled(bool loaded, bool owns)
{
    // The lock holds back the menus but not the switch itself, which must stay usable to take the
    // lock off again.
    const bool unlocked = !m_lockedOn;
    // A rebuild or an emptied card can destroy these views, so the guarded pointers are tested
    // before use.
    if (m_locked) {
        const bool capable = InfoEditor::canChangeLocked();
        m_locked->setEnabled(loaded && owns && capable);
        m_locked->setToolTip(capable ? QString() : text("Only an administrator can lock or unlock items on Linux."));
    }
    for (const auto& [who, menu] : m_accessMenus) {
        if (menu)
            menu->setEnabled(unlocked && loaded && owns);
    }
}

QString InfoEditorPermissions::whoName(Who who) const
{
    const auto found = m_whoNames.find(who);
    return found == m_whoNames.end() ? QString() : found->second;
}

void InfoEditorPermissions::showRows(const std::optional<FileInfoEditing::Names>& names,
                                     const std::optional<std::uint16_t>& mode, bool onlyIfChanged)
{
    const std::optional<URL>& url = m_host.shownURL();
    // Rows need all three facts. Dropping the signature as well makes the next complete set of
    // facts build them again.
    if (!url || !names || !mode) {
        m_shown.reset();
        m_rows->set({});
        m_accessMenus.clear();
        m_accessNote->hide();
        return;
    }
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    const bool isFolder = m_host.isShownFolder();
    // Everything the rows depend on, in a fixed order. The folder flag is part of it because it
    // decides which choices a menu offers, even when the mode and names are equal.
    std::vector<QString> signature {QString::fromStdString(url->path()), names->owner, names->group,
                                    flag(names->ownedByYou), QString::number(*mode), flag(isFolder),
                                    QString::number(m_lockedOn ? 1 : 0), flag(m_hasExtendedAccess)};
    // Equal facts leave the existing widgets alone, along with their focus or an open menu. After
    // a change the caller passes false: a refused change leaves the facts as they were while the
    // control already shows the user's choice, and only a rebuild puts it back.
    if (onlyIfChanged && m_shown == signature)
        return;
    m_shown = signature;
    // Filled before the loop below, which takes row titles and accessible names from it through
    // whoName.
    m_whoNames = {{Who::owner, names->ownedByYou ? names->owner + text(" (Me)") : names->owner},
                  {Who::group, names->group},
                  {Who::everyone, text("everyone")}};
    const bool enabled = names->ownedByYou && !m_lockedOn;
    std::vector<InspectorRows::Row> rows;
    auto* locked = new QCheckBox;
    // Set before the signal is connected; the other way round, showing a locked item would itself
    // start a change through lockedChanged.
    locked->setChecked(m_lockedOn);
    locked->setAccessibleName(text("Locked"));
    locked->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(locked, &QCheckBox::toggled, this, &InfoEditorPermissions::lockedChanged);
    m_locked = locked;
    rows.emplace_back(text("Locked"), locked);
    m_accessMenus.clear();
    for (const Who who : FileInfoEditing::allWho) {
        const Access current = FileInfoEditing::access(*mode, who);
        auto* menu = new InfoEditorChoice;
        // Its own width at most, less in a narrow column.
        menu->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        for (const Access access : FileInfoEditing::allAccess) {
            // A drop box is a folder's idea; a file shows it only when it is one already.
            if (access == Access::writeOnly && !isFolder && current != Access::writeOnly)
                continue;
            menu->addItem(FileInfoEditing::title(access), int(access));
        }
        // Looked up by value, since leaving out the drop box entry shifts the positions after it.
        menu->setCurrentIndex(menu->findData(int(current)));
        menu->setEnabled(enabled);
        menu->setAccessibleName(text("Access for %1").arg(whoName(who)));
        // activated is emitted for the user's choices, not for setCurrentIndex, so filling the
        // menu starts no change.
        connect(menu, &QComboBox::activated, this, [this, who](int index) { accessChanged(who, index); });
        m_accessMenus[who] = menu;
        rows.emplace_back(whoName(who), menu);
    }
    m_rows->set(rows);
    m_accessNote->setVisible(m_hasExtendedAccess);
}

void InfoEditorPermissions::lockedChanged(bool on)
{
    const std::optional<URL>& url = m_host.shownURL();
    if (!m_host.isShownLoaded() || !m_item || !url)
        return;
    // A copy, so that the change reaches the item pinned now even if the card moves on before the
    // thread runs.
    const InfoEditorPinning item = *m_item;
    std::function<std::optional<QString>()> change = [on, item]() -> std::optional<QString> {
        // Without a pinned file there is nothing to change through; the error number kept from
        // pinning becomes the message.
        if (!item.file)
            return InfoEditorParts::posixText(item.error);
        try {
            // Failures are turned into text on the worker thread, so that they travel back as part
            // of the result.
            FileInfoEditing::setLocked(on, *item.file);
        } catch (const Error& error) {
            return error.message();
        }
        return std::nullopt;
    };
    spawn(run(QPointer(this), *url, true, std::move(change), item, m_names), "InfoEditor.locked");
}

void InfoEditorPermissions::accessChanged(Who who, int index)
{
    const std::optional<URL>& url = m_host.shownURL();
    if (!m_host.isShownLoaded() || !url || !m_item)
        return;
    const QComboBox* menu = accessMenu(who);
    // The entry's stored value is read instead of its index, because menus for files and folders
    // may hold different entries.
    const std::optional<Access> access =
        menu ? FileInfoEditing::accessFromRaw(menu->itemData(index).toInt()) : std::nullopt;
    if (!access)
        return;
    const InfoEditorPinning item = *m_item;
    const std::shared_ptr<AlertWindow> window = m_host.confirmationWindow();
    // Asks first when an owner's choice for a folder is no access or write only, since either
    // takes away reading it.
    if (who == Who::owner && m_host.isShownFolder() && (*access == Access::none || *access == Access::writeOnly)
        && window && window->isVisible() && !window->hasSheet()) {
        Alert alert;
        alert.message = text("Remove your own access to “%1”?").arg(url->displayName());
        alert.informativeText = text("You won’t be able to open this folder until you give yourself access again.");
        alert.buttons = {text("Remove Access"), text("Cancel")};
        alert.cancelButton = 1;
        alert.destructiveButton = 0;
        // The sheet is answered later, so the item and URL are captured by value and the editor
        // through a guarded pointer. Button 0 applies the change. Any other answer reads the item
        // again, because the menu already displays the refused choice.
        window->showSheet(std::move(alert), [self = QPointer(this), asked = *access, who, item, shown = *url](int button) {
            // Answered for another item, or after the editor went: nothing happens.
            if (!self || self->m_host.shownURL() != shown || !self->m_host.isShownLoaded())
                return;
            if (button == 0)
                self->apply(asked, who, item);
            else
                self->showSettings(item);
        });
        return;
    }
    apply(*access, who, item);
}

// A URL must be shown when this is called, as it is dereferenced below. accessChanged tests it,
// and the sheet's answer compares it with the URL asked about, which an empty value never equals.
void InfoEditorPermissions::apply(Access access, Who who, const InfoEditorPinning& item)
{
    std::function<std::optional<QString>()> change = [access, who, item]() -> std::optional<QString> {
        if (!item.file)
            return InfoEditorParts::posixText(item.error);
        try {
            FileInfoEditing::setAccess(access, who, *item.file);
        } catch (const Error& error) {
            return error.message();
        }
        return std::nullopt;
    };
    spawn(run(QPointer(this), *m_host.shownURL(), true, std::move(change), item, m_names), "InfoEditor.access");
}

// Runs without a change, just to read the item and rebuild the rows. Errors are not reported, so a
// message already in the card stays.
void InfoEditorPermissions::showSettings(const InfoEditorPinning& item)
{
    if (const std::optional<URL>& url = m_host.shownURL())
        spawn(run(QPointer(this), *url, false, {}, item, m_names), "InfoEditor.settings");
}

// Static and given everything by value: the coroutine can outlive the editor, and its arguments
// then live in its own frame.
QCoro::Task<void> InfoEditorPermissions::run(QPointer<InfoEditorPermissions> self, URL url, bool reportsError,
                                             std::function<std::optional<QString>()> change, InfoEditorPinning item,
                                             std::shared_ptr<InfoEditorNames> names)
{
    if (self)
        self->m_changes++;
    // The change and the read after it block (a dead mount, a slow directory service).
    auto changing = [url, change = std::move(change), item, names] {
        Changed out;
        if (change)
            out.error = change();
        // Read even after a failed change, as the item may differ from what the card last showed.
        out.status = InfoEditorParts::statusOf(item, url);
        if (out.status) {
            // Names need the numbers from the status. If that could not be read they stay empty,
            // and showRows then clears the card.
            out.names = names->names(out.status->stx_uid, out.status->stx_gid);
            out.hasExtendedAccess = FileInfoEditing::hasExtendedAccess(url.path());
        }
        return out;
    };
    const Changed outcome = co_await OwnThread::run(std::move(changing));
    // The editor may have been destroyed during the wait; none of its members may be touched
    // before this test.
    if (!self)
        co_return;
    // Counted down before the URL is compared. Otherwise a result for an item no longer shown
    // would leave isChanging true for good.
    self->m_changes--;
    // A result for another item must not overwrite the rows or message of the present one.
    if (self->m_host.shownURL() != url)
        co_return;
    if (reportsError)
        InfoEditorParts::finish(outcome.error, *self->m_message);
    self->changed(outcome);
}

void InfoEditorPermissions::changed(const Changed& outcome)
{
    // The card shows the item as it is now, whatever the change did.
    m_lockedOn = outcome.status && FileInfoEditing::isLocked(*outcome.status);
    m_hasExtendedAccess = outcome.hasExtendedAccess;
    // Passes false to force the rebuild, after both flags above have been updated for it.
    showRows(outcome.names, outcome.status ? std::optional(modeOf(*outcome.status)) : std::nullopt, false);
    // Unreadable status means no names, which the host is told as not owned; it is then asked to
    // read everything again.
    m_host.lockShown(outcome.names && outcome.names->ownedByYou);
    if (!outcome.status)
        m_host.readAgain();
}

} // namespace vf
