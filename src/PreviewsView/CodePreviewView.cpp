/*
 * Fills a text preview in two stages: either constructor builds the widgets and starts a load, and
 * showDocument later puts the loaded document into the text view with its ruler, footer and
 * wrapping. Work that needs a laid-out view goes through requestLayout, which merges requests into
 * a single layoutNow on a later turn of the event loop. The wrapping setting makes a round trip:
 * the checkbox writes it, and the change notification brings it back to be applied. Once the text
 * view is gone or has reported a rendering error the preview counts as retired, and showDocument,
 * applyWrapping and layoutNow test for that again after steps that may cause it.
 */
#include "PreviewsView/CodePreviewView.h"

#include "Platform/NotificationCenter.h"
#include "Platform/Plural.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/PreviewTextSettings.h"
#include "Previews/CodeLoader.h"
#include "Previews/CodeTheme.h"
#include "PreviewsView/PreviewFindBar.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewTextSearch.h"
#include "PreviewsView/WQPreviewCodeTextView.h"
#include "PreviewsView/WQPreviewLineNumberRuler.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vf {

namespace {

// The extra room an unwrapped line needs besides its characters: the padding on both sides.
constexpr double linePadding = 6;

} // namespace

CodePreviewView::CodePreviewView(const URL& url, Mode mode, PreviewTextSettings& preferences, QWidget* parent)
    : PreviewView(parent)
    , m_preferences(preferences)
{
    configure();
    startLoad([url, mode = std::move(mode)](CancelToken token, CodeTheme::Appearance appearance) {
        return CodeLoader::load(url, mode, token, appearance);
    });
}

CodePreviewView::CodePreviewView(std::function<TextFile(CancelToken)> source, Language language,
                                 PreviewTextSettings& preferences, QWidget* parent)
    : PreviewView(parent)
    , m_preferences(preferences)
{
    configure();
    // The caller's source runs inside the job with the job's own token, so reading and colouring
    // are cancelled together.
    startLoad([source = std::move(source), language = std::move(language)](CancelToken token,
                                                                           CodeTheme::Appearance appearance) {
        return CodeLoader::load(source(token), language, token, appearance);
    });
}

void CodePreviewView::startLoad(std::function<CodeDocument(CancelToken, CodeTheme::Appearance)> work)
{
    // Read from the widget's palette before the job starts; the job receives the plain value and
    // does not touch the widget.
    const CodeTheme::Appearance appearance = CodeTheme::appearance(palette());
    QPointer<CodePreviewView> self(this);
    load<CodeDocument>([work = std::move(work), appearance](CancelToken token) { return work(token, appearance); },
                       nullptr,
                       [self](CodeDocument document) {
                           if (self)
                               self->showDocument(std::move(document));
                       });
}

// The members, m_document among them, are destroyed before the QWidget base deletes its children,
// so without this the text view would outlive its document. The pointer is nulled first, so
// ruler() and retired() already see no text view while it is being deleted.
CodePreviewView::~CodePreviewView()
{
    // The text view shows the document: it goes first.
    delete std::exchange(m_textView, nullptr);
}

// Must run before startLoad: showDocument uses the widgets made here. The wrapping is applied at
// the end, so the checkbox shows the setting while the text is still loading.
void CodePreviewView::configure()
{
    auto* column = new QVBoxLayout(contentView());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(contentView());
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(10, 4, 10, 4);
    barRow->addStretch(1);
    m_wrapButton = new QCheckBox(tr("Wrap Lines", "Text preview option: wrap long lines to the available width"), bar);
    m_wrapButton->setObjectName(QStringLiteral("preview.wrapLines"));
    QFont small = m_wrapButton->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_wrapButton->setFont(small);
    barRow->addWidget(m_wrapButton);
    // clicked, not toggled: only the user's click writes the setting.
    connect(m_wrapButton, &QCheckBox::clicked, this, [this] { toggleWrapping(); });
    column->addWidget(bar);

    m_findBar = new PreviewFindBar(contentView());
    m_findField = m_findBar->field();
    column->addWidget(m_findBar);

    m_textView = new WQPreviewCodeTextView(contentView());
    m_textView->setFont(CodeTheme::font());
    m_textView->document()->setDocumentMargin(linePadding);
    m_textView->renderingFailed = [self = QPointer<CodePreviewView>(this)](PreviewTextError) {
        if (self)
            self->renderingFailed();
    };
    column->addWidget(m_textView, 1);
    m_search = std::make_unique<PreviewTextSearch>(*m_textView);

    connect(m_findField, &QLineEdit::textChanged, this, [this](const QString& query) { m_search->find(query); });
    connect(m_findField, &QLineEdit::returnPressed, this, [this] {
        m_search->findNext(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    });
    // Keys, not window shortcuts: a preview may sit in a window that is not active (a panel),
    // and its keys still reach the focused text.
    m_textView->installEventFilter(this);
    m_wrapButton->installEventFilter(this);
    m_findField->installEventFilter(this);

    // The settings reference is not declared as a QObject here, so the cast can give null, which
    // is then passed on as the sender.
    QObject* sender = dynamic_cast<QObject*>(&m_preferences);
    m_preferences.notifications().observe(
        QString::fromLatin1(NotificationName::previewWrappingChanged), this,
        [this](const Notification&) { wrappingChanged(); }, sender);
    applyWrapping();
}

WQPreviewLineNumberRuler* CodePreviewView::ruler() const
{
    return m_textView ? m_textView->ruler() : nullptr;
}

bool CodePreviewView::retired() const
{
    return !m_textView || m_textView->renderingError().has_value();
}

void CodePreviewView::showDocument(CodeDocument document)
{
    if (retired())
        return;
    // The text view gets a bare pointer while the document still owns the storage; ownership moves
    // to m_document once the view has accepted it. If it refuses, the earlier m_document stays in
    // place.
    if (!m_textView->useTextStorage(document.storage.get(), true))
        return;
    m_document = std::move(document.storage);
    // Room for the longest line: with an advance of 8 and 100 columns, 12 + 12 + 800 = 824.
    m_unwrappedWidth = 2 * linePadding + 12 + CodeTheme::advance(CodeTheme::font()) * double(document.maxColumns);
    m_textView->setMinimumTextWidth(m_unwrappedWidth);
    if (retired())
        return;
    std::optional<qint64> highlighted;
    if (document.errorLine)
        highlighted = *document.errorLine;
    // Has to come before lineStarts is moved into m_lineStarts below, or the ruler would be made
    // from an emptied vector.
    auto* ruler = WQPreviewLineNumberRuler::make(*m_textView, document.lineStarts, highlighted);
    if (!ruler)
        return;
    m_textView->setRuler(ruler);
    m_lineStarts = std::move(document.lineStarts);
    applyWrapping();
    if (retired())
        return;
    QStringList items{document.languageName,
                      plural(qint64(m_lineStarts.size()), tr("%1 line", "plural"), tr("%1 lines", "plural"))
                          .arg(QLocale().toString(qint64(m_lineStarts.size())))};
    if (document.note)
        items << *document.note;
    if (!document.errorLine) {
        std::optional<QString> note;
        if (document.isTruncated)
            note = tr("Showing first ", "Preview footer note: only the first part is shown (a count or a size)")
                + TextFile::limitDescription();
        footer()->show(items, note, std::nullopt);
        return;
    }
    footer()->show(items, std::nullopt, tr("Invalid JSON at line ") + QLocale().toString(*document.errorLine));
    m_pendingScrollLine = *document.errorLine - 1;
    requestLayout();
}

void CodePreviewView::applyWrapping()
{
    if (retired())
        return;
    const bool wrap = m_preferences.previewWrapLines();
    // Recorded before the text view is asked, so a refused change is not tried again by layoutNow
    // until the setting differs once more.
    m_wrapsLines = wrap;
    m_wrapButton->setChecked(wrap);
    m_textView->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (!m_textView->applyWrapping(wrap))
        return;
    if (auto* ruler = m_textView->ruler())
        ruler->update();
    requestLayout();
}

void CodePreviewView::requestLayout()
{
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    QTimer::singleShot(0, this, &CodePreviewView::layoutNow);
}

void CodePreviewView::layoutNow()
{
    // Cleared first, because applyWrapping below calls requestLayout and must be able to queue
    // another pass. That pass finds the setting already applied, so the chain ends there.
    m_layoutPending = false;
    // Hidden previews do no work until they are shown.
    if (retired() || !isVisible())
        return;
    if (!m_wrapsLines || *m_wrapsLines != m_preferences.previewWrapLines())
        applyWrapping();
    // Without a viewport height the line stays pending for a later layout.
    if (retired() || !m_pendingScrollLine || m_textView->viewport()->height() <= 0)
        return;
    // Taken out before use, so the jump happens once and later layouts leave the user's scroll
    // position alone. A line outside m_lineStarts is dropped.
    const qint64 line = *std::exchange(m_pendingScrollLine, std::nullopt);
    if (line >= 0 && std::size_t(line) < m_lineStarts.size())
        m_textView->centerCharacterAtIndex(m_lineStarts[std::size_t(line)]);
}

void CodePreviewView::toggleWrapping()
{
    if (retired()) {
        // The box shows the setting, not the click.
        m_wrapButton->setChecked(m_wrapsLines.value_or(true));
        return;
    }
    m_preferences.setPreviewWrapLines(m_wrapButton->isChecked());
}

// A hidden preview does not apply the change now: layoutNow returns early, and showEvent asks for
// a layout again.
void CodePreviewView::wrappingChanged()
{
    requestLayout();
}

void CodePreviewView::showFindBar()
{
    if (retired())
        return;
    m_findBar->open();
}

void CodePreviewView::hideFindBar()
{
    m_findBar->hide();
    // The empty query ends the search, while the text in the field is left as it is.
    m_search->find(QString());
    if (m_textView)
        m_textView->setFocus(Qt::OtherFocusReason);
}

void CodePreviewView::renderingFailed()
{
    cancelLoad();
    m_pendingScrollLine.reset();
    m_findBar->hide();
    if (m_textView)
        m_textView->hide();
    showMessage(QStringLiteral("eye.slash"), tr("No Preview Available"));
}

bool CodePreviewView::event(QEvent* event)
{
    // Recolours the existing document in place, so a theme change needs no new load.
    if (event->type() == QEvent::PaletteChange && m_document && !retired())
        CodeTheme::recolor(*m_document, CodeTheme::appearance(palette()));
    return PreviewView::event(event);
}

void CodePreviewView::showEvent(QShowEvent* event)
{
    PreviewView::showEvent(event);
    requestLayout();
}

} // namespace vf
