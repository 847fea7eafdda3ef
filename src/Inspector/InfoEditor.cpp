#include "Inspector/InfoEditor.h"

#include "Files/ChosenFile.h"
#include "Files/FileStatus.h"
#include "Inspecting/InspectorColors.h"
#include "Inspector/InspectorRows.h"
#include "Model/KnownDocument.h"
#include "Platform/Alert.h"
#include "Platform/AlertWindow.h"
#include "Platform/Error.h"
#include "Platform/MimeAppsList.h"
#include "Platform/SerialQueue.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"
#include "ThemeView/ThemeStyleView.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vf {

namespace {

using FileInfoEditing::Access;
using FileInfoEditing::Who;

QString said(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("InfoEditor", text, comment);
}

QString couldNotChange(const QString& description)
{
    return said("Couldn’t change that: ") + description;
}

void setForeground(QWidget& widget, const QColor& colour)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

// The platform's own size is the other platform's 12 points: sizes are given relative to it.
void setPoints(QWidget& widget, double points)
{
    QFont font = widget.font();
    font.setPointSizeF(font.pointSizeF() * points / 12.0);
    widget.setFont(font);
}

QColor foreground(const QWidget& widget)
{
    return widget.palette().color(QPalette::WindowText);
}

QColor errorColour(const QWidget& widget)
{
    return InspectorColors::error(ThemeStyle::appearance(), widget.palette());
}

QColor secondaryColour(const QWidget& widget)
{
    return InspectorColors::secondary(ThemeStyle::appearance(), widget.palette());
}

QLabel* messageLabel()
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setPoints(*label, 11);
    setForeground(*label, errorColour(*label));
    label->hide();
    return label;
}

QString posixText(int code)
{
    return PosixError(code).message();
}

// The status of a pinned item through its verified parent, or of the path when pinning failed.
std::optional<struct statx> statusOf(const InfoEditor::Pinning& item, const URL& url)
{
    if (!item.file)
        return FileStatus::ofPath(url.path());
    try {
        return item.file->withParent([](int, const std::string&, const struct statx& found) { return found; });
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::uint16_t modeOf(const struct statx& status)
{
    return std::uint16_t(status.stx_mode);
}

} // namespace

void InfoEditorAppMenu::showPopup()
{
    if (aboutToShow)
        aboutToShow();
    QComboBox::showPopup();
}

FileInfoEditing::Names InfoEditor::NameCache::names(std::uint32_t uid, std::uint32_t gid)
{
    {
        std::lock_guard lock(m_lock);
        const auto user = m_users.find(uid);
        const auto group = m_groups.find(gid);
        if (user != m_users.end() && group != m_groups.end())
            return FileInfoEditing::Names {user->second, group->second, uid == ::getuid()};
    }
    // Looked up without the lock: a slow directory service holds up only this read.
    FileInfoEditing::Names found = FileInfoEditing::names(uid, gid);
    std::lock_guard lock(m_lock);
    m_users.insert_or_assign(uid, found.owner);
    m_groups.insert_or_assign(gid, found.group);
    return found;
}

namespace {

struct ReadNow {
    InfoEditor::Facts facts;
    std::optional<OpenWithApp::Found> app;
};

ReadNow readNow(const URL& url, bool opensWithApps, InfoEditor::NameCache& cache)
{
    ReadNow out;
    InfoEditor::Facts& facts = out.facts;
    try {
        facts.choice.file = std::make_shared<ChosenFile>(url, true);
    } catch (const PosixError& error) {
        facts.choice.error = error.code;
    }
    const std::optional<struct statx> status = statusOf(facts.choice, url);
    facts.comment = FileInfoEditing::comment(url.path());
    if (status) {
        facts.mode = modeOf(*status);
        facts.isLocked = FileInfoEditing::isLocked(*status);
        facts.names = cache.names(status->stx_uid, status->stx_gid);
        facts.hasExtendedAccess = FileInfoEditing::hasExtendedAccess(url.path());
    }
    if (opensWithApps) {
        out.app = OpenWithApp::findDefault(url);
        facts.typeName = InfoEditor::typeName(url);
        facts.contentType = QMimeDatabase().mimeTypeForFile(QString::fromStdString(url.path())).name();
    }
    return out;
}

} // namespace

QCoro::Task<InfoEditor::Facts> InfoEditor::Facts::read(URL url, bool opensWithApps, std::shared_ptr<NameCache> names)
{
    auto reading = [url, opensWithApps, names] { return readNow(url, opensWithApps, *names); };
    ReadNow found = co_await OwnThread::run(std::move(reading));
    // Icons are drawn here, on the caller's thread.
    if (found.app)
        found.facts.app = OpenWithApp {found.app->url, FinderLook::draw(found.app->source), false};
    co_return std::move(found.facts);
}

std::optional<QString> InfoEditor::typeName(const URL& url)
{
    const QString path = QString::fromStdString(url.path());
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    const QString extension = QString::fromStdString(url.pathExtension());
    if (auto kind = KnownDocument::kind(extension, [&type] { return std::optional(type); }))
        return kind->name;
    if (type.isValid() && !type.comment().isEmpty())
        return type.comment();
    return std::nullopt;
}

bool InfoEditor::canChangeLocked()
{
    static const bool allowed = [] {
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        return (data[CAP_LINUX_IMMUTABLE / 32].effective & (1u << (CAP_LINUX_IMMUTABLE % 32))) != 0;
    }();
    return allowed;
}

InfoEditor::InfoEditor(ReadFacts readFacts, QObject* parent)
    : QObject(parent)
    , m_readFacts(std::move(readFacts))
    , m_commentQueue(std::make_shared<SerialQueue>("vf-comment"))
    , m_pendingCommentSave(new QTimer(this))
    , m_savedNoteHide(new QTimer(this))
    , m_commentsContent(new QWidget)
    , m_openWithContent(new QWidget)
    , m_permissionsContent(new QWidget)
    , m_comments(new QPlainTextEdit)
    , m_openWith(new InfoEditorAppMenu)
    , m_changeAll(new QPushButton(said("Change All…")))
    , m_openWithNote(new QLabel)
    , m_rows(new InspectorRows)
    , m_commentsMessage(messageLabel())
    , m_openWithMessage(messageLabel())
    , m_permissionsMessage(messageLabel())
    , m_accessNote(new QLabel)
{
    if (!m_readFacts)
        m_readFacts = [names = m_names](URL url, bool opensWithApps) {
            return Facts::read(std::move(url), opensWithApps, names);
        };
    m_pendingCommentSave->setSingleShot(true);
    m_pendingCommentSave->setInterval(commentSaveDelayMilliseconds);
    connect(m_pendingCommentSave, &QTimer::timeout, this,
            [this] { saveComment(m_comments->toPlainText(), m_pendingSavePath, std::nullopt); });
    m_savedNoteHide->setSingleShot(true);
    m_savedNoteHide->setInterval(savedNoteMilliseconds);
    connect(m_savedNoteHide, &QTimer::timeout, this, [this] {
        // An error shown meanwhile stays.
        if (foreground(*m_commentsMessage) == secondaryColour(*m_commentsMessage))
            m_commentsMessage->hide();
    });
    setUpComments();
    setUpOpenWith();
    setUpPermissions();
    layOutContents();
    setEnabled(false);
}

InfoEditor::~InfoEditor()
{
    hide();
    // The contents belong to the cards once placed; unplaced ones go with the editor.
    for (QWidget* content : {m_commentsContent, m_openWithContent, m_permissionsContent}) {
        if (!content->parent())
            delete content;
    }
}

void InfoEditor::setUpComments()
{
    m_comments->setPlaceholderText(said("Add Comments"));
    const QFont font = m_comments->font();
    m_comments->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_comments->setTabChangesFocus(true);
    m_comments->setAccessibleName(said("Comments"));
    const int line = QFontMetrics(font).lineSpacing();
    m_comments->setMinimumHeight(52);
    m_comments->setMaximumHeight(std::max(52, 4 * line + 12));
    m_comments->installEventFilter(this);
    ThemeStyleView::bind(*m_comments, ThemeSurfaceRole::preview);
    connect(m_comments, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingComment)
            commentChanged();
    });
}

void InfoEditor::setUpOpenWith()
{
    m_openWith->setAccessibleName(said("Open With"));
    m_openWith->setToolTip(said("Applies when you open it in VellFiles."));
    m_openWith->setIconSize(QSize(16, 16));
    m_openWith->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_openWith->aboutToShow = [this] { menuNeedsUpdate(); };
    connect(m_openWith, &QComboBox::activated, this, &InfoEditor::openWithChanged);
    m_changeAll->setToolTip(said("Open all documents like this one with this app"));
    connect(m_changeAll, &QPushButton::clicked, this, &InfoEditor::changeAllClicked);
    m_openWithNote->setTextFormat(Qt::PlainText);
    m_openWithNote->setWordWrap(true);
    setPoints(*m_openWithNote, 11);
    setForeground(*m_openWithNote, secondaryColour(*m_openWithNote));
    m_openWithNote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void InfoEditor::setUpPermissions()
{
    m_accessNote->setTextFormat(Qt::PlainText);
    m_accessNote->setWordWrap(true);
    setPoints(*m_accessNote, 11);
    setForeground(*m_accessNote, secondaryColour(*m_accessNote));
    m_accessNote->setText(said("Extra access rules (ACL) also apply; the group row shows their limit."));
    m_accessNote->hide();
}

void InfoEditor::layOutContents()
{
    const auto stack = [](QWidget* content, std::initializer_list<QWidget*> views) {
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        for (QWidget* view : views)
            layout->addWidget(view);
        layout->addStretch(0);
        return layout;
    };
    stack(m_commentsContent, {m_comments, m_commentsMessage});
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    rowLayout->addWidget(m_openWithNote, 1);
    rowLayout->addWidget(m_changeAll, 0, Qt::AlignVCenter);
    stack(m_openWithContent, {m_openWith, row, m_openWithMessage});
    stack(m_permissionsContent, {m_rows, m_accessNote, m_permissionsMessage});
}

QComboBox* InfoEditor::accessMenu(Who who) const
{
    const auto found = m_accessMenus.find(who);
    return found == m_accessMenus.end() ? nullptr : found->second.data();
}

void InfoEditor::show(const FileEntry& entry)
{
    const URL url = entry.url();
    const bool same = m_url && *m_url == url;
    if (!same) {
        // What is being typed belongs to the item shown so far: it is saved there first.
        if (m_url && isEditingComment())
            endEditing();
        m_pendingCommentSave->stop();
        m_commentChoice.reset();
    }
    m_url = url;
    m_isFolder = entry.isDirectory();
    m_hasOpenWith = !m_isFolder;
    if (!same) {
        for (QLabel* label : {m_commentsMessage, m_openWithMessage, m_permissionsMessage})
            label->hide();
        m_loadedURL.reset();
        m_shownItem.reset();
        m_shownCommentChoice.reset();
        m_settingComment = true;
        m_comments->clear();
        m_settingComment = false;
        m_permissionsShown.reset();
        m_rows->set({});
        m_accessMenus.clear();
        m_accessNote->hide();
        m_apps.clear();
        m_currentApp.reset();
        m_typeName.reset();
        ++m_appsGeneration;
        m_appsRunning = false;
        setEnabled(false);
    }
    readSettings(url, same);
}

void InfoEditor::hide()
{
    if (m_url && isEditingComment())
        endEditing();
    m_pendingCommentSave->stop();
    m_savedNoteHide->stop();
    ++m_factsGeneration;
    ++m_appsGeneration;
    m_appsRunning = false;
    m_loadedURL.reset();
    m_shownItem.reset();
    m_shownCommentChoice.reset();
    m_commentChoice.reset();
    m_url.reset();
}

void InfoEditor::readSettings(const URL& url, bool same)
{
    const std::uint64_t generation = ++m_factsGeneration;
    spawn(runRead(QPointer(this), generation, url, same, m_readFacts(url, m_hasOpenWith)),
          "InfoEditor.readFacts");
}

QCoro::Task<void> InfoEditor::runRead(QPointer<InfoEditor> self, std::uint64_t generation, URL url, bool same,
                                      QCoro::Task<Facts> reading)
{
    Facts facts = co_await std::move(reading);
    if (!self || self->m_factsGeneration != generation || !self->m_url || *self->m_url != url)
        co_return;
    self->apply(facts, same);
}

void InfoEditor::apply(const Facts& facts, bool same)
{
    m_loadedURL = m_url;
    m_shownItem = facts.choice;
    if (!(same && isEditingComment())) {
        m_shownCommentChoice = facts.choice;
        m_settingComment = true;
        m_comments->setPlainText(facts.comment);
        m_settingComment = false;
    }
    m_lockedOn = facts.isLocked;
    m_hasExtendedAccess = facts.hasExtendedAccess;
    if (m_hasOpenWith && (!same || m_apps.empty())) {
        m_contentType = facts.contentType;
        showApps(facts.app, facts.typeName);
    }
    showPermissions(facts.names, facts.mode, true);
    setEnabled(facts.names && facts.names->ownedByYou);
}

void InfoEditor::setEnabled(bool owns)
{
    m_owns = owns;
    const bool loaded = isLoaded();
    const bool unlocked = !m_lockedOn;
    m_comments->setReadOnly(!(loaded && unlocked));
    m_comments->setEnabled(loaded && unlocked);
    const bool apps = loaded && unlocked && !m_apps.empty();
    m_openWith->setEnabled(apps);
    m_changeAll->setEnabled(apps);
    if (m_locked) {
        const bool capable = canChangeLocked();
        m_locked->setEnabled(loaded && owns && capable);
        m_locked->setToolTip(capable ? QString() : said("Only an administrator can lock or unlock items on Linux."));
    }
    for (const auto& [who, menu] : m_accessMenus) {
        if (menu)
            menu->setEnabled(unlocked && loaded && owns);
    }
}

// Comments ----------------------------------------------------------------------------------

bool InfoEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_comments)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        beginEditing();
        break;
    case QEvent::FocusOut:
        // The field's own context menu leaves the editing as it is.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            endEditing();
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            endEditing();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            cancelEditing();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void InfoEditor::beginEditing()
{
    if (m_editingComment || !m_url)
        return;
    m_editingComment = true;
    m_commentChoice = m_shownCommentChoice;
    m_commentBeforeEditing = m_comments->toPlainText();
}

void InfoEditor::commentChanged()
{
    if (!m_url)
        return;
    if (!m_editingComment)
        beginEditing();
    m_pendingSavePath = m_url->path();
    if (!m_commentChoice)
        m_commentChoice = m_shownCommentChoice;
    m_pendingCommentSave->start();
}

void InfoEditor::endEditing()
{
    if (!m_editingComment)
        return;
    m_editingComment = false;
    m_pendingCommentSave->stop();
    if (m_url) {
        saveComment(m_comments->toPlainText(), m_url->path(), m_commentChoice ? m_commentChoice : m_shownCommentChoice);
        m_commentChoice.reset();
        // The field then shows what is stored (trimmed and cut), from a fresh pin of the item.
        spawn(runRepin(QPointer(this), m_commentQueue, *m_url), "InfoEditor.repin");
    }
    if (m_comments->hasFocus())
        m_comments->clearFocus();
}

void InfoEditor::cancelEditing()
{
    m_pendingCommentSave->stop();
    m_settingComment = true;
    m_comments->setPlainText(m_commentBeforeEditing);
    m_settingComment = false;
    if (m_url)
        saveComment(m_commentBeforeEditing, m_url->path(), m_commentChoice ? m_commentChoice : m_shownCommentChoice);
    endEditing();
}

void InfoEditor::saveComment(const QString& text, const std::string& path, const std::optional<Pinning>& choice)
{
    const std::optional<Pinning> used = choice ? choice : m_commentChoice;
    spawn(runSave(QPointer(this), m_commentQueue, text, path, used), "InfoEditor.saveComment");
}

QCoro::Task<void> InfoEditor::runSave(QPointer<InfoEditor> self, std::shared_ptr<SerialQueue> queue, QString text,
                                      std::string path, std::optional<Pinning> choice)
{
    struct Outcome {
        Saved saved = Saved::unchanged;
        QString error;
    };
    auto saving = [text, path, choice]() -> Outcome {
        if (text.trimmed() == FileInfoEditing::comment(path))
            return {};
        if (!choice)
            return {};
        if (!choice->file)
            return {Saved::failed, posixText(choice->error)};
        if (choice->file->url().path() != path)
            return {Saved::failed, posixText(ESTALE)};
        try {
            FileInfoEditing::setComment(text, *choice->file);
        } catch (const Error& error) {
            return {Saved::failed, error.message()};
        }
        return {Saved::saved, {}};
    };
    const Outcome outcome = co_await queue->run(std::move(saving));
    if (self)
        self->commentSaved(outcome.saved, outcome.error, path);
}

void InfoEditor::commentSaved(Saved outcome, const QString& error, const std::string& path)
{
    if (outcome == Saved::unchanged)
        return;
    const bool shown = m_url && m_url->path() == path;
    if (outcome == Saved::failed) {
        // The comment of an item left meanwhile names that item.
        const QString named = shown ? error
                                    : QStringLiteral("“%1”: %2").arg(URL::fileURL(path).displayName(), error);
        finish(named, m_commentsMessage);
        return;
    }
    setForeground(*m_commentsMessage, errorColour(*m_commentsMessage));
    m_commentsMessage->clear();
    m_commentsMessage->hide();
    if (shown)
        showSaved();
}

void InfoEditor::showSaved()
{
    m_commentsMessage->setText(said("Saved"));
    setForeground(*m_commentsMessage, secondaryColour(*m_commentsMessage));
    m_commentsMessage->show();
    m_savedNoteHide->start();
}

QCoro::Task<void> InfoEditor::runRepin(QPointer<InfoEditor> self, std::shared_ptr<SerialQueue> queue, URL url)
{
    struct Repinned {
        Pinning choice;
        QString comment;
    };
    auto repinning = [url] {
        Repinned out;
        try {
            out.choice.file = std::make_shared<ChosenFile>(url, true);
        } catch (const PosixError& error) {
            out.choice.error = error.code;
        }
        out.comment = FileInfoEditing::comment(url.path());
        return out;
    };
    Repinned found = co_await queue->run(std::move(repinning));
    if (!self || !self->m_url || *self->m_url != url || self->isEditingComment())
        co_return;
    self->m_shownCommentChoice = found.choice;
    self->m_settingComment = true;
    self->m_comments->setPlainText(found.comment);
    self->m_settingComment = false;
}

// Open With ---------------------------------------------------------------------------------

void InfoEditor::showApps(const std::optional<OpenWithApp>& current, const std::optional<QString>& typeName)
{
    m_apps.clear();
    if (current)
        m_apps.push_back(*current);
    m_currentApp = current ? std::optional(current->url) : std::nullopt;
    m_typeName = typeName;
    m_appsComplete = false;
    fillAppMenu();
    m_openWithNote->setText(typeName ? said("For this file. Change All… sets it for every “%1”.").arg(*typeName)
                                     : said("For this file. Change All… sets it for every document like it."));
}

void InfoEditor::fillAppMenu()
{
    m_openWith->clear();
    if (m_apps.empty()) {
        m_openWith->addItem(said("No App"));
        m_openWith->setEnabled(false);
        m_changeAll->setEnabled(false);
        return;
    }
    for (const OpenWithApp& app : m_apps) {
        QIcon icon;
        if (app.look.icon)
            icon = QIcon(QPixmap::fromImage(*app.look.icon));
        m_openWith->addItem(icon, app.look.name);
    }
    if (m_currentApp) {
        for (std::size_t i = 0; i < m_apps.size(); ++i) {
            if (m_apps[i].url == *m_currentApp) {
                m_openWith->setCurrentIndex(int(i));
                break;
            }
        }
    }
    // The list may be open while it fills: its keyboard starts on the shown app.
    m_openWith->view()->setCurrentIndex(m_openWith->model()->index(m_openWith->currentIndex(), 0));
    const bool enabled = isLoaded() && !m_lockedOn;
    m_openWith->setEnabled(enabled);
    m_changeAll->setEnabled(enabled);
}

void InfoEditor::menuNeedsUpdate()
{
    if (m_appsComplete || m_appsRunning || !m_url)
        return;
    m_appsRunning = true;
    spawn(runAppList(QPointer(this), m_appsGeneration, *m_url), "InfoEditor.apps");
}

QCoro::Task<void> InfoEditor::runAppList(QPointer<InfoEditor> self, std::uint64_t generation, URL url)
{
    std::vector<OpenWithApp> apps = co_await OpenWithApp::all(url, appListLimit);
    if (!self || self->m_appsGeneration != generation || !self->m_url || *self->m_url != url)
        co_return;
    self->appsRead(std::move(apps));
}

void InfoEditor::appsRead(std::vector<OpenWithApp> apps)
{
    m_appsRunning = false;
    m_appsComplete = true;
    // What was shown and is not in the list (a default past the limit) stays first.
    std::vector<OpenWithApp> merged;
    for (const OpenWithApp& old : m_apps) {
        if (std::none_of(apps.begin(), apps.end(), [&old](const OpenWithApp& app) { return app.url == old.url; }))
            merged.push_back(old);
    }
    for (OpenWithApp& app : apps)
        merged.push_back(std::move(app));
    m_apps = std::move(merged);
    fillAppMenu();
}

void InfoEditor::openWithChanged(int index)
{
    if (!isLoaded() || !m_url || index < 0 || std::size_t(index) >= m_apps.size() || !m_shownItem)
        return;
    const URL app = m_apps[std::size_t(index)].url;
    if (m_currentApp && app == *m_currentApp)
        return;
    spawn(runOpenWith(QPointer(this), *m_url, app, *m_shownItem), "InfoEditor.openWith");
}

QCoro::Task<void> InfoEditor::runOpenWith(QPointer<InfoEditor> self, URL url, URL app, Pinning item)
{
    if (self)
        self->m_changes++;
    auto changing = [app, item]() -> std::optional<QString> {
        if (!item.file)
            return posixText(item.error);
        const std::optional<QString> id = MimeApplications::desktopID(app.path());
        if (!id)
            return posixText(ENOENT);
        try {
            FileInfoEditing::setOpenWith(*id, *item.file);
        } catch (const Error& error) {
            return error.message();
        }
        return std::nullopt;
    };
    const std::optional<QString> error = co_await OwnThread::run(std::move(changing));
    if (!self)
        co_return;
    self->m_changes--;
    if (!self->m_url || *self->m_url != url)
        co_return;
    if (!error)
        self->m_currentApp = app;
    self->finish(error, self->m_openWithMessage);
}

void InfoEditor::changeAllClicked()
{
    const int index = m_openWith->currentIndex();
    if (!isLoaded() || !m_url || index < 0 || std::size_t(index) >= m_apps.size())
        return;
    const std::shared_ptr<AlertWindow> window = alertWindow ? alertWindow() : nullptr;
    if (!window || !window->isVisible() || window->hasSheet())
        return;
    const OpenWithApp& app = m_apps[std::size_t(index)];
    const QString name = app.look.name.isEmpty() ? app.url.deletingPathExtension().displayName()
                                                 : app.look.name;
    Alert alert;
    alert.message = m_typeName ? said("Open every “%1” with “%2”?").arg(*m_typeName, name)
                               : said("Open every document like this one with “%1”?").arg(name);
    alert.informativeText =
        said("This changes the app the system uses for every document of this kind, in other file managers too.");
    alert.buttons = {said("Change All"), said("Cancel")};
    alert.cancelButton = 1;
    window->showSheet(std::move(alert), [self = QPointer(this), url = *m_url, appURL = app.url,
                                         type = m_contentType](int button) {
        // Asked for this item: it is changed even if the inspector moved on meanwhile.
        if (self && button == 0)
            spawn(runChangeAll(self, url, appURL, type), "InfoEditor.changeAll");
    });
}

QCoro::Task<void> InfoEditor::runChangeAll(QPointer<InfoEditor> self, URL url, URL app, QString type)
{
    if (self)
        self->m_changes++;
    auto changing = [app, type]() -> std::optional<QString> {
        const std::optional<QString> id = MimeApplications::desktopID(app.path());
        if (!id || type.isEmpty())
            return posixText(ENOENT);
        try {
            MimeAppsList::setDefault(type, *id);
        } catch (const Error& error) {
            return error.message();
        }
        // A desktop's own list (gnome-mimeapps.list…) is read before the user's.
        if (MimeApplications::forType(type).defaultID != *id)
            return said("another setting of your desktop takes precedence.");
        return std::nullopt;
    };
    const std::optional<QString> error = co_await OwnThread::run(std::move(changing));
    if (!self)
        co_return;
    self->m_changes--;
    if (self->m_url && *self->m_url == url)
        self->finish(error, self->m_openWithMessage);
}

// Sharing & Permissions ---------------------------------------------------------------------

QString InfoEditor::whoName(Who who) const
{
    const auto found = m_whoNames.find(who);
    return found == m_whoNames.end() ? QString() : found->second;
}

void InfoEditor::showPermissions(const std::optional<FileInfoEditing::Names>& names,
                                 const std::optional<std::uint16_t>& mode, bool onlyIfChanged)
{
    if (!m_url || !names || !mode) {
        m_permissionsShown.reset();
        m_rows->set({});
        m_accessMenus.clear();
        m_accessNote->hide();
        return;
    }
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    std::vector<QString> signature {QString::fromStdString(m_url->path()), names->owner, names->group,
                                    flag(names->ownedByYou), QString::number(*mode), flag(m_isFolder),
                                    QString::number(m_lockedOn ? 1 : 0), flag(m_hasExtendedAccess)};
    if (onlyIfChanged && m_permissionsShown == signature)
        return;
    m_permissionsShown = signature;
    m_whoNames = {{Who::owner, names->ownedByYou ? names->owner + said(" (Me)") : names->owner},
                  {Who::group, names->group},
                  {Who::everyone, said("everyone")}};
    const bool enabled = names->ownedByYou && !m_lockedOn;
    std::vector<InspectorRows::Row> rows;
    // The rows own their views: a rebuild makes new ones.
    auto* locked = new QCheckBox;
    locked->setChecked(m_lockedOn);
    locked->setAccessibleName(said("Locked"));
    locked->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(locked, &QCheckBox::toggled, this, &InfoEditor::lockedChanged);
    m_locked = locked;
    rows.emplace_back(said("Locked"), locked);
    m_accessMenus.clear();
    for (const Who who : FileInfoEditing::allWho) {
        const Access current = FileInfoEditing::access(*mode, who);
        auto* menu = new QComboBox;
        menu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        for (const Access access : FileInfoEditing::allAccess) {
            // A drop box is a folder's idea; a file shows it only when it is one already.
            if (access == Access::writeOnly && !m_isFolder && current != Access::writeOnly)
                continue;
            menu->addItem(FileInfoEditing::title(access), int(access));
        }
        menu->setCurrentIndex(menu->findData(int(current)));
        menu->setEnabled(enabled);
        menu->setAccessibleName(said("Access for %1").arg(whoName(who)));
        connect(menu, &QComboBox::activated, this, [this, who](int index) { accessChanged(who, index); });
        m_accessMenus[who] = menu;
        rows.emplace_back(whoName(who), menu);
    }
    m_rows->set(rows);
    m_accessNote->setVisible(m_hasExtendedAccess);
}

void InfoEditor::finish(const std::optional<QString>& error, QLabel* label)
{
    if (!label)
        return;
    setForeground(*label, errorColour(*label));
    if (!error) {
        label->clear();
        label->hide();
        return;
    }
    label->setText(couldNotChange(*error));
    label->show();
    if (label == m_openWithMessage && m_currentApp) {
        for (std::size_t i = 0; i < m_apps.size(); ++i) {
            if (m_apps[i].url == *m_currentApp) {
                m_openWith->setCurrentIndex(int(i));
                break;
            }
        }
    }
}

void InfoEditor::lockedChanged(bool on)
{
    if (!isLoaded() || !m_shownItem || !m_url)
        return;
    const Pinning item = *m_shownItem;
    std::function<std::optional<QString>()> change = [on, item]() -> std::optional<QString> {
        if (!item.file)
            return posixText(item.error);
        try {
            FileInfoEditing::setLocked(on, *item.file);
        } catch (const Error& error) {
            return error.message();
        }
        return std::nullopt;
    };
    spawn(runChange(QPointer(this), *m_url, m_permissionsMessage, std::move(change), item, m_names),
          "InfoEditor.locked");
}

void InfoEditor::accessChanged(Who who, int index)
{
    if (!isLoaded() || !m_url || !m_shownItem)
        return;
    const QComboBox* menu = accessMenu(who);
    const std::optional<Access> access = menu ? FileInfoEditing::accessFromRaw(menu->itemData(index).toInt())
                                              : std::nullopt;
    if (!access)
        return;
    const Pinning item = *m_shownItem;
    const std::shared_ptr<AlertWindow> window = alertWindow ? alertWindow() : nullptr;
    if (who == Who::owner && m_isFolder && (*access == Access::none || *access == Access::writeOnly) && window
        && window->isVisible() && !window->hasSheet()) {
        Alert alert;
        alert.message = said("Remove your own access to “%1”?").arg(m_url->displayName());
        alert.informativeText = said("You won’t be able to open this folder until you give yourself access again.");
        alert.buttons = {said("Remove Access"), said("Cancel")};
        alert.cancelButton = 1;
        alert.destructiveButton = 0;
        window->showSheet(std::move(alert), [self = QPointer(this), url = *m_url, asked = *access, who,
                                             item](int button) {
            if (!self || !self->m_url || *self->m_url != url || !self->isLoaded())
                return;
            if (button == 0)
                self->applyAccess(asked, who, item);
            else
                self->showSettings(item);
        });
        return;
    }
    applyAccess(*access, who, item);
}

void InfoEditor::applyAccess(Access access, Who who, const Pinning& item)
{
    std::function<std::optional<QString>()> change = [access, who, item]() -> std::optional<QString> {
        if (!item.file)
            return posixText(item.error);
        try {
            FileInfoEditing::setAccess(access, who, *item.file);
        } catch (const Error& error) {
            return error.message();
        }
        return std::nullopt;
    };
    spawn(runChange(QPointer(this), *m_url, m_permissionsMessage, std::move(change), item, m_names),
          "InfoEditor.access");
}

void InfoEditor::showSettings(const Pinning& item)
{
    if (!m_url)
        return;
    spawn(runChange(QPointer(this), *m_url, nullptr, {}, item, m_names), "InfoEditor.settings");
}

QCoro::Task<void> InfoEditor::runChange(QPointer<InfoEditor> self, URL url, QLabel* label,
                                        std::function<std::optional<QString>()> change, Pinning item,
                                        std::shared_ptr<NameCache> names)
{
    if (self)
        self->m_changes++;
    auto changing = [url, change = std::move(change), item, names] {
        Changed out;
        if (change)
            out.error = change();
        out.status = statusOf(item, url);
        if (out.status) {
            out.names = names->names(out.status->stx_uid, out.status->stx_gid);
            out.hasExtendedAccess = FileInfoEditing::hasExtendedAccess(url.path());
        }
        return out;
    };
    const Changed outcome = co_await OwnThread::run(std::move(changing));
    if (!self)
        co_return;
    self->m_changes--;
    if (!self->m_url || *self->m_url != url)
        co_return;
    if (label)
        self->finish(outcome.error, label);
    self->changed(outcome);
}

void InfoEditor::changed(const Changed& outcome)
{
    // The card shows the item as it is now, whatever the change did.
    m_lockedOn = outcome.status && FileInfoEditing::isLocked(*outcome.status);
    m_hasExtendedAccess = outcome.hasExtendedAccess;
    showPermissions(outcome.names, outcome.status ? std::optional(modeOf(*outcome.status)) : std::nullopt, false);
    setEnabled(outcome.names && outcome.names->ownedByYou);
    if (!outcome.status && m_url)
        readSettings(*m_url, true);
}

} // namespace vf
