/*
 * Shows a Markdown file as formatted text with a find bar, clickable links and pictures for its
 * formulas and diagrams. The constructor starts the load, showDocument() puts the result into the
 * text view, and renderAssets() starts a pass of drawAssets(), whose pictures go into the text
 * through applyPictures(). A pass has a cancel token and a revision number, and counts only while
 * both are current. event() and eventFilter() stop and restart drawing as the view is hidden,
 * shown, moved or recoloured. After a rendering error the view is retired, and searching and
 * drawing do nothing.
 */
#include "MarkdownView/MarkdownPreviewView.h"

#include "Markdown/MarkdownAttributes.h"
#include "Markdown/MarkdownColors.h"
#include "Markdown/MarkdownLoader.h"
#include "Markdown/MarkdownRenderer.h"
#include "MarkdownView/MarkdownTextView.h"
#include "MarkdownView/MathTextAttachment.h"
#include "Platform/Plural.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"
#include "PreviewsView/PreviewFindBar.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewTextSearch.h"
#include "Support/OwnThread.h"
#include "Support/TextFile.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace vf {

// An empty time limit or link opener is replaced by the default one. `reveal` has no default and
// may be empty, which revealIfExists() checks.
MarkdownPreviewView::MarkdownPreviewView(const URL& url, TimeLimit mathTimeLimit, Reveal reveal, QWidget* parent,
                                         OpenURL openURL)
    : PreviewView(parent)
    , m_mathTimeLimit(mathTimeLimit ? std::move(mathTimeLimit) : TimeLimit(&usualMathTimeLimit))
    , m_reveal(std::move(reveal))
    , m_openURL(openURL ? std::move(openURL) : OpenURL(&openInDesktop))
{
    // Before the load, since showDocument() needs the text view and the search made here.
    configure();
    // The load can finish after the view is gone, so its callback holds a guarded pointer. The URL
    // and the palette are captured as copies.
    QPointer<MarkdownPreviewView> self(this);
    load<MarkdownDocument>([url, palette = palette()](CancelToken token) { return MarkdownLoader::load(url, palette, token); },
                           nullptr,
                           [self](MarkdownDocument document) {
                               if (self)
                                   self->showDocument(std::move(document));
                           });
}

// A running pass is told to stop, as its coroutine can outlive the view. `m_textView` is cleared
// before the delete, so anything that calls back meanwhile finds the view retired.
MarkdownPreviewView::~MarkdownPreviewView()
{
    if (m_drawing)
        m_drawing->cancel();
    // The text view shows the document: it goes first.
    delete std::exchange(m_textView, nullptr);
}

QCoro::Task<void> MarkdownPreviewView::usualMathTimeLimit(CancelToken token)
{
    using namespace std::chrono_literals;
    QCoro::Task<void> sleeping = sleepFor(2s, std::move(token));
    co_await sleeping;
}

void MarkdownPreviewView::openInDesktop(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

void MarkdownPreviewView::configure()
{
    auto* column = new QVBoxLayout(contentView());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_findBar = new PreviewFindBar(contentView());
    m_findField = m_findBar->field();
    column->addWidget(m_findBar);

    m_textView = new MarkdownTextView(contentView());
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The error itself is not used: renderingFailed() shows the same message for all of them.
    m_textView->renderingFailed = [self = QPointer<MarkdownPreviewView>(this)](PreviewTextError) {
        if (self)
            self->renderingFailed();
    };
    m_textView->linkClicked = [this](const QString& link) { clickedOnLink(link); };
    column->addWidget(m_textView, 1);
    m_search = std::make_unique<PreviewTextSearch>(*m_textView);

    connect(m_findField, &QLineEdit::textChanged, this, [this](const QString& query) { find(query); });
    connect(m_findField, &QLineEdit::returnPressed, this, [this] {
        // returnPressed() carries no modifiers, so the keyboard state is asked: Shift with Return
        // searches backwards.
        findNext(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    });
    // Keys, not window shortcuts: the preview may sit in a window that is not active.
    m_textView->installEventFilter(this);
    m_findField->installEventFilter(this);
}

// True after a rendering error, and while the view is being destroyed, when the text view is
// already gone.
bool MarkdownPreviewView::retired() const
{
    return !m_textView || m_textView->renderingError().has_value();
}

void MarkdownPreviewView::showDocument(MarkdownDocument document)
{
    if (retired())
        return;
    document.storage->setDocumentMargin(MarkdownTextView::inset);
    m_textView->setTables(std::move(document.tables));
    // Asked again after the steps that touch the text view, because an error there retires the
    // view in the middle of this method.
    if (retired() || !m_textView->useTextStorage(document.storage.get(), document.isSource))
        return;
    // The text view got a bare pointer; the document is owned here from now on. One that was
    // refused goes with the parameter.
    m_document = std::move(document.storage);
    // Applies what was typed into the find bar before the document came.
    m_search->find(m_query);
    if (retired())
        return;
    renderAssets();

    QStringList items{QStringLiteral("Markdown")};
    if (document.isSource)
        items << tr("Source");
    const qint64 words = qint64(document.wordCount);
    items << plural(words, tr("%1 word", "plural"), tr("%1 words", "plural")).arg(QLocale().toString(words));
    std::optional<QString> note;
    if (document.isTruncated)
        note = tr("Showing first ", "Preview footer note: only the first part is shown (a count or a size)")
            + TextFile::limitDescription();
    if (document.equationsLeft > 0) {
        // Formulas past the allowance stay as written: say how many were drawn.
        const qint64 all = qint64(document.equations) + document.equationsLeft;
        // The plural form follows the total: 1 drawn and 2 left reads "1 of 3 formulas drawn".
        const QString drawn = plural(all, tr("%1 of %2 formula drawn", "plural"), tr("%1 of %2 formulas drawn", "plural"))
                                  .arg(QLocale().toString(qint64(document.equations)), QLocale().toString(all));
        note = note ? *note + QStringLiteral(" · ") + drawn : drawn;
    }
    footer()->show(items, note, std::nullopt);
}

// Starts a new drawing pass in place of a running one. It can be called at any time: a hidden,
// stopped or retired view returns before anything changes, and a hidden one draws when its Show
// event comes.
void MarkdownPreviewView::renderAssets()
{
    if (retired() || m_renderingStopped || !isVisible())
        return;
    if (m_drawing)
        m_drawing->cancel();
    m_drawing.reset();
    // The new number outdates the pass before it, which may still be waiting for a picture.
    const qint64 revision = ++m_renderingRevision;
    m_placeholdersFound = 0;
    if (!m_document)
        return;
    std::vector<MarkdownAsset::Placeholder> placeholders = MarkdownAsset::placeholders(*m_document, m_textView->palette().color(QPalette::Text));
    m_placeholdersFound = qsizetype(placeholders.size());
    if (placeholders.empty())
        return;
    // The text is laid out in pixels and the formulas drawn in CSS pixels: a formula takes its
    // text's size in pixels, and its picture then matches the text.
    const double pixelsPerPoint = m_textView->viewport()->logicalDpiY() / 72.0;
    // At 96 dots per inch the factor is 4/3, so a formula in 12 point text is asked for at 16.
    // Diagrams take no size.
    for (MarkdownAsset::Placeholder& placeholder : placeholders) {
        if (placeholder.isEquation())
            placeholder.pointSize *= pixelsPerPoint;
    }
    const bool dark = MarkdownColors::appearance(palette()).dark;
    m_drawing.emplace();
    spawn(drawAssets(QPointer<MarkdownPreviewView>(this), revision, std::move(placeholders), dark, m_drawing->token()),
          "MarkdownPreviewView.drawAssets");
}

// Draws the placeholders one after another and applies the pictures together at the end. The view
// is held by a guarded pointer, since it can go away during any wait.
QCoro::Task<void> MarkdownPreviewView::drawAssets(QPointer<MarkdownPreviewView> view, qint64 revision,
                                                  std::vector<MarkdownAsset::Placeholder> placeholders, bool dark,
                                                  CancelToken token)
{
    // The time limit and the makers are copied, so the loop needs nothing from the view.
    MarkdownAssetRenderers renderers(view->m_mathTimeLimit, view->m_assetMakers);
    std::vector<MarkdownAsset::Image> pictures;
    for (MarkdownAsset::Placeholder& placeholder : placeholders) {
        // A cancelled drawing also ends in the catch below; this test is what then ends the loop.
        if (token.isCancelled())
            break;
        // One that cannot be drawn keeps its text; the others still come.
        try {
            QCoro::Task<MarkdownAsset::Image> drawing = renderers.render(std::move(placeholder), dark, token);
            pictures.push_back(co_await drawing);
        } catch (...) {
        }
    }
    // Their pages go now, whatever became of the pass.
    renderers.close();
    // The view may have gone, failed or begun a newer pass during the waits; the pictures are
    // dropped then. The pointer is tested before it is used.
    if (token.isCancelled() || !view || view->retired() || view->m_renderingRevision != revision)
        co_return;
    view->applyPictures(pictures);
}

// Ends the present pass but lets the next renderAssets() start another. The new revision also
// turns away a pass that has all its pictures and is about to apply them.
void MarkdownPreviewView::stopDrawing()
{
    if (m_drawing)
        m_drawing->cancel();
    ++m_renderingRevision;
}

// Unlike stopDrawing(), this also keeps new passes from starting, until event() clears the flag on
// a change of parent.
void MarkdownPreviewView::stopRendering()
{
    m_renderingStopped = true;
    stopDrawing();
}

void MarkdownPreviewView::stop()
{
    stopRendering();
    PreviewView::stop();
}

// Drawing and loading end first, so that no document or picture arrives behind the message. The
// text view is hidden but kept, and its error keeps the view retired.
void MarkdownPreviewView::renderingFailed()
{
    stopRendering();
    cancelLoad();
    m_findBar->hide();
    if (m_textView)
        m_textView->hide();
    showMessage(QStringLiteral("eye.slash"), tr("No Preview Available"));
}

void MarkdownPreviewView::find(const QString& query)
{
    if (retired())
        return;
    // Kept for the searches that showDocument() and applyPictures() repeat when the text has
    // changed.
    m_query = query;
    m_search->find(query);
}

void MarkdownPreviewView::findNext(bool backwards)
{
    if (retired())
        return;
    m_search->findNext(backwards);
}

void MarkdownPreviewView::showFindBar()
{
    if (retired())
        return;
    m_findBar->open();
}

void MarkdownPreviewView::hideFindBar()
{
    m_findBar->hide();
    // Ends the search with an empty query; the field itself is not cleared here.
    find(QString());
    if (m_textView)
        m_textView->setFocus(Qt::OtherFocusReason);
}

// Web and mail links go to the opener, file links are revealed and not opened, and other schemes
// do nothing. A relative link such as "notes.md" has no scheme and is ignored. The result is true
// in every case, so a link counts as handled even when nothing happens.
bool MarkdownPreviewView::clickedOnLink(const QString& link)
{
    const QUrl url(link);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || scheme.isEmpty())
        return true;
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto")
        m_openURL(url);
    else if (scheme == u"file")
        spawn(revealIfExists(QPointer<MarkdownPreviewView>(this), URL::fromQUrl(url)), "MarkdownPreviewView.reveal");
    return true;
}

bool MarkdownPreviewView::exists(const URL& url)
{
    const std::string path = url.path();
    // `struct` tells the type from the function of the same name. The facts are not read; only the
    // call's result counts. stat() follows symbolic links, so a link whose target is gone does not
    // exist here.
    struct stat facts {};
    // A NUL would cut the path short and name another file.
    return url.isFileURL() && !path.empty() && path.find('\0') == std::string::npos && ::stat(path.c_str(), &facts) == 0;
}

QCoro::Task<void> MarkdownPreviewView::revealIfExists(QPointer<MarkdownPreviewView> view, URL url)
{
    auto work = [url] { return exists(url); };
    // stat() can block on a slow volume, so it runs on a thread of its own. The view is tested
    // again after the wait.
    const bool found = co_await OwnThread::run(std::move(work));
    if (found && view && view->m_reveal)
        view->m_reveal(url);
}

// Moves the event filter from the former window to the present one, through which eventFilter()
// learns of its closing. A view that is its own window gets no filter on itself.
void MarkdownPreviewView::watchWindow()
{
    QWidget* now = window();
    if (now == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = now;
    if (now && now != this)
        now->installEventFilter(this);
}

bool MarkdownPreviewView::event(QEvent* event)
{
    // Read before the base class handles the event; the branches below run after it has.
    const QEvent::Type type = event->type();
    const bool handled = PreviewView::event(event);
    // A new parent in the same window changes nothing here. In another window, drawing stops and,
    // as there is a parent, starts afresh. Without a parent it stays stopped until the view gets
    // one.
    if (type == QEvent::ParentChange) {
        // A move between windows stops drawing before it and starts it again after.
        if (window() != m_watchedWindow.data()) {
            stopRendering();
            watchWindow();
        }
        if (!parentWidget()) {
            stopRendering();
        } else if (m_renderingStopped) {
            m_renderingStopped = false;
            renderAssets();
        }
    } else if (type == QEvent::Hide) {
        // Not stopRendering(): its flag would keep the next Show from drawing.
        stopDrawing();
    } else if (type == QEvent::Show) {
        renderAssets();
    } else if (type == QEvent::PaletteChange) {
        if (m_document && !m_document->isEmpty() && !retired()) {
            // Recoloured before drawing, because the placeholders take their colours from the
            // text's formats.
            MarkdownColors::recolor(*m_document, palette());
            MarkdownLoader::unfillInlineCode(*m_document);
            renderAssets();
        }
    }
    return handled;
}

bool MarkdownPreviewView::eventFilter(QObject* watched, QEvent* event)
{
    // The Close event is only observed: it goes on to the base class like any other.
    if (watched == m_watchedWindow.data() && event->type() == QEvent::Close)
        stopRendering();
    return PreviewView::eventFilter(watched, event);
}

} // namespace vf
