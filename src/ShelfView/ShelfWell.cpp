/*
 * Keeps a list of file URLs and shows it as one icon with a line of text. Drops and add put URLs
 * in; clear, a finished move and a background check take them out. After such a change refresh
 * redraws at once from what is known, cancels the running check and starts a new one, whose result
 * comes back through apply. Dragging out and the two transfer buttons work on the current list,
 * and ask for the active window at the moment of use. State is changed on the main thread, and
 * asynchronous work reaches the well through a QPointer.
 */
#include "ShelfView/ShelfWell.h"

#include "Copies/CopyProviders.h"
#include "Icons/IconCache.h"
#include "Icons/Symbols.h"
#include "Platform/Spawn.h"
#include "Queue/TransferJob.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteCopyStore.h"
#include "Support/OwnThread.h"
#include "Theme/SystemColors.h"
#include "Theme/ThemeStyle.h"
#include "Trash/Trash.h"
#include "Views/DragFacts.h"
#include "Views/FileDrop.h"
#include "WindowSheets/ElidedLabel.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <unordered_set>

#include <sys/stat.h>

namespace vf {

namespace {

// SourceIn keeps the image's alpha and replaces its colour, so the symbol's shape survives the
// fill. The image is taken by value, which leaves the caller's copy untouched.
QImage tinted(QImage image, const QColor& colour)
{
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    return image;
}

} // namespace

ShelfWell::ShelfWell(IconCache& icons, CopyProviders live, QWidget* parent)
    : QWidget(parent)
    , m_iconCache(icons)
    , m_live(std::move(live))
{
    setAcceptDrops(true);
    m_iconView = new QLabel(this);
    m_iconView->setObjectName(QStringLiteral("shelfIcon"));
    m_iconView->setFixedSize(iconSide, iconSide);
    m_iconView->setAlignment(Qt::AlignCenter);
    m_label = new ElidedLabel(Qt::ElideMiddle, this);
    m_label->setObjectName(QStringLiteral("shelfLabel"));
    m_label->setAlignment(Qt::AlignCenter);
    QFont small = m_label->font();
    small.setPixelSize(12);
    m_label->setFont(small);
    m_sentence = new QLabel(this);
    m_sentence->setObjectName(QStringLiteral("shelfSentence"));
    m_sentence->setTextFormat(Qt::PlainText);
    m_sentence->setAlignment(Qt::AlignCenter);
    m_sentence->setWordWrap(true);
    m_sentence->setFont(small);

    m_buttons = new QWidget(this);
    auto* row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(makeButton(tr("Copy into Current Folder"), QStringLiteral("plus.square.on.square"), &ShelfWell::copyHere));
    row->addWidget(
        makeButton(tr("Move into Current Folder"), QStringLiteral("arrow.right.doc.on.clipboard"), &ShelfWell::moveHere));
    row->addWidget(makeButton(tr("Clear Shelf"), QStringLiteral("xmark.circle"), &ShelfWell::clear));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 14, 8, 8);
    column->setSpacing(8);
    column->addWidget(m_iconView, 0, Qt::AlignHCenter);
    column->addWidget(m_label);
    column->addWidget(m_sentence);
    column->addStretch(1);
    column->addWidget(m_buttons, 0, Qt::AlignHCenter);
    colourLabel();
    refresh();
}

ShelfWell::~ShelfWell()
{
    // Tells a check still under way to stop; its QPointer to the well also turns null, so a late
    // result is not delivered.
    if (m_checking)
        m_checking->cancel();
}

// Needs m_buttons to exist, as it is the button's parent. If the symbol has no image the button
// stays without a picture but keeps its tooltip and accessible name. It takes no focus, so a click
// leaves the keyboard focus where it was.
QToolButton* ShelfWell::makeButton(const QString& title, const QString& symbol, void (ShelfWell::*action)())
{
    auto* button = new QToolButton(m_buttons);
    if (const std::optional<QImage> image = Symbols::image(symbol, QSize(16, 16)))
        button->setIcon(QIcon(QPixmap::fromImage(*image)));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    button->setToolTip(title);
    button->setAccessibleName(title);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, action);
    return button;
}

// Index 2 gives (8, 8); index 7 is held at 4 and gives (16, 16), the same place as index 4.
QPoint ShelfWell::fanOffset(int index)
{
    const int k = std::min(index, fannedImages - 1);
    return QPoint(fanStep * k, fanStep * k);
}

void ShelfWell::add(const std::vector<URL>& urls)
{
    // Seeded with the paths already held, so the insert below fails both for those and for repeats
    // within the new list: with a on the shelf, adding b, a, b leaves a, b.
    std::set<std::string> paths;
    for (const URL& item : m_items)
        paths.insert(item.path());
    for (const URL& url : urls) {
        if (paths.insert(url.path()).second)
            m_items.push_back(url);
    }
    refresh();
}

void ShelfWell::copyHere()
{
    transfer(false);
}

void ShelfWell::moveHere()
{
    transfer(true);
}

void ShelfWell::clear()
{
    m_items.clear();
    refresh();
}

// The icon is also kept in m_shown, because dragPixmap uses it for items that have no icon of
// their own yet.
void ShelfWell::setShownIcon(const QIcon& icon)
{
    m_shown = icon;
    m_iconView->setPixmap(icon.pixmap(QSize(iconSide, iconSide), devicePixelRatioF()));
}

QPixmap ShelfWell::emptyIcon() const
{
    const qreal ratio = devicePixelRatioF();
    // The symbol is asked for in device pixels: at a ratio of 2 that is 152, and setting the ratio
    // on the pixmap shows it at 76 again.
    const int pixels = int(iconSide * ratio);
    std::optional<QImage> image = Symbols::image(QStringLiteral("tray.and.arrow.down"), QSize(pixels, pixels));
    if (!image)
        return {};
    QPixmap pixmap = QPixmap::fromImage(tinted(*image, SystemColors::tertiaryLabel(palette())));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

void ShelfWell::showState()
{
    // The buttons are hidden exactly while the shelf is empty, so their state tells what the last
    // call showed. It has to be read before the next line changes it.
    const bool wasEmpty = m_buttons->isHidden();
    m_buttons->setHidden(m_items.empty());
    if (m_items.empty()) {
        m_shown = QIcon();
        m_iconView->setPixmap(emptyIcon());
        showSentence(tr("Drop files here"));
        return;
    }
    // Picks the best icon known now: a single item's own, or the joint one for several. If neither
    // is known, the generic file icon is used only when the shelf was empty before; otherwise the
    // present icon stays until the check ends, which avoids a flicker through the generic one.
    const auto own = m_items.size() == 1 ? m_icons.find(m_items.front().path()) : m_icons.end();
    if (own != m_icons.end())
        setShownIcon(own->second);
    else if (m_items.size() > 1 && m_together)
        setShownIcon(*m_together);
    else if (wasEmpty)
        setShownIcon(m_iconCache.icon(QMimeDatabase().mimeTypeForName(QStringLiteral("application/octet-stream"))));
    if (m_items.size() == 1) {
        m_label->setText(m_items.front().displayName());
        m_label->show();
        m_sentence->hide();
    } else {
        //: plural
        showSentence(tr("%1 items · drag out to drop them all").arg(m_items.size()));
    }
}

// The sentence and the file name share one place in the column, so showing one hides the other.
void ShelfWell::showSentence(const QString& text)
{
    m_sentence->setText(text);
    m_sentence->show();
    m_label->hide();
}

void ShelfWell::refresh()
{
    showState();
    // At most one check counts at a time. The old one is cancelled before its source is dropped,
    // so its result for an outdated list is discarded. An empty shelf stops here with no check
    // running.
    if (m_checking) {
        m_checking->cancel();
        m_checking.reset();
    }
    if (m_items.empty())
        return;
    m_checking.emplace();
    // The coroutine gets its own copy of the list and a weak pointer, because it can outlast both
    // this call and the well.
    spawn(check(QPointer<ShelfWell>(this), m_items, m_checking->token(), &m_iconCache), "shelf check");
}

// Uses nothing but its argument, so it can run apart from the well; a slow or unreachable disk
// would otherwise hold up the interface. The order of the input is kept.
std::vector<URL> ShelfWell::there(const std::vector<URL>& urls)
{
    std::vector<URL> present;
    for (const URL& url : urls) {
        struct stat status {};
        // Links are followed: one whose target is gone counts as missing.
        if (::stat(url.path().c_str(), &status) == 0)
            present.push_back(url);
    }
    return present;
}

// Static, with its parameters taken by value, so they live in the coroutine's own frame across the
// waits. The icon cache is a plain pointer and must outlive the check.
QCoro::Task<void> ShelfWell::check(QPointer<ShelfWell> well, std::vector<URL> snapshot, CancelToken token,
                                   IconCache* icons)
{
    auto work = [snapshot] { return there(snapshot); };
    std::optional<std::vector<URL>> present = co_await OwnThread::runUnlessCancelled(token, std::move(work));
    // Repeated after each wait: meanwhile the well may have been deleted, or a newer refresh may
    // have cancelled this token, and then nothing may be applied.
    if (!present || !well || token.isCancelled())
        co_return;
    std::vector<std::string> paths;
    for (const URL& url : *present)
        paths.push_back(url.path());
    auto read = co_await icons->currentIcons(paths, token);
    if (!read || !well || token.isCancelled())
        co_return;
    Checked checked {std::move(*present), {}, std::nullopt};
    for (const URL& url : checked.present) {
        // A path without an icon is simply left out, and the well falls back to the icon it shows.
        if (auto found = read->find(url.path()); found != read->end())
            checked.icons.emplace(url.path(), found->second);
    }
    // One item is shown with its own icon, so the joint one is built only for two or more. The
    // paths are moved away here, as this is their last use.
    if (checked.present.size() > 1)
        checked.together = co_await icons->togetherIcon(std::move(paths), token);
    if (!well || token.isCancelled())
        co_return;
    well->apply(snapshot, std::move(checked));
}

void ShelfWell::apply(const std::vector<URL>& snapshot, Checked checked)
{
    // A newer refresh would have cancelled this check before it got here, so the source dropped is
    // this check's own.
    m_checking.reset();
    std::unordered_set<std::string> present;
    for (const URL& url : checked.present)
        present.insert(url.path());
    // Only items that were looked at and not found are erased: with a and b in the snapshot and
    // just a present, b goes, while an item outside the snapshot stays. Erasing, rather than
    // taking over the list found, also keeps items removed in the meantime from coming back.
    std::unordered_set<std::string> looked;
    for (const URL& url : snapshot)
        looked.insert(url.path());
    // Items added since the snapshot stay: they were not looked at.
    std::erase_if(m_items, [&](const URL& item) {
        return looked.contains(item.path()) && !present.contains(item.path());
    });
    // Both are replaced as a whole, so icons of items that have gone do not pile up. The redraw
    // comes last because it reads them.
    m_icons = std::move(checked.icons);
    m_together = std::move(checked.together);
    showState();
}

// Asked anew for each drop or drag, so the answer follows the window that is active at that
// moment.
CopyProviders ShelfWell::copies() const
{
    if (activeWindow) {
        if (std::optional<ShelfWindow> window = activeWindow())
            return window->copies;
    }
    return m_live;
}

bool ShelfWell::accepts(const QDropEvent& event) const
{
    // Never the shelf's own drag, and only drags that carry files.
    return event.source() != this && (m_outgoing == nullptr || event.mimeData() != m_outgoing)
        && FileDrop::carriesFiles(event.mimeData());
}

void ShelfWell::dragEnterEvent(QDragEnterEvent* event)
{
    if (!accepts(*event)) {
        event->ignore();
        return;
    }
    setHighlighted(true);
    // The answer is a copy because the shelf just notes where the files are; the source must not
    // remove them.
    FileDrop::answer(*event, Qt::CopyAction);
}

void ShelfWell::dragMoveEvent(QDragMoveEvent* event)
{
    if (!accepts(*event)) {
        event->ignore();
        return;
    }
    FileDrop::answer(*event, Qt::CopyAction);
}

void ShelfWell::dragLeaveEvent(QDragLeaveEvent* event)
{
    setHighlighted(false);
    QWidget::dragLeaveEvent(event);
}

void ShelfWell::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to be cleared here as well.
    setHighlighted(false);
    const bool taken = accepts(*event) && acceptDrop(event->mimeData());
    FileDrop::finishDrop(*event, taken);
}

// Plain file URLs come first, then the items found through the copy providers; add drops what
// appears in both. The result is false only if neither yields anything, so files already on the
// shelf still count as taken.
bool ShelfWell::acceptDrop(const QMimeData* data)
{
    std::vector<URL> urls = FileDrop::urls(data);
    for (URL& item : FileDrop::copyItems(data, copies()))
        urls.push_back(std::move(item));
    if (urls.empty())
        return false;
    add(urls);
    return true;
}

void ShelfWell::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void ShelfWell::mousePressEvent(QMouseEvent* event)
{
    // A press of another button resets the flag, so a drag starts only from a left press.
    m_pressed = event->button() == Qt::LeftButton;
    m_pressedAt = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void ShelfWell::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both axes: with a start distance of 10, going from (40, 40) to
    // (46, 45) makes 11 and starts the drag.
    if (m_pressed && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared first because the drag takes over the mouse and the well may not see the
        // release; a later move would otherwise start a second drag.
        m_pressed = false;
        dragOut();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

// Needs at least one item, which dragOut ensures. Three items reach an offset of (8, 8), so the
// picture measures 84 by 84, or 168 device pixels a side at a ratio of 2. From the fifth on, items
// share one place and add no size.
QPixmap ShelfWell::dragPixmap() const
{
    const qreal ratio = devicePixelRatioF();
    const int shown = int(std::min<std::size_t>(m_items.size(), fannedImages));
    const QPoint spread = fanOffset(shown - 1);
    QPixmap pixmap(QSize(iconSide + spread.x(), iconSide + spread.y()) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Drawn last to first, so the first item lies on top.
    for (int index = int(m_items.size()) - 1; index >= 0; --index) {
        const auto own = m_icons.find(m_items[std::size_t(index)].path());
        const QIcon& icon = own != m_icons.end() ? own->second : m_shown;
        painter.drawPixmap(QRect(fanOffset(index), QSize(iconSide, iconSide)),
                           icon.pixmap(QSize(iconSide, iconSide), ratio));
    }
    return pixmap;
}

void ShelfWell::dragOut()
{
    if (m_items.empty())
        return;
    const CopyProviders providers = copies();
    const Qt::DropActions mask = FileDrop::sourceMask(Qt::CopyAction | Qt::MoveAction, m_items, providers);
    const QPixmap pixmap = dragPixmap();
    // The press point measured from the icon's corner, so the picture seems to lift off from where
    // the icon lies: a press at (100, 50) with the icon at (82, 14) gives (18, 36).
    const QPoint hotSpot = m_pressedAt - m_iconView->geometry().topLeft();
    // Running a drag processes events, and the well can be deleted meanwhile, so the lambda tests
    // this pointer again before and after the drag.
    QPointer<ShelfWell> self(this);
    auto exec = [self, pixmap, hotSpot](QDrag& drag, Qt::DropActions allowed) {
        drag.setPixmap(pixmap);
        drag.setHotSpot(hotSpot);
        if (self)
            self->m_outgoing = drag.mimeData();
        const Qt::DropAction done =
            self && self->dragExec ? self->dragExec(drag, allowed) : drag.exec(allowed, Qt::CopyAction);
        if (self)
            self->m_outgoing = nullptr;
        // The drag removes nothing itself: what the receiver moved away leaves at the next check.
        QTimer::singleShot(refreshAfterDragMs, self, [self] {
            if (self)
                self->refresh();
        });
        return done;
    };
    FileDrop::startDrag(this, m_items, mask, DragFacts::nextSequence(), exec, providers);
}

// Asks for the window once and uses that answer throughout. Without a window, a shown folder or a
// target directory the button does nothing.
void ShelfWell::transfer(bool move)
{
    std::optional<ShelfWindow> window = activeWindow ? activeWindow() : std::nullopt;
    if (!window || !window->showsFolder || !window->targetDirectory)
        return;
    const URL target = *window->targetDirectory;
    const std::vector<URL> snapshot = m_items;
    if (window->serverCopies && window->serverCopies->contains(target)) {
        // Onto a server both buttons copy, and the shelf keeps its items.
        if (window->serverCopy)
            window->serverCopy(snapshot, target, false);
        return;
    }
    // Nothing is queued into a read-only copy or the Trash, or without a queue; the shelf stays as
    // it is.
    if (ReadOnlyCopies::contains(target, window->copies) || Trash::isTrash(target) || !window->queue)
        return;
    const std::shared_ptr<TransferJob> job =
        window->queue->enqueue(snapshot, target, move ? TransferMode::move : TransferMode::copy, std::nullopt,
                               window->undo, window->conflicts);
    if (!job)
        return;
    QPointer<ShelfWell> self(this);
    // A handler already set on the job is taken into the new one and runs first, so its work is
    // not lost. The job may finish long after this call, hence the weak pointer; the lambda does
    // not hold the job itself, which would keep it alive in a circle.
    job->onFinish = [self, move, earlier = std::move(job->onFinish)](TransferJob& ended) {
        if (earlier)
            earlier(ended);
        if (!self)
            return;
        // Only moves that completed leave the shelf, and this happens before the refresh so that
        // the new check starts from the shortened list. After a copy the items stay.
        if (move)
            self->dropMoved(ended.completedMoves());
        self->refresh();
    };
}

void ShelfWell::dropMoved(const std::vector<TransferMove>& moves)
{
    // Both sides are standardised in the same way before comparing, so two spellings of one path
    // still match.
    std::unordered_set<URL> moved;
    for (const TransferMove& done : moves)
        moved.insert(done.from.lexicallyStandardized());
    // Failed, skipped and unstarted items stay.
    std::erase_if(m_items, [&](const URL& item) { return moved.contains(item.lexicallyStandardized()); });
}

void ShelfWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The inset of 1 leaves room for the outer half of the 1.5 wide line, 0.75, which the widget's
    // edge would otherwise cut off.
    outline.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    const QColor accent = ThemeStyle::accent().resolve();
    if (m_highlighted)
        painter.fillPath(outline, SystemColors::withAlpha(accent, 0.08));
    const double width = 1.5;
    // Dash lengths are divided by the width to cancel Qt's scaling: 5 / 1.5 is about 3.33 pen
    // widths, which draws a dash of 5 with gaps of 4.
    QPen pen(m_highlighted ? accent : SystemColors::tertiaryLabel(palette()), width);
    // Qt counts dashes in pen widths.
    pen.setDashPattern({5 / width, 4 / width});
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.drawPath(outline);
}

// The colour comes from the well's palette, not the label's, so repeated calls do not build on the
// colour set before.
void ShelfWell::colourLabel()
{
    QPalette shown = m_label->palette();
    shown.setColor(QPalette::WindowText, SystemColors::secondaryLabel(palette()));
    m_label->setPalette(shown);
    m_sentence->setPalette(shown);
}

void ShelfWell::changeEvent(QEvent* event)
{
    // The labels carry a colour set explicitly, which would not follow a new palette by itself.
    // Setting it changes the children's palettes, not the well's, so this does not call itself
    // again.
    if (event->type() == QEvent::PaletteChange)
        colourLabel();
    QWidget::changeEvent(event);
}

} // namespace vf
