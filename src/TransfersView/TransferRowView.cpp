/*
 * Shows the present state of one shared queue job in the widgets of a list row and turns presses
 * into calls on that job. The constructor builds the widgets and ends with update(), which reads
 * the job again and refreshes them. Nothing here listens to the job, so the owner has to call
 * update() after a change, a button press included. Reordering and revealing leave through
 * closures that may be unset; a newly assigned canOrder shows its effect on the buttons at the
 * next update().
 */
#include "TransfersView/TransferRowView.h"

#include "Icons/Symbols.h"
#include "Queue/TransferJob.h"
#include "TransfersView/TransferFailuresWindow.h"
#include "TransfersView/TransferIconView.h"
#include "TransfersView/TransferTextLine.h"
#include "Theme/SystemColors.h"

#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>

#include <cmath>

namespace vf {

namespace {

QString localized(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("TransferRowView", text, comment);
}

constexpr char symbolProperty[] = "symbol";
// The bar counts in thousandths: a fraction of 0.256 is shown as 256.
constexpr int progressScale = 1000;

QIcon buttonIcon(const QString& symbol, const QColor& colour, qreal scale)
{
    const int pixels = int(std::lround(16 * scale));
    std::optional<QImage> image = Symbols::image(symbol, QSize(pixels, pixels));
    if (!image)
        return {};
    QPainter tint(&*image);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(image->rect(), colour);
    tint.end();
    QPixmap pixmap = QPixmap::fromImage(*image);
    pixmap.setDevicePixelRatio(scale);
    return QIcon(pixmap);
}

// Job titles and failures hold file names: a tooltip shows them as they are, never as markup.
QString asToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // The paragraph makes Qt read the tip as rich text, so the name has to be escaped to stay
    // literal; the pre style keeps its spaces and line breaks.
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

// Every update sets the same texts again; an unchanged tooltip costs no event.
void setToolTipOf(QWidget* widget, const QString& tip)
{
    if (widget->toolTip() != tip)
        widget->setToolTip(tip);
}

} // namespace

// The job must not be null, as update() dereferences it before the constructor returns. The
// widgets are descendants of the row and are deleted with it.
TransferRowView::TransferRowView(std::shared_ptr<QueueJob> job, QWidget* parent)
    : QWidget(parent)
    , m_job(std::move(job))
{
    m_icon = new TransferIconView(this);

    m_titleLabel = new TransferTextLine(Qt::ElideMiddle, 13, QFont::Medium, this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_statusLabel = new TransferTextLine(Qt::ElideRight, 11, QFont::Normal, this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setColour(SystemColors::secondaryLabel(palette()));
    m_failureLabel = new TransferTextLine(Qt::ElideRight, 11, QFont::Normal, this);
    m_failureLabel->setObjectName(QStringLiteral("failureLabel"));
    m_failureLabel->setVisible(false);

    m_progress = new QProgressBar(this);
    m_progress->setRange(0, progressScale);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    m_progress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_nextButton = makeButton(QStringLiteral("arrow.up.circle"), localized("Run Next"), &TransferRowView::runNext);
    m_pauseButton = makeButton(QStringLiteral("pause.circle.fill"), localized("Pause", "Transfers list: pause a job"),
                               &TransferRowView::togglePause);
    m_retryButton = makeButton(QStringLiteral("arrow.clockwise.circle.fill"), localized("Retry Failed"),
                               &TransferRowView::retry);
    m_cancelButton = makeButton(QStringLiteral("xmark.circle.fill"), localized("Stop"), &TransferRowView::cancel);
    m_revealButton = makeButton(QStringLiteral("magnifyingglass.circle.fill"), localized("Show in Folder"),
                                &TransferRowView::reveal);
    m_failuresButton = makeButton(QStringLiteral("exclamationmark.triangle"), localized("Show Failures"),
                                  &TransferRowView::showFailures);
    m_failuresButton->setObjectName(QStringLiteral("failuresButton"));
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_pauseButton->setObjectName(QStringLiteral("pauseButton"));
    m_retryButton->setObjectName(QStringLiteral("retryButton"));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_revealButton->setObjectName(QStringLiteral("revealButton"));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    for (QToolButton* button : {m_nextButton, m_pauseButton, m_retryButton, m_cancelButton, m_failuresButton, m_revealButton})
        buttons->addWidget(button);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(m_titleLabel, 1, Qt::AlignVCenter);
    header->addLayout(buttons);
    auto* headerBox = new QWidget(this);
    headerBox->setLayout(header);
    // A layout installed on a widget takes the style's margins, and with those the 20 pixel
    // buttons would not fit the 20 pixel box.
    header->setContentsMargins(0, 0, 0, 0);
    // The fixed height keeps the title line as tall when all its buttons are hidden, so the row
    // does not jump between states.
    headerBox->setFixedHeight(20);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(headerBox);
    column->addWidget(m_progress);
    column->addWidget(m_statusLabel);
    column->addWidget(m_failureLabel);

    auto* badge = new QVBoxLayout;
    badge->setContentsMargins(0, 2, 0, 0);
    badge->addWidget(m_icon);
    // Holds the badge at the top when the text column grows by the failure lines.
    badge->addStretch();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 10);
    row->setSpacing(10);
    row->addLayout(badge);
    row->addLayout(column, 1);
    setMinimumHeight(52);

    // This is the row's own update(), which hides QWidget::update(). canOrder is still unset here,
    // so the button for running next starts hidden.
    update();
}

TransferRowView::~TransferRowView() = default;

// The label serves as tooltip and accessible name because the button shows only an icon. With the
// row as the connection's context, the link ends when the row is destroyed.
QToolButton* TransferRowView::makeButton(const QString& symbol, const QString& label, void (TransferRowView::*action)())
{
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFixedSize(20, 20);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(label);
    button->setAccessibleName(label);
    setSymbol(symbol, button);
    connect(button, &QToolButton::clicked, this, [this, action] { (this->*action)(); });
    return button;
}

// The property remembers the symbol last set, so a refresh with the same name does not render the
// icon again. A new button has no such property, and its first name passes the check.
void TransferRowView::setSymbol(const QString& symbol, QToolButton* button)
{
    if (button->property(symbolProperty).toString() == symbol)
        return;
    button->setProperty(symbolProperty, symbol);
    button->setIcon(buttonIcon(symbol, SystemColors::secondaryLabel(palette()), devicePixelRatioF()));
}

void TransferRowView::setShowsSeparator(bool shows)
{
    if (shows == m_showsSeparator)
        return;
    m_showsSeparator = shows;
    // Schedules a repaint; the unqualified name would read the job again instead.
    QWidget::update();
}

// Repeated calls are cheap: the setters for texts, tooltips, symbols and tint return early when
// the value is unchanged.
void TransferRowView::update()
{
    QueueJob& job = *m_job;
    const TransferState state = job.state();
    const QString title = job.title();
    m_titleLabel->setContent(title);
    setToolTipOf(m_titleLabel, asToolTip(title));

    updateStatus();
    // Both lines carry the full summary as their tip, since the visible text may be cut. Without a
    // summary the tip is emptied, which turns it off.
    const std::optional<QString> summary = job.failureSummary();
    setToolTipOf(m_statusLabel, asToolTip(summary.value_or(QString())));
    setToolTipOf(m_failureLabel, asToolTip(summary.value_or(QString())));

    // A paused job keeps its bar; a queued one does not have one yet.
    const bool working = state == TransferState::scanning || state == TransferState::running
        || state == TransferState::paused;
    m_progress->setVisible(working);
    if (working) {
        // A job may switch between a known and an unknown fraction. A maximum of 0 marks the busy
        // mode, so the range is touched only when the mode changes.
        if (const std::optional<double> fraction = job.fractionCompleted()) {
            if (m_progress->maximum() == 0)
                m_progress->setRange(0, progressScale);
            // A fraction of 0.5 shows as 500 and 1.7 as 1000; NaN and infinity show as an empty
            // bar.
            const double clamped = std::isfinite(*fraction) ? std::clamp(*fraction, 0.0, 1.0) : 0.0;
            m_progress->setValue(int(std::lround(clamped * progressScale)));
        } else if (m_progress->maximum() != 0) {
            // A bar with no range is the style's busy indicator.
            m_progress->setRange(0, 0);
        }
    }

    m_icon->setSymbolName(job.symbolName());
    const QColor secondary = SystemColors::secondaryLabel(palette());
    // There is no default: a state not named here would leave the badge in its previous colour.
    switch (state) {
    case TransferState::scanning:
    case TransferState::running:
        m_icon->setTint(palette().color(QPalette::Highlight));
        break;
    case TransferState::finished:
        m_icon->setTint(job.failureCount() != 0 ? SystemColors::orange() : SystemColors::green());
        break;
    case TransferState::failed:
        m_icon->setTint(SystemColors::red());
        break;
    case TransferState::queued:
    case TransferState::paused:
    case TransferState::cancelled:
        m_icon->setTint(secondary);
        break;
    }

    m_pauseButton->setVisible(job.canPause() || job.canResume());
    // Resuming takes precedence in label and symbol, by the same test togglePause() makes, so the
    // button announces what a press will do.
    const bool resumes = job.canResume();
    const QString pauseLabel = resumes ? localized("Resume", "Transfers list: continue a paused job")
                                       : localized("Pause", "Transfers list: pause a job");
    setToolTipOf(m_pauseButton, pauseLabel);
    if (m_pauseButton->accessibleName() != pauseLabel)
        m_pauseButton->setAccessibleName(pauseLabel);
    setSymbol(resumes ? QStringLiteral("play.circle.fill") : QStringLiteral("pause.circle.fill"), m_pauseButton);

    m_cancelButton->setVisible(job.canCancel());
    m_retryButton->setVisible(job.canRetry());
    // A finished job qualifies even with no created items; in other inactive states at least one
    // is needed.
    m_revealButton->setVisible(!isActive(state) && (!job.createdItems().empty() || state == TransferState::finished));
    m_failuresButton->setVisible(!isActive(state) && job.failureCount() > 0);
    m_nextButton->setVisible(canOrder && canOrder(job, TransferOrder::next));
}

// Picks the run of the status text to draw red, where a start of -1 means none, and then fills or
// hides the failure line below it.
void TransferRowView::updateStatus()
{
    QueueJob& job = *m_job;
    const QString text = job.statusText();
    const TransferState state = job.state();
    qsizetype from = -1;
    qsizetype length = 0;
    if (state == TransferState::failed) {
        from = 0;
        length = text.size();
    } else if (state == TransferState::finished && job.failureCount() >= 1) {
        // The phrase has to match the wording of statusText() exactly; if it is not found, nothing
        // turns red. Were the text "12 items, 3 failed" and the phrase "3 failed", the run would
        // start at 10 and be 8 long.
        const QString phrase = TransferFormat::failed(job.failureCount());
        from = text.indexOf(phrase);
        length = from < 0 ? 0 : phrase.size();
    }
    // Only the status of a failed job may take a second line.
    m_statusLabel->setContent(text, state == TransferState::failed, from, length);

    // Under the count, which items failed and why: the first one (two when there are two), then
    // how many more. A failed job whose status already names its only failure needs no more.
    QString failures;
    if (!isActive(state) && job.failureCount() > 0) {
        // The count and the list come from separate calls. If the list is empty despite a count,
        // the line stays hidden.
        const std::vector<FailedItem> items = job.failedItems();
        const bool named = state == TransferState::failed && items.size() == 1;
        if (!items.empty() && !named)
            failures = TransferFormat::failureLines(items, job.failureCount(), items.size() == 2 ? 2 : 1)
                           .join(QLatin1Char('\n'));
    }
    if (failures.isEmpty()) {
        m_failureLabel->setVisible(false);
    } else {
        // A line break in the joined text makes the label draw each part on its own line, cut to
        // fit, and a red run starting at 0 colours both.
        m_failureLabel->setContent(failures, true, 0, failures.size());
        m_failureLabel->setVisible(true);
    }
}

// False while canOrder is unset, in which case makeMenu() returns null.
bool TransferRowView::allows(TransferOrder order)
{
    return canOrder && canOrder(*m_job, order);
}

// When at least one order is allowed, the menu lists them all and greys out the refused ones. Each
// action carries its raw value, which orderSelected() turns back into an order.
QMenu* TransferRowView::makeMenu(QWidget* parent)
{
    if (std::ranges::none_of(allTransferOrders, [this](TransferOrder order) { return allows(order); }))
        return nullptr;
    auto* menu = new QMenu(parent);
    for (TransferOrder order : allTransferOrders) {
        QAction* action = menu->addAction(title(order));
        action->setData(rawValue(order));
        action->setEnabled(allows(order));
        // With the row as context, a menu that outlives the row triggers nothing.
        connect(action, &QAction::triggered, this, [this, action] { orderSelected(action->data().toInt()); });
    }
    return menu;
}

void TransferRowView::contextMenuEvent(QContextMenuEvent* event)
{
    // exec() runs until the menu closes, so this local owner keeps the menu alive for as long as
    // it is shown. With no menu, the ignored event goes on to the parent widget.
    std::unique_ptr<QMenu> menu(makeMenu(this));
    if (!menu) {
        event->ignore();
        return;
    }
    menu->exec(event->globalPos());
}

void TransferRowView::togglePause()
{
    // Asks the job, not the button, so a press acts on the state of that moment even if the row
    // was not refreshed since.
    if (m_job->canResume())
        m_job->resume();
    else
        m_job->pause();
}

void TransferRowView::cancel()
{
    m_job->cancel();
}

void TransferRowView::retry()
{
    m_job->retryFailed();
}

void TransferRowView::reveal()
{
    if (onReveal)
        onReveal(*m_job);
}

// While a window exists, another press brings it forward instead of making a second. The items are
// read when the window is made and are not refreshed from here.
void TransferRowView::showFailures()
{
    if (m_failuresWindow) {
        m_failuresWindow->raise();
        m_failuresWindow->activateWindow();
        return;
    }
    // Beside the program, not inside the popover: the popover closes on the next click.
    auto* window = new TransferFailuresWindow(m_job->title(), m_job->failedItems(), this->window()->parentWidget());
    // The row is not the window's parent, so the window is not deleted with it. The guarded
    // pointer turns null once the window is gone, and the next press then makes a new one.
    m_failuresWindow = window;
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget* TransferRowView::failuresWindow() const
{
    return m_failuresWindow;
}

void TransferRowView::runNext()
{
    // canOrder is not asked again here; update() hides the button when the move is refused.
    if (onOrder)
        onOrder(*m_job, TransferOrder::next);
}

void TransferRowView::orderSelected(int tag)
{
    const std::optional<TransferOrder> order = transferOrder(tag);
    if (order && onOrder)
        onOrder(*m_job, *order);
}

void TransferRowView::paintEvent(QPaintEvent*)
{
    if (!m_showsSeparator)
        return;
    // Under the text column, not the badge.
    QPainter painter(this);
    // 54 is the left margin of 14, the badge's 30 and the spacing of 10 set in the constructor, so
    // these have to change together. A row narrower than that gets a width of 0.
    painter.fillRect(QRect(54, height() - 1, std::max(0, width() - 54), 1), SystemColors::separator(palette()));
}

} // namespace vf
