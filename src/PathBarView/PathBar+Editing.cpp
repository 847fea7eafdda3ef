/*
 * Turns the path bar into a field for typing a path, suggests folders and goes where the text
 * points. beginEditing swaps the crumbs for the field and endEditing swaps them back; in between,
 * PathField passes its keys through onKey to handleKey. Suggesting, committing and completing each
 * run as a coroutine, and startStep cancels the previous one before a new one begins. The
 * coroutines are static and hold the bar by QPointer, since it may be destroyed while they wait.
 * After every co_await they ask stillCurrent before touching the bar again.
 */
#include "PathBarView/PathBar.h"

#include "Model/FileEntry.h"
#include "PathBarView/PathBreadcrumbs.h"
#include "PathBarView/PathSuggestionList.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"
#include "Platform/OneShot.h"
#include "Platform/Spawn.h"
#include "Support/Collation.h"
#include "Support/Format.h"
#include "Support/OwnThread.h"
#include "Support/PathText.h"
#include "Support/Sounds.h"
#include "WindowSheets/SheetFont.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf {

namespace {

// Resumes after the delay on this thread's event loop, or as soon as the token is cancelled.
auto pause(std::chrono::milliseconds delay, CancelToken token)
{
    auto shot = std::make_shared<OneShot<bool>>();
    auto start = [shot, delay, token] {
        // The timer's callback holds the registration, so the cancel handler stays registered
        // until the timer fires. Without that it would be gone as soon as this lambda returned.
        auto registration = std::make_shared<CancelToken::Registration>(token.onCancel([shot] { shot->answer(false); }));
        QTimer::singleShot(delay, [shot, registration] { shot->answer(true); });
    };
    return OneShot<bool>::wait(shot, std::move(start));
}

URL typedURL(const std::string& path)
{
    // A trailing slash typed by the user marks the URL as a folder.
    return URL::fileURL(path, path.ends_with('/'));
}

} // namespace

PathField::PathField(QWidget* parent) : QLineEdit(parent) {}

// Tab has to be caught here because QWidget::event uses it to move focus before keyPressEvent
// would see it. With a modifier held, or when onKey declines, the usual handling applies.
bool PathField::event(QEvent* event)
{
    // Tab completes instead of moving focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && key->modifiers() == Qt::NoModifier && onKey
            && onKey(Qt::Key_Tab))
            return true;
    }
    return QLineEdit::event(event);
}

void PathField::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool ours = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Up
        || key == Qt::Key_Down;
    // The keypad's Enter is passed on as Return, so handleKey needs one case for both. When onKey
    // returns false, as for the arrows without a visible list, the line edit gets the key.
    if (ours && onKey && onKey(key == Qt::Key_Enter ? Qt::Key_Return : key)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PathField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The window going to the back or a menu opening does not end editing; focus moving does.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason && onLostFocus)
        onLostFocus();
}

void PathBar::setUpField()
{
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setFont(sheetFont(13));
    m_field->setPlaceholderText(QCoreApplication::translate("PathBar", "Go to folder…",
                                                            "Placeholder of the path bar while typing a path"));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    m_field->hide();
    m_field->onKey = [this](int key) { return handleKey(key); };
    // The focus has already gone where the user put it, so editing ends without the call to
    // onFinishEditing.
    m_field->onLostFocus = [this] { endEditing(false); };
    // textEdited fires for the user's own edits and not for setText, so code that fills the field
    // must call updateSuggestions itself. An edit also drops the row chosen before, so that Return
    // follows the new text.
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        m_suggestionList->hasChosen = false;
        updateSuggestions();
    });
}

// Clears m_suggesting when a coroutine ends by any path, but just if its step is still the latest.
// If step 4 ends after step 5 has begun, the numbers differ and the cancel source of step 5 is
// left alone.
class PathBar::StepEnd {
public:
    explicit StepEnd(QPointer<PathBar> bar) : m_bar(std::move(bar)), m_step(m_bar ? m_bar->m_step : 0) {}
    ~StepEnd()
    {
        if (m_bar && m_bar->m_step == m_step)
            m_bar->m_suggesting.reset();
    }
    StepEnd(const StepEnd&) = delete;
    StepEnd& operator=(const StepEnd&) = delete;

private:
    QPointer<PathBar> m_bar;
    std::uint64_t m_step;
};

CancelToken PathBar::startStep()
{
    cancelStep();
    // The number is raised before the coroutine starts, because StepEnd reads it there to know
    // which step it belongs to.
    ++m_step;
    m_suggesting.emplace();
    return m_suggesting->token();
}

void PathBar::cancelStep()
{
    if (m_suggesting)
        m_suggesting->cancel();
    m_suggesting.reset();
}

bool PathBar::stillCurrent(const QPointer<PathBar>& self, const CancelToken& token, const QString& text)
{
    // The order matters: self is tested first, as the later tests read through it. Comparing the
    // text rejects an answer to something the field no longer says.
    return self && !token.isCancelled() && self->m_isEditing && self->m_field->text() == text;
}

void PathBar::beginEditing()
{
    if (!m_url || m_isEditing)
        return;
    QPointer<PathBar> self(this);
    if (onActivate)
        onActivate();
    // onActivate is outside code that may destroy the bar, clear its folder or start editing, so
    // all three are checked again.
    if (!self || !m_url || m_isEditing)
        return;
    m_isEditing = true;
    m_suggestions->begin(m_url);
    if (QWidget* top = window(); top && top != this) {
        // The suggestion list must not stay behind when the window moves or changes size;
        // eventFilter closes it then. The window is remembered so that endEditing removes the
        // filter from the same one.
        top->installEventFilter(this);
        m_watchedWindow = top;
    }
    m_crumbs->hide();
    m_field->show();
    QString text = Format::tildePath(*m_url);
    if (!text.endsWith(u'/'))
        text += u'/';
    m_field->setText(text);
    m_field->setFocus(Qt::ShortcutFocusReason);
    // With everything selected, the first typed character replaces the path, while an arrow key
    // keeps it for editing.
    m_field->selectAll();
    Q_EMIT editingChanged(true);
}

void PathBar::endEditing(bool restoreFocus)
{
    if (!m_isEditing)
        return;
    // Cleared before the field is hidden: hiding it takes its focus away, which calls this method
    // again through onLostFocus, and that call must return at once.
    m_isEditing = false;
    cancelStep();
    m_suggestionList->close();
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow.clear();
    m_field->hide();
    m_crumbs->show();
    rebuild();
    QPointer<PathBar> self(this);
    if (restoreFocus && onFinishEditing)
        onFinishEditing();
    // onFinishEditing may have destroyed the bar, and then no signal can be sent.
    if (self)
        Q_EMIT editingChanged(false);
}

void PathBar::cancelEditing()
{
    if (m_isEditing) {
        endEditing(false);
        return;
    }
    // Even outside editing a step or an open list may remain, and both are dropped.
    cancelStep();
    m_suggestionList->close();
}

bool PathBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        m_suggestionList->close();
    return QWidget::eventFilter(watched, event);
}

// Returns true when the key was used. Escape works in two stages: the first press closes a visible
// list, the next ends editing.
bool PathBar::handleKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
        commit();
        return true;
    case Qt::Key_Escape:
        if (m_suggestionList->isVisible()) {
            cancelStep();
            m_suggestionList->close();
        } else {
            endEditing(true);
        }
        return true;
    case Qt::Key_Tab:
        if (const auto chosen = m_suggestionList->selected(); m_suggestionList->hasChosen && chosen)
            complete(chosen->url);
        else
            complete();
        return true;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (!m_suggestionList->isVisible())
            return false;
        m_suggestionList->move(key == Qt::Key_Down ? 1 : -1);
        return true;
    default:
        return false;
    }
}

std::string PathBar::resolvedPath() const
{
    const std::string typed = PathSuggestions::expandedPath(PathSuggestions::trimmed(m_field->text()));
    // An absolute path stands as typed and anything else is taken relative to the bar's folder:
    // "logs" in a bar at /srv means the logs inside /srv. Without a folder the text is returned
    // unresolved.
    if (typed.starts_with('/') || !m_url)
        return typed;
    return m_url->appendingPathComponent(typed, typed.ends_with('/')).rawPath();
}

void PathBar::updateSuggestions()
{
    const CancelToken token = startStep();
    spawn(suggestStep(QPointer<PathBar>(this), token, m_field->text(), m_url), "path suggestions");
}

QCoro::Task<void> PathBar::suggestStep(QPointer<PathBar> self, CancelToken token, QString text, std::optional<URL> url)
{
    const StepEnd end(self);
    // Each new edit cancels the token and ends this wait early, so a quick run of typing leads to
    // one lookup, for the last text.
    co_await pause(suggestionDelay, token);
    if (!stillCurrent(self, token, text))
        co_return;
    std::vector<PathSuggestion> results = co_await self->m_suggestions->suggestions(text, url, token);
    if (!stillCurrent(self, token, text))
        co_return;
    const URL typed = typedURL(self->resolvedPath());
    // A single suggestion that is the typed path itself offers nothing new, so the list closes.
    // Both sides are standardized first, so different spellings of the same path match.
    if (results.size() == 1
        && results.front().url.lexicallyStandardized().path() == typed.lexicallyStandardized().path()) {
        self->cancelStep();
        self->m_suggestionList->close();
        co_return;
    }
    const FileEntry::Opening opening = co_await FileEntry::opening(typed);
    if (!stillCurrent(self, token, text))
        co_return;
    // The first row is highlighted only when the typed path does not exist, so Return goes there.
    self->m_suggestionList->show(std::move(results), text, opening == FileEntry::Opening::missing, self);
}

void PathBar::commit()
{
    // A row picked with the arrow keys wins over the text and is followed without looking at the
    // disk again.
    if (const auto chosen = m_suggestionList->selected(); m_suggestionList->hasChosen && chosen) {
        const URL target = chosen->url.lexicallyStandardized();
        endEditing(true);
        go(target, std::nullopt);
        return;
    }
    const CancelToken token = startStep();
    spawn(commitStep(QPointer<PathBar>(this), token, resolvedPath(), m_field->text(), m_url), "path commit");
}

QCoro::Task<void> PathBar::commitStep(QPointer<PathBar> self, CancelToken token, std::string path, QString text,
                                      std::optional<URL> url)
{
    const StepEnd end(self);
    const FileEntry::Located located = co_await FileEntry::locate(typedURL(path));
    if (!stillCurrent(self, token, text))
        co_return;
    switch (located.opening) {
    case FileEntry::Opening::folder: {
        // The URL is built before endEditing, whose callback may destroy the bar; that is why self
        // is checked again before go.
        const URL folder = URL::fileURL(located.url.path(), true);
        self->endEditing(true);
        if (self)
            self->go(folder, std::nullopt);
        co_return;
    }
    case FileEntry::Opening::item: {
        const URL item = URL::fileURL(located.url.path(), false);
        self->endEditing(true);
        // A file can't be entered, so the bar goes to the folder around it and passes the file
        // along as the second argument.
        if (self)
            self->go(item.deletingLastPathComponent(), item);
        co_return;
    }
    case FileEntry::Opening::missing:
        break;
    }
    std::optional<PathSuggestion> target;
    const PathSuggestionList& list = *self->m_suggestionList;
    // The list is used just if it was made for this very text. Return pressed before the delay has
    // run out can find rows of an earlier text, and then the suggestions are looked up afresh.
    if (list.forText() == text && !list.items().empty()) {
        target = list.items().front();
    } else {
        std::vector<PathSuggestion> results = co_await self->m_suggestions->suggestions(text, url, token);
        if (!stillCurrent(self, token, text))
            co_return;
        if (!results.empty())
            target = results.front();
    }
    if (!target) {
        self->shake();
        co_return;
    }
    self->endEditing(true);
    if (self)
        self->go(target->url.lexicallyStandardized(), std::nullopt);
}

void PathBar::shake()
{
    // start() does nothing on a running animation, so it is stopped first to shake from the
    // beginning again.
    m_shake->stop();
    m_shake->start();
    Sounds::beep();
}

void PathBar::complete()
{
    const std::string path = resolvedPath();
    std::string folder;
    std::string prefix;
    // "/srv/pro" is split into the folder /srv and the prefix "pro". With a trailing slash the
    // prefix is empty, and every folder inside that isn't hidden matches.
    if (path.ends_with('/')) {
        folder = path;
    } else {
        const URL typed = URL::fileURL(path);
        folder = typed.deletingLastPathComponent().path();
        prefix = typed.lastPathComponent();
    }
    const CancelToken token = startStep();
    spawn(completeStep(QPointer<PathBar>(this), token, folder, prefix, m_field->text()), "path completion");
}

QCoro::Task<void> PathBar::completeStep(QPointer<PathBar> self, CancelToken token, std::string folder,
                                        std::string prefix, QString text)
{
    const StepEnd end(self);
    // Runs on another thread, so it takes copies of both strings and uses nothing of the bar.
    auto work = [folder, prefix] { return folders(folder, prefix); };
    const std::optional<std::vector<std::string>> names = co_await OwnThread::run(std::move(work));
    if (!stillCurrent(self, token, text))
        co_return;
    // No value means the folder could not be read, which shakes the field. An empty list means
    // nothing matched, which complete() answers with a beep alone.
    if (!names) {
        self->shake();
        co_return;
    }
    self->complete(prefix, folder, *names);
}

std::optional<std::vector<std::string>> PathBar::folders(const std::string& in, const std::string& startingWith)
{
    // O_DIRECTORY makes the open fail for a file. The descriptor is kept for fstatat below, so the
    // names are looked up in the folder that was listed, even if it is renamed meanwhile.
    FileDescriptor folder(::open(in.empty() ? "/" : in.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return std::nullopt;
    const auto names = DirectoryEntryName::names(folder.get());
    if (!names)
        return std::nullopt;
    const QString prefix = displayString(startingWith).toLower();
    std::vector<std::pair<QString, std::string>> kept;
    for (const std::string& name : *names) {
        const QString shown = displayString(name);
        if (!shown.toLower().startsWith(prefix))
            continue;
        // Hidden folders are offered just when the typed prefix itself begins with a dot.
        if (name.starts_with('.') && !startingWith.starts_with('.'))
            continue;
        struct stat status {};
        // Flag 0 follows symbolic links, so a link to a folder counts as one. Broken links and
        // entries deleted since the listing fail here and are skipped. This test comes last
        // because it costs a system call per name.
        if (::fstatat(folder.get(), name.c_str(), &status, 0) != 0 || !S_ISDIR(status.st_mode))
            continue;
        kept.emplace_back(shown, name);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return Collation::localizedStandardCompare(a.first, b.first) < 0;
    });
    std::vector<std::string> out;
    out.reserve(kept.size());
    for (auto& [shown, name] : kept)
        out.push_back(std::move(name));
    return out;
}

void PathBar::complete(const std::string& prefix, const std::string& folder, const std::vector<std::string>& names)
{
    if (names.empty()) {
        Sounds::beep();
        return;
    }
    // Names are compared as shown, so the common part of two names never splits an escaped byte.
    QString completion;
    if (names.size() == 1) {
        completion = displayString(names.front());
    } else {
        const QString first = displayString(names.front());
        std::vector<QString> others;
        for (std::size_t i = 1; i < names.size(); ++i)
            others.push_back(displayString(names[i]).toLower());
        // Finds the longest start that all names share, ignoring case. For "Documents" and
        // "Downloads", "d" and "do" fit both but "doc" doesn't, so the length is 2 and the field
        // gets "Do", spelled as in the first name.
        qsizetype length = 0;
        while (length < first.size()) {
            const QString grown = first.left(length + 1).toLower();
            if (!std::all_of(others.begin(), others.end(), [&](const QString& other) { return other.startsWith(grown); }))
                break;
            ++length;
        }
        completion = first.left(length);
        // Beeps when nothing was gained: with "do" typed, 2 is not more than 2. With "d" typed the
        // text grows and there is no sound.
        if (length <= displayString(prefix).size())
            Sounds::beep();
    }
    const std::string path = joined(folder, bytesOfShown(completion));
    QString text = Format::tildePath(URL::fileURL(path));
    // The slash is added for a single match alone, so the next Tab completes inside that folder.
    // After several matches the name is still unfinished.
    if (names.size() == 1)
        text += u'/';
    m_field->setText(text);
    m_field->setCursorPosition(int(text.size()));
    m_field->deselect();
    updateSuggestions();
}

// Takes over a chosen row without going there: the field stays open with a trailing slash, so
// suggestions for the folder's contents follow.
void PathBar::complete(const URL& to)
{
    QString text = Format::tildePath(to);
    if (!text.endsWith(u'/'))
        text += u'/';
    m_field->setText(text);
    m_field->setCursorPosition(int(text.size()));
    m_field->deselect();
    updateSuggestions();
}

} // namespace vf
