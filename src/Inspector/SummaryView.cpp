/*
 * Shows the summary of one document as a card that is unsupported, idle, working, done or failed.
 * setUrl picks the state for a file and looks for a cached summary; summarize opens a stream, and
 * runSummary turns its updates into states. Each change goes through setState, and render then
 * rebuilds the body from m_state alone. The coroutines can outlast the view, so each carries the
 * run number and token it began with and checks them after waiting; cancelTask makes both stale
 * and has to come before new work is started.
 */
#include "Inspector/SummaryView.h"

#include "AI/AIModel.h"
#include "Icons/Symbols.h"
#include "Inspector/BulletRow.h"
#include "Inspector/CardView.h"
#include "Inspecting/InspectorColors.h"
#include "Platform/Spawn.h"
#include "PreviewsView/PreviewSpinner.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace vf {

namespace {

// Qt looks a text up by context, text and note together, so changing a note here loses the
// translation made for it.
QString localized(const char* text, const char* note = nullptr)
{
    return QCoreApplication::translate("SummaryView", text, note);
}

// The dynamic property that holds a label's wrap width: wrappingLabel and applyWidths write it,
// wrapWidth reads it.
constexpr char wrapProperty[] = "vfWrapWidth";

// Reads the theme and palette at the time of the call, so a colour set from it is fixed until
// changeEvent sets it again.
QColor colour(QColor (*named)(const Appearance&, const QPalette&), const QWidget& widget)
{
    return named(ThemeStyle::appearance(), widget.palette());
}

// A symbol tinted with the colour; an empty pixmap when the program has no image of that name.
QPixmap tinted(const QString& name, const QColor& tint, int size)
{
    const std::optional<QImage> image = Symbols::image(name, QSize(size, size));
    if (!image)
        return {};
    QImage made = image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&made);
    // SourceIn keeps the symbol's alpha and replaces its colour, so the fill tints the shape and
    // leaves the background clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(made.rect(), tint);
    painter.end();
    return QPixmap::fromImage(made);
}

void setTextColour(QWidget& widget, const QColor& tint)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, tint);
    widget.setPalette(palette);
}

// Scales the widget's own font rather than setting a fixed size: with a 9-point font, a size of 13
// gives 9 * 13 / 12 = 9.75 points.
QFont scaled(QFont font, double size, bool semibold)
{
    // The inspector's fonts are given against a 12-point body text.
    font.setPointSizeF(font.pointSizeF() * size / 12.0);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

QLabel* wrappingLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text, so characters in a summary or message that look like markup are shown as they
    // are.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // As tall as its wrapped lines and no taller: the column may offer more than it needs.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A starting value until applyWidths knows the card's width; a label nested inside a row keeps
    // it.
    label->setProperty(wrapProperty, SummaryView::captionWrap);
    return label;
}

} // namespace

SummaryView::Summarizing SummaryView::Summarizing::system()
{
    return {&Summarizer::canSummarize, [](const URL& url) { return Summarizer::summarize(url, true); }};
}

// Takes the facts that tell one version of a file from another. statx follows symbolic links, so a
// link's key has the link's own path but the time, size and inode of its target. This blocks on
// the file system; read runs it on another thread. When the call fails, the key has the path
// alone.
SummaryView::CacheKey SummaryView::CacheKey::readNow(const URL& url)
{
    CacheKey key;
    key.path = url.path();
    struct statx facts {};
    if (::statx(AT_FDCWD, key.path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_MTIME | STATX_SIZE | STATX_INO, &facts) != 0)
        return key;
    // The kernel sets a mask bit for each fact it filled in; a fact without its bit keeps the
    // key's default. A time of 2 s and 5 ns becomes 2,000,000,005.
    if (facts.stx_mask & STATX_MTIME)
        key.modifiedNanoseconds = std::int64_t(facts.stx_mtime.tv_sec) * 1'000'000'000 + facts.stx_mtime.tv_nsec;
    if (facts.stx_mask & STATX_SIZE)
        key.size = std::int64_t(facts.stx_size);
    if (facts.stx_mask & STATX_INO)
        key.inode = facts.stx_ino;
    return key;
}

QCoro::Task<SummaryView::CacheKey> SummaryView::CacheKey::read(URL url)
{
    // The thread's work holds its own copy of the URL and so doesn't lean on the coroutine's
    // parameter.
    auto reading = [url] { return readNow(url); };
    co_return co_await OwnThread::run(std::move(reading));
}

// One map for all summary views of the process, so a summary made in one view is found by another.
// An edited file gets a different key and so misses its older summary.
std::map<SummaryView::CacheKey, DocumentSummary>& SummaryView::cache()
{
    static std::map<CacheKey, DocumentSummary> summaries;
    return summaries;
}

SummaryView::SummaryView(QWidget* parent, Summarizing summarizing, ShimmerView::AnimationsEnabled animationsEnabled)
    : QWidget(parent)
    , m_summarizing(std::move(summarizing))
    , m_animationsEnabled(std::move(animationsEnabled))
    , m_card(new CardView(this))
    , m_icon(new QLabel(m_card))
    , m_heading(new QLabel(m_card))
    , m_accessory(new QToolButton(m_card))
    , m_spinner(new PreviewSpinner(m_card))
    , m_bodyWidget(new QWidget(m_card))
    , m_body(new QVBoxLayout(m_bodyWidget))
{
    setObjectName(QStringLiteral("summary"));
    build();
    render();
}

// A run still waiting for its stream ends with nothing to change once this view is gone.
SummaryView::~SummaryView()
{
    cancelTask();
}

void SummaryView::build()
{
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_card);

    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setText(localized("Summary", "Inspector card: a short summary of the document"));
    m_heading->setFont(scaled(m_heading->font(), 13, true));
    // A narrow column cuts the heading rather than widening the card.
    m_heading->setMinimumWidth(1);
    m_accessory->setAutoRaise(true);
    m_accessory->setToolTip(localized("Summarize Again"));
    m_accessory->setAccessibleName(localized("Summarize Again"));
    // Goes straight to summarize, which doesn't consult the cache, so a file with a stored summary
    // is read again.
    connect(m_accessory, &QToolButton::clicked, this, &SummaryView::summarize);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    header->addWidget(m_icon);
    header->addWidget(m_heading);
    header->addStretch(1);
    header->addWidget(m_spinner);
    header->addWidget(m_accessory);

    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    m_body->setAlignment(Qt::AlignTop);

    auto* content = new QVBoxLayout(m_card);
    content->setContentsMargins(8, 10, 8, 12);
    content->setSpacing(9);
    content->addLayout(header);
    content->addWidget(m_bodyWidget);
    recolourHeader();
}

// Colours are baked into the pixmaps and label palette here, so they have to be made again for
// each new appearance.
void SummaryView::recolourHeader()
{
    m_icon->setPixmap(tinted(QStringLiteral("sparkles"), colour(&InspectorColors::accent, *this), 14));
    setTextColour(*m_heading, colour(&InspectorColors::primary, *this));
    m_accessory->setIcon(QIcon(tinted(QStringLiteral("arrow.clockwise"), colour(&InspectorColors::secondary, *this), 14)));
}

void SummaryView::changeEvent(QEvent* event)
{
    // The new colours are set on child widgets, not on this one, so recolouring doesn't bring the
    // same event back here.
    QWidget::changeEvent(event);
    // Another appearance: the header and the rows take its colours (rows are made anew).
    if (event->type() == QEvent::PaletteChange) {
        recolourHeader();
        render();
    }
}

std::vector<QWidget*> SummaryView::bodyRows() const
{
    return m_rows;
}

// The button is a row of its own in the idle state but sits inside the message's row in the failed
// state, so both places are searched. Null when the body has no button.
QPushButton* SummaryView::bodyButton() const
{
    for (QWidget* row : m_rows) {
        if (auto* button = qobject_cast<QPushButton*>(row))
            return button;
        if (auto* button = row->findChild<QPushButton*>())
            return button;
    }
    return nullptr;
}

// A bullet row keeps its width in a field, other labels in the property; a widget without the
// property gives 0.
int SummaryView::wrapWidth(const QWidget& label)
{
    if (const auto* bullet = qobject_cast<const BulletRow*>(&label))
        return int(bullet->wrapWidth);
    return label.property(wrapProperty).toInt();
}

// The same URL again changes nothing, so a run in progress or a finished summary stays up.
void SummaryView::setUrl(const std::optional<URL>& url)
{
    if (url == m_url)
        return;
    m_url = url;
    // Before the state changes and before m_run is passed on: the check spawned below has to carry
    // the new number, or isCurrent would turn it away.
    cancelTask();
    if (!m_url || !m_summarizing.canSummarize(*m_url)) {
        setState(State::of(State::Kind::unsupported));
        return;
    }
    // The prompt shows while the cache is looked up, and checkCache replaces it if a summary is
    // found.
    setState(State::of(State::Kind::idle));
    m_checking = true;
    spawn(checkCache(*m_url, m_run, m_cancel.token()), "SummaryView.checkCache");
}

void SummaryView::summarize()
{
    if (!m_url)
        return;
    cancelTask();
    setState(State::of(State::Kind::working));
    // Shared between the view, which can cancel it, and the coroutine, whose own reference keeps
    // the stream alive after cancelTask has let go of it.
    m_stream = std::make_shared<Summarizer::Stream>(m_summarizing.summarize(*m_url));
    spawn(runSummary(*m_url, m_run, m_cancel.token(), m_stream), "SummaryView.summarize");
}

void SummaryView::cancelTask()
{
    // A cancelled run or check, and one that is no longer the newest, change nothing.
    m_cancel.cancel();
    // A new source for the next run, since tokens taken from the old one are cancelled.
    m_cancel = CancelSource();
    ++m_run;
    m_checking = false;
    // m_stream is emptied before the stream is cancelled, so anything that runs during the cancel
    // finds no stream left to cancel again.
    if (std::shared_ptr<Summarizer::Stream> stream = std::exchange(m_stream, nullptr))
        stream->cancel();
}

bool SummaryView::isCurrent(std::uint64_t run, const CancelToken& token) const
{
    return run == m_run && !token.isCancelled();
}

void SummaryView::setState(State state)
{
    m_state = std::move(state);
    render();
}

// The URL and token are taken by value because the coroutine goes on after setUrl has returned.
QCoro::Task<void> SummaryView::checkCache(URL url, std::uint64_t run, CancelToken token)
{
    // After a wait the view may be gone, so it's reached through this pointer and not through
    // `this`.
    QPointer<SummaryView> self(this);
    const CacheKey key = co_await CacheKey::read(url);
    if (!self || !self->isCurrent(run, token) || self->m_url != url)
        co_return;
    self->m_checking = false;
    // A cached summary may only replace the prompt, never a run or a result.
    if (self->m_state.kind != State::Kind::idle)
        co_return;
    const auto found = cache().find(key);
    if (found != cache().end())
        self->setState(State::of(State::Kind::done, found->second));
}

// Reads the stream to its end and shows each update as it comes. An update marked complete is
// shown as done at once, but the cache is filled only after the stream has ended without an error.
// A run that's no longer current leaves without touching state, stream or cache.
QCoro::Task<void> SummaryView::runSummary(URL url, std::uint64_t run, CancelToken token,
                                          std::shared_ptr<Summarizer::Stream> stream)
{
    QPointer<SummaryView> self(this);
    // The file's version when the run started.
    const CacheKey key = co_await CacheKey::read(url);
    // `self` is tested first, since the other two tests reach into the view.
    const auto current = [&] { return self && self->isCurrent(run, token) && self->m_url == url; };
    std::optional<DocumentSummary> latest;
    std::optional<State> failure;
    try {
        for (;;) {
            // Tested before the wait as well, because the view may have moved on while the key was
            // read.
            if (!current())
                co_return;
            std::optional<DocumentSummary> update = co_await stream->next();
            if (!current())
                co_return;
            // An empty update marks the end of the stream.
            if (!update)
                break;
            if (update->isComplete)
                self->setState(State::of(State::Kind::done, *update));
            else if (update->bullets.isEmpty() && !update->status)
                self->setState(State::of(State::Kind::working));
            else
                self->setState(State::of(State::Kind::working, *update));
            // Moved only after the states above have taken their copies.
            latest = std::move(update);
        }
    } catch (const Cancelled&) {
        co_return;
    } catch (const SummaryError& error) {
        // Shown without a Try Again button, unlike the errors caught below.
        failure = State::failed(error.message(), false);
    } catch (const Error& error) {
        failure = State::failed(error.message(), true);
    } catch (const std::exception& error) {
        failure = State::failed(AIErrorText::describe(error), true);
    }
    // Needed again because a failure jumps here from the middle of the loop, past the tests there.
    if (!current())
        co_return;
    // The stream has ended, so a later cancelTask has nothing to cancel.
    self->m_stream.reset();
    if (failure) {
        self->setState(std::move(*failure));
        co_return;
    }
    // A stream that ended without a word gives the prompt back rather than spinning for good.
    if (!latest) {
        self->setState(State::of(State::Kind::idle));
        co_return;
    }
    // The last update counts as the whole summary even if the stream ended without marking it
    // complete.
    latest->isComplete = true;
    // Filed under the version read at the start: if the file was changed during the run, its new
    // version isn't given this summary.
    cache().insert_or_assign(key, *latest);
    self->setState(State::of(State::Kind::done, *latest));
}

// The gap goes in front of the row, so the first row has none. m_nextGap falls back to 6 after
// each use, and setSpacingAfterLast changes it for one gap: a title, two bullets and a caption are
// set 8, 6 and 10 apart.
void SummaryView::addRow(QWidget* row)
{
    if (!m_rows.empty())
        m_body->addSpacing(m_nextGap);
    m_nextGap = 6;
    m_body->addWidget(row);
    m_rows.push_back(row);
}

// Without rows there's nothing to space from, so the gap is left alone.
void SummaryView::setSpacingAfterLast(int spacing)
{
    if (!m_rows.empty())
        m_nextGap = spacing;
}

QLabel* SummaryView::caption(const QString& text)
{
    QLabel* label = wrappingLabel(text, m_bodyWidget);
    label->setFont(scaled(label->font(), 10.5, false));
    setTextColour(*label, colour(&InspectorColors::tertiary, *this));
    return label;
}

QLabel* SummaryView::messageLabel(const QString& text)
{
    QLabel* label = wrappingLabel(text, m_bodyWidget);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColour(*label, colour(&InspectorColors::secondary, *this));
    return label;
}

QLabel* SummaryView::symbol(const QString& name, const QColor& color, int size)
{
    auto* image = new QLabel(m_bodyWidget);
    image->setPixmap(tinted(name, color, size));
    image->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return image;
}

// Clears the body and builds it again from m_state, for each streamed update too. Pointers to
// rows, such as those from bodyRows, are therefore good only until the next render.
void SummaryView::render()
{
    setVisible(m_state.kind != State::Kind::unsupported);
    // Removed at once from the card; deleted later, since a row's own button may be the sender.
    for (QWidget* row : m_rows) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    // Takes out the spacers along with the widgets' items; deleting an item leaves its widget
    // alone, which deleteLater above sees to.
    while (QLayoutItem* item = m_body->takeAt(0))
        delete item;
    m_nextGap = 6;
    m_accessory->hide();
    m_spinner->stopAnimation();
    m_spinner->hide();

    switch (m_state.kind) {
    case State::Kind::working: {
        m_spinner->show();
        m_spinner->startAnimation();
        const std::optional<DocumentSummary>& summary = m_state.summary;
        // A status takes precedence over text: while one is set, the shimmer and the status line
        // show even if there are bullets.
        if (!summary || (summary->bullets.isEmpty() && summary->title.isEmpty()) || summary->status) {
            addRow(new ShimmerView(m_bodyWidget, m_animationsEnabled));
            QString text;
            if (summary && summary->status)
                text = *summary->status;
            else if (AIModel::isAvailable())
                text = localized("Reading with the on-device model…");
            else
                text = localized("Reading…");
            addRow(caption(text));
        } else {
            show(*summary, true);
        }
        break;
    }
    case State::Kind::done:
        m_accessory->show();
        // A done state must carry a summary, as it's read here without a test.
        show(*m_state.summary, false);
        break;
    case State::Kind::failed: {
        auto* row = new QWidget(m_bodyWidget);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), colour(&InspectorColors::warning, *this), 12),
                        0, Qt::AlignTop);
        QLabel* message = messageLabel(m_state.message);
        // messageLabel makes a child of m_bodyWidget; inside the row it's hidden and deleted
        // together with it.
        message->setParent(row);
        line->addWidget(message, 1);
        if (m_state.canRetry) {
            auto* retry = new QPushButton(localized("Try Again"), row);
            connect(retry, &QPushButton::clicked, this, &SummaryView::summarize);
            line->addWidget(retry, 0, Qt::AlignTop);
        }
        addRow(row);
        break;
    }
    case State::Kind::idle: {
        QString prompt;
        // The prompt promises written summaries only when the model is available, points to
        // turning it on when its settings can be opened, and otherwise offers key sentences alone.
        if (AIModel::isAvailable())
            prompt = localized("Get the gist of this document in a few lines, written on this computer.");
        else if (AIModel::canOpenSettings())
            prompt = localized(
                "Pull out the key sentences of this document. Turn on the on-device model for written summaries.");
        else
            prompt = localized("Pull out the key sentences of this document.");
        addRow(messageLabel(prompt));
        auto* button = new QPushButton(localized("Summarize", "Button: summarize the document"), m_bodyWidget);
        button->setIcon(QIcon(tinted(QStringLiteral("sparkles"), colour(&InspectorColors::primary, *this), 14)));
        connect(button, &QPushButton::clicked, this, &SummaryView::summarize);
        setSpacingAfterLast(10);
        addRow(button);
        // The button keeps its own width, at the leading edge.
        m_body->setAlignment(button, Qt::AlignLeft);
        break;
    }
    case State::Kind::unsupported:
        break;
    }
    applyWidths();
}

// Rows for the title and the bullets, each part left out when empty. A summary still streaming
// stops there; a finished one ends with a caption saying how it was made.
void SummaryView::show(const DocumentSummary& summary, bool streaming)
{
    if (!summary.title.isEmpty()) {
        QLabel* title = wrappingLabel(summary.title, m_bodyWidget);
        title->setTextInteractionFlags(Qt::TextSelectableByMouse);
        title->setFont(scaled(title->font(), 13, true));
        setTextColour(*title, colour(&InspectorColors::primary, *this));
        addRow(title);
        setSpacingAfterLast(8);
    }
    for (const QString& bullet : summary.bullets)
        addRow(new BulletRow(bullet, m_bodyWidget));
    if (streaming)
        return;
    QString method;
    // A summary written by the model is captioned with the available status, whatever the model's
    // status is now; key sentences give the current status as the reason if the model is supported
    // here.
    if (summary.method == DocumentSummary::Method::model)
        method = AIModel::shortStatus(AIModel::Status::available);
    else if (AIModel::isSupported())
        method = localized("Key sentences · %1",
                           "Caption: the summary is the document’s key sentences, then why the on-device model wasn’t used")
                     .arg(AIModel::shortStatus());
    else
        method = localized("Key sentences", "Caption: the summary is the document’s key sentences");
    if (summary.note)
        method += QLatin1Char('\n') + *summary.note;
    setSpacingAfterLast(10);
    addRow(caption(method));
}

void SummaryView::applyWidths()
{
    // The 16 is the card's left and right margins of 8 each. A width of 300 gives labels 284 and
    // bullets 270; below 96 the text width stays at 80.
    const int text = std::max(width() - 16, 80);
    for (QWidget* row : m_rows) {
        if (auto* bullet = qobject_cast<BulletRow*>(row))
            bullet->wrapWidth = text - 14;
        else if (qobject_cast<QLabel*>(row))
            row->setProperty(wrapProperty, text);
    }
}

void SummaryView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The rows are kept on a resize and only their widths follow; render calls applyWidths itself
    // for rows it has just made.
    applyWidths();
}

} // namespace vf
