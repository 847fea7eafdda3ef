/*
 * Gives each load a revision number and a cancel token, and accepts a result only while both are
 * current. A load passes through beginLoad(), then the previous source is cancelled, and endLoad()
 * decides whether the outcome still counts. Failures go to handleFailure(), which chooses between
 * the caller's handler, the fallback and a message. The parts are placed by hand in layoutParts(),
 * so whatever adds a part or changes a size has to call it.
 */
#include "PreviewsView/PreviewView.h"

#include "NativeReaders/NativeReadError.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Previews/PreviewError.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewMessageView.h"
#include "PreviewsView/PreviewSpinner.h"
#include "Support/TextFile.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QResizeEvent>

#include <cerrno>
#include <optional>
#include <system_error>

namespace vf {

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("PreviewView", text);
}

enum class Cause { noPermission, gone, other };

Cause causeOfErrno(int code)
{
    if (code == EACCES || code == EPERM)
        return Cause::noPermission;
    if (code == ENOENT)
        return Cause::gone;
    return Cause::other;
}

// Rethrowing is how the type behind an exception pointer is recovered. The pointer must not be
// null.
Cause causeOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PosixError& e) {
        return causeOfErrno(e.code);
    } catch (const FileError& e) {
        if (e.code == FileError::Code::noPermission)
            return Cause::noPermission;
        if (e.code == FileError::Code::noSuchFile)
            return Cause::gone;
        return Cause::other;
    } catch (const NativeReadError& e) {
        if (e.domain == NativeReadError::Domain::posix)
            return causeOfErrno(e.code);
        // The file codes of a reader: no permission to read, no such file (two spellings).
        if (e.domain == NativeReadError::Domain::file)
            return e.code == 257 ? Cause::noPermission : (e.code == 260 || e.code == 4) ? Cause::gone : Cause::other;
        return Cause::other;
    } catch (const std::system_error& e) {
        // Only these two categories are read as errno values; the same number in another category
        // may mean something else.
        if (e.code().category() == std::generic_category() || e.code().category() == std::system_category())
            return causeOfErrno(e.code().value());
        return Cause::other;
    } catch (...) {
        return Cause::other;
    }
}

// The error an error wraps (one level), or the error itself.
std::exception_ptr unwrapped(const std::exception_ptr& error)
{
    // An error thrown with std::throw_with_nested while a PosixError of ENOENT was being handled
    // yields that PosixError, and so is described as a missing file. The nested pointer is null
    // when no exception was being handled at the time, and then the outer error is used.
    try {
        std::rethrow_exception(error);
    } catch (const std::nested_exception& nested) {
        if (nested.nested_ptr())
            return nested.nested_ptr();
    } catch (...) {
    }
    return error;
}

} // namespace

PreviewView::PreviewView(QWidget* parent)
    : QWidget(parent)
    , m_contentView(new QWidget(this))
    , m_footer(new PreviewFooter(this))
{
    m_spinnerTimer.setSingleShot(true);
    m_spinnerTimer.setInterval(spinnerDelay);
    connect(&m_spinnerTimer, &QTimer::timeout, this, &PreviewView::showSpinner);
    connect(m_footer, &PreviewFooter::heightChanged, this, &PreviewView::layoutParts);
    // Gives the content and footer their first geometry, before any resize event arrives.
    layoutParts();
}

PreviewView::~PreviewView()
{
    // Tells work still running to stop; its result is dropped anyway, because the load holds only
    // a QPointer to the view.
    m_loadCancel.cancel();
}

PreviewDocumentSearch* PreviewView::documentSearch()
{
    // A cast across to another base of the object's real class, null when that class has no such
    // base.
    return dynamic_cast<PreviewDocumentSearch*>(this);
}

std::pair<qint64, CancelToken> PreviewView::beginLoad()
{
    ++m_revision;
    m_isLoading = true;
    // The old source is replaced here but not cancelled: load() has kept a copy and cancels it
    // once the new load has been started.
    m_loadCancel = CancelSource();
    if (m_message) {
        delete std::exchange(m_message, nullptr);
    }
    // A spinner already shown for the load this one supersedes stays until this one ends.
    m_spinnerTimer.start();
    return {m_revision, m_loadCancel.token()};
}

void PreviewView::supersedePrevious(CancelSource previous)
{
    // The revision has already moved on, so whatever the cancelling resumes is turned away by
    // endLoad().
    previous.cancel();
}

bool PreviewView::endLoad(qint64 revision, const CancelToken& token)
{
    // A stale load must change nothing here, since the loading flag, timer and spinner now belong
    // to the newer one.
    if (token.isCancelled() || revision != m_revision)
        return false;
    m_isLoading = false;
    m_spinnerTimer.stop();
    hideSpinner();
    return true;
}

void PreviewView::cancelLoad()
{
    // The state is made idle and the revision raised before the cancel, so a load that resumes
    // during cancel() finds itself outdated and cannot disturb the view.
    ++m_revision;
    CancelSource taken = std::exchange(m_loadCancel, CancelSource());
    m_isLoading = false;
    m_spinnerTimer.stop();
    hideSpinner();
    taken.cancel();
}

void PreviewView::stop()
{
    cancelLoad();
}

void PreviewView::handleFailure(std::exception_ptr error, const Failed& failed)
{
    std::optional<PreviewError> previewError;
    bool notText = false;
    QString ownText;   // the user text of an error that has its own, not a file-level one
    // The three file-level errors are caught with empty bodies ahead of Error, which leaves
    // ownText empty so that describe() words them.
    try {
        std::rethrow_exception(error);
    } catch (const PreviewError& e) {
        previewError = e;
    } catch (const TextFile::NotText&) {
        notText = true;
    } catch (const PosixError&) {
    } catch (const FileError&) {
    } catch (const NativeReadError&) {
    } catch (const Error& e) {
        ownText = e.message();
    } catch (...) {
    }
    const bool isMessage = previewError && previewError->kind() == PreviewError::Kind::message;
    if (failed) {
        // With a handler, only a sentence is passed on and the view shows nothing itself. The
        // order is the preview's message, then the error's own text, then the general description.
        failed(isMessage ? previewError->text() : !ownText.isEmpty() ? ownText : describe(error).text);
        return;
    }
    if (notText || (previewError && !isMessage)) {
        if (fallback) {
            // The fallback may replace (and so delete) this view: run a copy, last.
            auto run = fallback;
            run();
        } else {
            showMessage(QStringLiteral("eye.slash"), localized("No Preview Available"));
        }
        return;
    }
    if (isMessage) {
        showMessage(previewError->symbol(), previewError->text());
        return;
    }
    // An error with its own text, kept in ownText, is still shown here by its cause; that text
    // reaches only a handler.
    const Described described = describe(error);
    showMessage(described.symbol, described.text);
}

void PreviewView::showMessage(const QString& symbol, const QString& text)
{
    // Hides just the direct child widgets, which takes their own children out of sight too. The
    // message is a child of this view rather than of the content, so this loop does not touch it.
    for (QObject* child : m_contentView->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child))
            widget->hide();
    }
    m_footer->hide();
    // The pointer is nulled before the old message is deleted, so it never refers to a dead
    // widget.
    delete std::exchange(m_message, nullptr);
    m_message = new PreviewMessageView(symbol, text, this);
    m_message->show();
    m_message->raise();
    layoutParts();
}

void PreviewView::showSpinner()
{
    // The timer restarts with each load, so it can fire while a spinner from a superseded load is
    // still up; that one is kept.
    if (!m_isLoading || m_spinner)
        return;
    m_spinner = new PreviewSpinner(this);
    m_spinner->show();
    m_spinner->raise();
    m_spinner->startAnimation();
    layoutParts();
}

void PreviewView::hideSpinner()
{
    if (!m_spinner)
        return;
    m_spinner->stopAnimation();
    delete std::exchange(m_spinner, nullptr);
}

bool PreviewView::eventFilter(QObject* watched, QEvent* event)
{
    const QObject* field = findBarField();
    if (!field || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    // Keys, not window shortcuts: the preview may sit in a window that is not active.
    const auto* key = static_cast<QKeyEvent*>(event);
    // matches() follows the platform's own bindings for Find. Returning true keeps the key from
    // the watched widget.
    if (key->matches(QKeySequence::Find)) {
        showFindBar();
        return true;
    }
    if (watched == field && key->key() == Qt::Key_Escape) {
        hideFindBar();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void PreviewView::layoutParts()
{
    const int w = width();
    const int h = height();
    const int footerHeight = m_footer->heightConstant();
    // With a height of 400 and a footer of 24 the content gets 376. When the view is shorter than
    // the footer, the content shrinks to nothing and the footer starts at 0.
    m_contentView->setGeometry(0, 0, w, std::max(0, h - footerHeight));
    m_footer->setGeometry(0, std::max(0, h - footerHeight), w, footerHeight);
    if (m_message) {
        // At most 240 wide with 24 on either side: a view of 600 gives 240, one of 200 gives 152,
        // and one under 48 gives 0.
        const int messageWidth = std::max(0, std::min(240, w - 48));
        // A widget without height-for-width reports -1, and then its size hint is used.
        const int messageHeight = m_message->heightForWidth(messageWidth) > 0 ? m_message->heightForWidth(messageWidth)
                                                                             : m_message->sizeHint().height();
        // Sits 8 above the centre: a message 100 high in a view of 400 starts at 142.
        m_message->setGeometry((w - messageWidth) / 2, (h - messageHeight) / 2 - 8, messageWidth, messageHeight);
    }
    if (m_spinner) {
        const QSize size = m_spinner->size();
        m_spinner->move((w - size.width()) / 2, (h - size.height()) / 2);
    }
}

PreviewView::Described PreviewView::describe(std::exception_ptr error)
{
    // Only the cause selects the sentence; the error's own wording is not used.
    switch (causeOf(unwrapped(error))) {
    case Cause::noPermission:
        return {QStringLiteral("lock"), localized("You don’t have permission to read this file.")};
    case Cause::gone:
        return {QStringLiteral("questionmark.folder"), localized("This file no longer exists.")};
    case Cause::other:
        break;
    }
    return {QStringLiteral("exclamationmark.triangle"), localized("This file couldn’t be read.")};
}

} // namespace vf
