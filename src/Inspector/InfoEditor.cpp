/*
 * Shows one item at a time in three inspector cards and stores the comment typed there. show()
 * starts a background read, and runRead() passes its facts to apply() only if the generation and
 * the URL still match. Typing restarts a delay timer and leaving the field saves at once; both go
 * through saveComment() to runSave() on a serial queue. After an edit, runRepin() follows on that
 * queue and puts the stored comment back in the field. An edit has to end before m_url changes,
 * because its save takes the path from there.
 */
#include "Inspector/InfoEditor.h"

#include "Files/ChosenFile.h"
#include "Files/FileStatus.h"
#include "Inspector/InfoEditorOpenWith.h"
#include "Inspector/InfoEditorPermissions.h"
#include "Model/KnownDocument.h"
#include "Platform/Error.h"
#include "Platform/SerialQueue.h"
#include "Platform/SmallFile.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"
#include "ThemeView/ThemeStyleView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vf {

namespace {

using InfoEditorParts::posixText;
using InfoEditorParts::text;

QColor foreground(const QWidget& widget)
{
    return widget.palette().color(QPalette::WindowText);
}

// The whole mode, file type bits included, not just the permission bits.
std::uint16_t modeOf(const struct statx& status)
{
    return std::uint16_t(status.stx_mode);
}

// By the name and the first bytes, the file opened by its own bytes (a name need not be UTF-8).
QMimeType contentTypeOf(const URL& url)
{
    // Stays empty when the start of the file cannot be read; the match then has only the name to
    // go on.
    QByteArray head;
    if (auto start = SmallFile::prefix(url.path(), 16 * 1024, SmallFile::Links::refuse))
        head = std::move(start->bytes);
    return QMimeDatabase().mimeTypeForFileNameAndData(url.displayName(), head);
}

// What the reading thread hands back: the app is still undrawn here, and becomes facts.app once
// the caller's thread has drawn its icon.
struct ReadNow {
    InfoEditor::Facts facts;
    std::optional<OpenWithApp::Found> app;
};

// Blocking, so it runs on a thread of its own. Each part that fails leaves its fact absent and the
// others are still read.
ReadNow readNow(const URL& url, bool opensWithApps, InfoEditor::NameCache& cache)
{
    ReadNow out;
    InfoEditor::Facts& facts = out.facts;
    try {
        facts.choice.file = std::make_shared<ChosenFile>(url, true);
    } catch (const PosixError& error) {
        // The choice then has no file, only this code; a later save of the comment reports it as
        // its error.
        facts.choice.error = error.code;
    }
    const std::optional<struct statx> status = InfoEditorParts::statusOf(facts.choice, url);
    facts.comment = FileInfoEditing::comment(url.path());
    // Without a status there are no names either, and apply() then treats the item as not owned by
    // the user.
    if (status) {
        facts.mode = modeOf(*status);
        facts.isLocked = FileInfoEditing::isLocked(*status);
        facts.names = cache.names(status->stx_uid, status->stx_gid);
        facts.hasExtendedAccess = FileInfoEditing::hasExtendedAccess(url.path());
    }
    if (opensWithApps) {
        out.app = OpenWithApp::findDefault(url);
        facts.typeName = InfoEditor::typeName(url);
        facts.contentType = contentTypeOf(url).name();
    }
    return out;
}

} // namespace

QCoro::Task<InfoEditor::Facts> InfoEditor::Facts::read(URL url, bool opensWithApps, std::shared_ptr<NameCache> names)
{
    // Captures copies: the lambda runs on another thread, and its share of the name cache keeps
    // that alive even if the editor is deleted meanwhile.
    auto reading = [url, opensWithApps, names] { return readNow(url, opensWithApps, *names); };
    ReadNow found = co_await OwnThread::run(std::move(reading));
    // Icons are drawn here, on the caller's thread.
    if (found.app)
        found.facts.app = OpenWithApp {found.app->url, FinderLook::draw(found.app->source), false};
    co_return std::move(found.facts);
}

// Tries the known document kinds by extension first, then the description of the MIME type. With
// neither it returns nothing, and the Open With card words its note without a kind name.
std::optional<QString> InfoEditor::typeName(const URL& url)
{
    const QMimeType type = contentTypeOf(url);
    const QString extension = QString::fromStdString(url.pathExtension());
    if (auto kind = KnownDocument::kind(extension, [&type] { return std::optional(type); }))
        return kind->name;
    if (type.isValid() && !type.comment().isEmpty())
        return type.comment();
    return std::nullopt;
}

bool InfoEditor::canChangeLocked()
{
    // The static local is set on the first call and kept, so a capability gained or dropped later
    // is not noticed.
    static const bool allowed = [] {
        // Process id 0 asks about the caller itself. Version 3 of this interface fills two 32-bit
        // words, hence the array of two; a smaller one would be written past its end.
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        // Picks the word, then the bit in it: CAP_LINUX_IMMUTABLE is 9, so this tests bit 9 of
        // data[0]. Only the effective set counts, as that is what the kernel checks.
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
    , m_comments(new QPlainTextEdit)
    , m_commentsMessage(InfoEditorParts::messageLabel())
    , m_openWith(std::make_unique<InfoEditorOpenWith>(static_cast<InfoEditorHost&>(*this)))
    , m_permissions(std::make_unique<InfoEditorPermissions>(static_cast<InfoEditorHost&>(*this), m_names))
{
    // The default reader holds its own share of m_names, the cache the permissions card also uses,
    // and does not capture the editor.
    if (!m_readFacts)
        m_readFacts = [names = m_names](URL url, bool opensWithApps) {
            return Facts::read(std::move(url), opensWithApps, names);
        };
    m_pendingCommentSave->setSingleShot(true);
    m_pendingCommentSave->setInterval(commentSaveDelayMilliseconds);
    // Passes no choice, so saveComment() falls back to the one pinned when the edit began. The
    // path is the one noted at the last keystroke.
    connect(m_pendingCommentSave, &QTimer::timeout, this,
            [this] { saveComment(m_comments->toPlainText(), m_pendingSavePath, std::nullopt); });
    m_savedNoteHide->setSingleShot(true);
    m_savedNoteHide->setInterval(savedNoteMilliseconds);
    connect(m_savedNoteHide, &QTimer::timeout, this, [this] {
        // An error shown meanwhile stays.
        if (foreground(*m_commentsMessage) == InfoEditorParts::secondaryColour(*m_commentsMessage))
            m_commentsMessage->hide();
    });
    setUpComments();
    setEnabled(false);
}

// hide() saves an edit still open. The coroutine doing so owns a share of the queue and finds its
// QPointer null afterwards, so it does not touch the deleted editor.
InfoEditor::~InfoEditor()
{
    hide();
    // Once the content has been placed in a window its parent deletes it; only content without a
    // parent is deleted here.
    if (!m_commentsContent->parent())
        delete m_commentsContent;
}

QWidget* InfoEditor::openWithContent() const
{
    return m_openWith->content();
}

QWidget* InfoEditor::permissionsContent() const
{
    return m_permissions->content();
}

bool InfoEditor::isChanging() const
{
    return m_openWith->isChanging() || m_permissions->isChanging();
}

void InfoEditor::setUpComments()
{
    m_comments->setPlaceholderText(text("Add Comments"));
    m_comments->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_comments->setTabChangesFocus(true);
    m_comments->setAccessibleName(text("Comments"));
    const int line = QFontMetrics(m_comments->font()).lineSpacing();
    m_comments->setMinimumHeight(52);
    // Room for about four lines, but never below the minimum: a line spacing of 17 gives 4 * 17 +
    // 12 = 80, one of 9 gives 48 and so 52.
    m_comments->setMaximumHeight(std::max(52, 4 * line + 12));
    m_comments->installEventFilter(this);
    ThemeStyleView::bind(*m_comments, ThemeSurfaceRole::preview);
    // textChanged also fires for text set by the code. Without the flag, showing a comment would
    // count as typing and schedule a save.
    connect(m_comments, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingComment)
            commentChanged();
    });
    auto* layout = new QVBoxLayout(m_commentsContent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_comments);
    layout->addWidget(m_commentsMessage);
}

// Showing the same item again keeps the fields, the app list and a running edit, and only reads
// the facts anew. Another item empties the cards first, so that nothing of the previous one can be
// changed under the new URL.
void InfoEditor::show(const FileEntry& entry)
{
    const URL url = entry.url();
    const bool same = m_url && *m_url == url;
    if (!same) {
        // What is being typed belongs to the item shown so far: it is saved there first.
        if (m_url && m_editingComment)
            endEditing();
        m_pendingCommentSave->stop();
        m_commentChoice.reset();
    }
    m_url = url;
    m_isFolder = entry.isDirectory();
    m_hasOpenWith = !m_isFolder;
    if (!same) {
        m_commentsMessage->hide();
        // isLoaded() is false from here until apply() runs, which keeps the cards disabled while
        // the new item is read.
        m_loadedURL.reset();
        m_shownCommentChoice.reset();
        m_settingComment = true;
        m_comments->clear();
        m_settingComment = false;
        m_permissions->clear();
        m_openWith->clear();
        setEnabled(false);
    }
    readSettings(url, same);
}

void InfoEditor::hide()
{
    if (m_url && m_editingComment)
        endEditing();
    m_pendingCommentSave->stop();
    m_savedNoteHide->stop();
    // Makes every read under way stale, even if the same item is shown again before it ends.
    ++m_factsGeneration;
    m_openWith->forget();
    m_permissions->forget();
    m_loadedURL.reset();
    m_shownCommentChoice.reset();
    m_commentChoice.reset();
    m_url.reset();
}

void InfoEditor::readAgain()
{
    if (m_url)
        readSettings(*m_url, true);
}

void InfoEditor::readSettings(const URL& url, bool same)
{
    // The newest read wins: when two overlap for one item, the earlier one no longer matches and
    // is dropped.
    const std::uint64_t generation = ++m_factsGeneration;
    spawn(runRead(QPointer(this), generation, url, same, m_readFacts(url, m_hasOpenWith)), "InfoEditor.readFacts");
}

// Static, with the editor in a QPointer, because the editor may be deleted while this waits; self
// must be tested after the wait before anything is touched.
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
    // Comes first, since setEnabled() at the end asks isLoaded().
    m_loadedURL = m_url;
    // A reread during an edit must not replace the text being typed, nor the pinned file it will
    // be saved to.
    if (!(same && m_editingComment)) {
        m_shownCommentChoice = facts.choice;
        m_settingComment = true;
        m_comments->setPlainText(facts.comment);
        m_settingComment = false;
    }
    // A reread of the same item leaves a filled card alone; show() would cut its full app list
    // back to the current app.
    if (m_hasOpenWith && (!same || m_openWith->isEmpty()))
        m_openWith->show(facts.app, facts.typeName, facts.contentType, facts.choice);
    m_permissions->show(facts.choice, facts.isLocked, facts.hasExtendedAccess, facts.names, facts.mode);
    // Has to follow m_permissions->show(), because it reads the lock state from that card.
    setEnabled(facts.names && facts.names->ownedByYou);
}

// A locked item disables the comment and Open With, but the permissions card is told only whether
// the item is loaded and owned, so the lock itself does not disable it here.
void InfoEditor::setEnabled(bool owns)
{
    const bool loaded = isLoaded();
    const bool unlocked = !m_permissions->isLocked();
    m_comments->setReadOnly(!(loaded && unlocked));
    m_comments->setEnabled(loaded && unlocked);
    m_openWith->setEnabled(loaded && unlocked);
    m_permissions->setEnabled(loaded, owns);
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
        // Enter on the number pad carries KeypadModifier, which is masked out so that it ends the
        // edit like Return. With Shift or Ctrl held the key goes on to the field.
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
    // Pins the file as it was when the edit began; a reread meanwhile does not change where the
    // comment goes.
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
    // start() on a running timer restarts it: keystrokes at 0, 300 and 500 ms lead to one save at
    // 1100 ms.
    m_pendingCommentSave->start();
}

void InfoEditor::endEditing()
{
    if (!m_editingComment)
        return;
    // Cleared before anything else, because clearFocus() below sends a FocusOut that calls this
    // method again; that second call returns at once.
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

// Writes the earlier text back rather than merely dropping the new one, as the timer may already
// have saved part of what was typed. The save in endEditing() then normally finds nothing left to
// change.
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
        // The stored comment is compared with the trimmed text: typing “draft ” over a stored
        // “draft” writes nothing and shows no “Saved” note.
        if (text.trimmed() == FileInfoEditing::comment(path))
            return {};
        if (!choice)
            return {};
        if (!choice->file)
            return {Saved::failed, posixText(choice->error)};
        // The pinned file has to be the one at the path being saved; a mismatch is reported as
        // stale instead of writing the comment to another item.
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
    // Leaves the message as it is, so an error from an earlier save is not wiped by a save that
    // wrote nothing.
    if (outcome == Saved::unchanged)
        return;
    const bool shown = m_url && m_url->path() == path;
    if (outcome == Saved::failed) {
        // The comment of an item left meanwhile names that item.
        const QString named = shown ? error
                                    : QStringLiteral("“%1”: %2").arg(URL::fileURL(path).displayName(), error);
        InfoEditorParts::finish(named, *m_commentsMessage);
        return;
    }
    InfoEditorParts::setForeground(*m_commentsMessage, InfoEditorParts::errorColour(*m_commentsMessage));
    m_commentsMessage->clear();
    m_commentsMessage->hide();
    if (shown)
        showSaved();
}

void InfoEditor::showSaved()
{
    m_commentsMessage->setText(text("Saved"));
    InfoEditorParts::setForeground(*m_commentsMessage, InfoEditorParts::secondaryColour(*m_commentsMessage));
    m_commentsMessage->show();
    // Restarts on each save, so the note stays its full two seconds after the last one.
    m_savedNoteHide->start();
}

// Runs on the same queue as the save before it, and therefore reads the comment as that save left
// it.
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
    // If a new edit has begun meanwhile, both its text and its pinned file are left alone.
    if (!self || !self->m_url || *self->m_url != url || self->m_editingComment)
        co_return;
    self->m_shownCommentChoice = found.choice;
    self->m_settingComment = true;
    self->m_comments->setPlainText(found.comment);
    self->m_settingComment = false;
}

} // namespace vf
