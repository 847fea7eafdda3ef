/*
 * Runs a search window of its own, apart from any browser window: edits are ranked after a short
 * pause, and rows found asynchronously join the list when they arrive. showResults() is the one
 * way from the ranker's results to the model, the selection and the window's height. There are two
 * ways out: losing the focus hides the window but leaves the typed text for the next opening,
 * while running an item clears everything and hands activation back to the earlier window first. A
 * loss of focus is checked again after a delay, so a brief one hides nothing.
 */
#include "Palette/DockSearch.h"

#include "Browser/BrowserServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace vf {

namespace {

QString localized(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("DockSearch", text, comment);
}

// The card is the whole window: painted opaque to its edge and cut round by a mask, so it looks
// the same with or without a compositor.
class SearchCard final : public QWidget {
public:
    SearchCard()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("quickSearch"));
        setWindowTitle(QCoreApplication::translate("DockSearch", "Quick Search"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        QColor edge = palette().color(QPalette::Text);
        edge.setAlphaF(0.18f);
        painter.setPen(QPen(edge, 1));
        // The half-pixel inset keeps the one-pixel outline inside the window and on whole pixels.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), DockSearch::cornerRadius,
                                DockSearch::cornerRadius);
        if (height() > DockSearch::searchRowHeight) {
            edge.setAlphaF(0.12f);
            painter.setPen(QPen(edge, 1));
            painter.drawLine(QPointF(0, DockSearch::searchRowHeight - 0.5),
                             QPointF(width(), DockSearch::searchRowHeight - 0.5));
        }
    }

    // The window's height follows the number of rows, so the rounded mask has to be cut anew at
    // each size; an old mask would hide the rows of a window that has grown.
    void resizeEvent(QResizeEvent*) override
    {
        QPainterPath round;
        round.addRoundedRect(QRectF(rect()), DockSearch::cornerRadius, DockSearch::cornerRadius);
        setMask(QRegion(round.toFillPolygon().toPolygon()));
    }
};

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

DockSearch::DockSearch(BrowserServices& services, DockSearchItems::Actions actions, const ShortcutStore* shortcuts)
    : sources(DockSearchItems::Sources::of(services))
    , m_services(services)
    , m_actions(std::move(actions))
    , m_shortcuts(shortcuts)
{
    m_pendingRank.setSingleShot(true);
    m_pendingRank.setInterval(debounce);
    connect(&m_pendingRank, &QTimer::timeout, this, [this] { rank(); });
    m_focusCheck.setSingleShot(true);
    m_focusCheck.setInterval(focusCheck);
    connect(&m_focusCheck, &QTimer::timeout, this, [this] {
        // The state is read again when the timer fires, because the window may have been hidden or
        // become active meanwhile.
        if (!m_window || !m_window->isVisible() || m_window->isActiveWindow())
            return;
        m_ranker.dropPending();
        hide();
    });

    m_ranker.lateDelay = lateDelay;
    // The guarded pointer goes into the coroutine by value, so lateRows() can tell whether the
    // search still exists when it starts.
    m_ranker.lateItems = [self = QPointer(this)](QString text, CancelToken token) {
        return lateRows(self, std::move(text), std::move(token));
    };
    // The actions are captured as a copy, which leaves this closure independent of the search's
    // lifetime.
    m_ranker.goToPath = [actions = m_actions](const URL& url) { DockSearchItems::show(url, actions); };
    m_ranker.emptyResults = [](const std::vector<PaletteItem>& items) {
        return PaletteItem::firstOfKinds(items, {{PaletteItem::Kind::workspace, 3}, {PaletteItem::Kind::folder, 6}});
    };
    m_ranker.lateArrived = [self = QPointer(this)](std::optional<PaletteItem::ID> id) {
        if (self)
            self->showResults(std::move(id));
    };
    m_ranker.selectedIdentity = [self = QPointer(this)]() -> std::optional<PaletteItem::ID> {
        return self ? self->m_ranker.idAt(self->selectedRow()) : std::nullopt;
    };
    // Covers focus that moves to another window of the program or to no widget at all;
    // WindowDeactivate in the event filter reports the window's own loss. Both only start the
    // delayed check, and starting it twice just restarts it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (isShown() && (!now || now->window() != m_window))
            focusLeft();
    });
    build();
}

DockSearch::~DockSearch()
{
    // Pending work is cancelled before the widgets that its callbacks reach are destroyed.
    m_ranker.cancel();
    // The window's children are destroyed with it; a filter still installed would see their
    // last events half-destroyed.
    if (m_field)
        m_field->removeEventFilter(this);
    if (m_window)
        m_window->removeEventFilter(this);
    // The window has no parent widget, so nothing else in the widget tree deletes it.
    delete m_window.data();
}

int DockSearch::windowHeight(int rows)
{
    // The insets count only together with rows; an empty list leaves the search row alone.
    return rows > 0 ? searchRowHeight + rows * rowHeight + 2 * listInset : searchRowHeight;
}

void DockSearch::build()
{
    m_window = new SearchCard;
    m_window->installEventFilter(this);

    auto* icon = new QLabel(m_window);
    icon->setObjectName(QStringLiteral("quickSearchIcon"));
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("edit-find")).pixmap(14, 14));
    icon->setGeometry(12, (searchRowHeight - 14) / 2, 14, 14);

    m_field = new QLineEdit(m_window);
    m_field->setFrame(false);
    QFont font = m_field->font();
    font.setPointSize(fieldPointSize);
    m_field->setFont(font);
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(fieldPalette);
    const QString placeholder = localized("Search files and apps", "The quick search: placeholder");
    m_field->setPlaceholderText(placeholder);
    m_field->setAccessibleName(placeholder);
    // The text begins at 12 + 14 + 7 = 33, past the icon and a gap, and ends 10 before the card's
    // right edge.
    m_field->setGeometry(12 + 14 + 7, (searchRowHeight - 32) / 2, cardWidth - (12 + 14 + 7) - 10, 32);
    m_field->installEventFilter(this);
    // Each edit restarts the timer, so ranking waits for a pause in typing.
    connect(m_field, &QLineEdit::textEdited, this, [this] { m_pendingRank.start(); });

    m_table = new PressedRowTable(m_window);
    ChoiceList::configure(*m_table, rowHeight);
    m_table->setInsets(listInset, listInset);
    m_model = new PaletteModel(m_table);
    m_table->setModel(m_model);
    m_table->setItemDelegate(new PaletteCell(*m_table));
    m_table->pressed = [self = QPointer(this)](int row) {
        if (self)
            self->m_ranker.press(row);
    };
    m_table->action = [self = QPointer(this)] {
        if (self)
            self->clickedRow();
    };
    m_table->hide();
    m_window->resize(cardWidth, windowHeight(0));
}

void DockSearch::open(const std::optional<QString>& text, const QByteArray& activationToken)
{
    m_focusCheck.stop();
    // Asked again while shown, it keeps the window it was opened over.
    if (QWidget* active = QApplication::activeWindow(); !m_window || active != m_window)
        m_windowBefore = active;
    // Without a text the earlier query stays in the field. selectAll() below marks it, so the next
    // key typed replaces it.
    if (text)
        m_field->setText(*text);
    // The rows reflect the folders, workspaces and applications of this moment.
    m_ranker.source = DockSearchItems::source(m_services, m_actions, m_shortcuts);
    // setText() does not emit textEdited, so open() ranks directly; a timer left over from earlier
    // typing would only repeat that.
    m_pendingRank.stop();
    m_ranker.rank(m_field->text());
    showResults(std::nullopt);
    // Only a hidden window is positioned; one that is already open stays where the user has it.
    if (!m_window->isVisible())
        place();
    m_window->show();
    m_window->raise();
    // The desktop lets a window forward at another program's request only with its token.
    if (!activationToken.isEmpty() && onWayland())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    m_window->activateWindow();
    m_field->setFocus(Qt::ActiveWindowFocusReason);
    m_field->selectAll();
    // Asked again once the events of an earlier hiding have been handled, which would
    // otherwise leave no window active.
    QTimer::singleShot(0, m_window, [window = m_window] {
        if (window && window->isVisible() && !window->isActiveWindow())
            window->activateWindow();
    });
}

void DockSearch::hide()
{
    // The check may already be running from the loss of focus that led here.
    m_focusCheck.stop();
    if (!m_window)
        return;
    m_window->hide();
    // A window shown again is activated as it was the first time only with a fresh native window.
    if (QWindow* handle = m_window->windowHandle())
        handle->destroy();
}

void DockSearch::dismiss()
{
    // Hiding comes first, so the earlier window is activated when the search is no longer in its
    // way.
    hide();
    // As a panel gives the keyboard back to the window it was opened over; focus that went to
    // another window on its own is left there.
    if (m_windowBefore && m_windowBefore->isVisible())
        m_windowBefore->activateWindow();
}

bool DockSearch::isShown() const
{
    return m_window && m_window->isVisible();
}

void DockSearch::place()
{
    // A Wayland client cannot place its windows: the compositor does.
    if (onWayland())
        return;
    // The screen under the pointer is preferred; the pointer can be on no known screen, and then
    // the primary one serves.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // Centred across the free area, with the top a quarter of the way down: an area starting at 0
    // and 1080 high puts it at 270.
    m_window->move(available.center().x() - cardWidth / 2, available.top() + available.height() / 4);
}

void DockSearch::rank()
{
    m_pendingRank.stop();
    m_ranker.rank(m_field->text());
    showResults(std::nullopt);
}

void DockSearch::finishTyping()
{
    // With no timer running, the results already belong to the text in the field. Otherwise the
    // ranking is done now, so a quick arrow or Return does not act on the rows of older text.
    if (m_pendingRank.isActive())
        rank();
}

void DockSearch::showResults(std::optional<PaletteItem::ID> keeping)
{
    const std::vector<PaletteRanker::Row>& results = m_ranker.results;
    std::vector<ShownRow> shown;
    shown.reserve(results.size());
    for (const PaletteRanker::Row& row : results)
        shown.push_back({row.item.title, row.item.subtitle, row.matches});
    // Equal rows skip the reload. run() reads its item from the ranker's results and not from the
    // model, so it still gets the current one.
    if (shown != m_shownRows) {
        m_shownRows = std::move(shown);
        m_model->setRows(results);
    }
    const int index = m_ranker.rowOf(keeping);
    if (!results.empty() && selectedRow() != index)
        select(index);
    // The height is settled before reveal(), since what is in view depends on it.
    placeResults();
    if (!results.empty())
        ChoiceList::reveal(index, *m_table);
}

void DockSearch::placeResults()
{
    const QString query = m_field->text().trimmed();
    const int n = int(m_ranker.results.size());
    int rows = 0;
    // With a query the card does not shrink while there are results: if m_cardRows is 4 and 2 rows
    // remain, 4 slots stay. A blank field follows the count.
    if (n > 0) {
        rows = std::min(n, visibleRows);
        if (!query.isEmpty())
            rows = std::max(rows, m_cardRows);
    } else if (!query.isEmpty() && (m_ranker.late() || m_ranker.pathLookup()) && m_cardRows >= 1) {
        // The card keeps its size while later rows are awaited.
        rows = m_cardRows;
    }
    // Remembered as the floor for the next call. Once a query has no rows and nothing is awaited
    // this becomes 0, so the card closes up and later grows afresh.
    m_cardRows = rows;
    // The top stays where it is; the card grows and shrinks downward.
    const QRect frame = m_window->geometry();
    const int height = windowHeight(rows);
    // An unchanged size skips the call to the window system and the new mask that would come with
    // it.
    if (frame.height() != height || frame.width() != cardWidth)
        m_window->setGeometry(frame.x(), frame.y(), cardWidth, height);
    m_table->setGeometry(4, searchRowHeight, cardWidth - 8, std::max(0, height - searchRowHeight));
    m_table->setVisible(rows > 0);
}

int DockSearch::selectedRow() const
{
    return m_table ? ChoiceList::selectedRow(*m_table) : -1;
}

void DockSearch::select(int row)
{
    ChoiceList::select(row, *m_table);
}

void DockSearch::moveSelection(int delta)
{
    finishTyping();
    if (const std::optional<int> row = m_ranker.step(selectedRow(), delta)) {
        select(*row);
        ChoiceList::reveal(*row, *m_table);
    }
}

void DockSearch::returnPressed(bool reveal)
{
    finishTyping();
    // Whether to reveal is fixed by the key press and captured, while the row is read only when
    // the ranker calls back.
    m_ranker.runChosen([self = QPointer(this), reveal] {
        if (self)
            self->run(self->selectedRow(), reveal);
    });
}

void DockSearch::run(int row, bool reveal)
{
    if (row < 0 || std::size_t(row) >= m_ranker.results.size())
        return;
    // A copy, because the other run() clears the search before it uses the item.
    const PaletteItem item = m_ranker.results[std::size_t(row)].item;
    run(item, reveal);
}

void DockSearch::run(const PaletteItem& item, bool reveal)
{
    // Clearing and dismissing come before the action, so a window that the action opens or
    // activates is not put behind the earlier one by dismiss().
    clear();
    dismiss();
    // An item without a URL has nothing to reveal and runs as usual, even with Ctrl held.
    if (reveal && item.url) {
        if (m_actions.reveal)
            m_actions.reveal({*item.url});
        return;
    }
    if (item.run)
        item.run();
}

void DockSearch::clickedRow()
{
    // Asked before anything is cleared, while the table still holds the pressed and released rows.
    // No item means the click chose nothing, and the search stays open.
    const std::optional<PaletteItem> item = m_ranker.clickedItem(*m_table);
    if (!item)
        return;
    // The modifiers of the click that just ended (command → Ctrl).
    run(*item, QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
}

void DockSearch::clear()
{
    // A ranking still waiting on the timer would otherwise run for the emptied field and fill the
    // list again.
    m_pendingRank.stop();
    m_field->clear();
    m_ranker.cancel();
    m_shownRows.clear();
    m_model->setRows({});
    // Without this the height of the last search would be the floor for the next one.
    m_cardRows = 0;
    placeResults();
}

void DockSearch::focusLeft()
{
    m_focusCheck.start();
}

QCoro::Task<std::vector<PaletteItem>> DockSearch::lateRows(QPointer<DockSearch> self, QString text, CancelToken token)
{
    // What is needed from the search is taken before the first co_await. It may be destroyed while
    // the coroutine is suspended, so self is not used after that point.
    if (!self)
        co_return std::vector<PaletteItem> {};
    BrowserServices* services = &self->m_services;
    const DockSearchItems::Actions actions = self->m_actions;
    // Both start at once: the index is asked while the typed path is resolved.
    QCoro::Task<std::vector<PaletteItem>> late =
        DockSearchItems::lateItems(text, self->sources, services, actions, token);
    const auto open = [actions](const URL& url, bool) { DockSearchItems::show(url, actions); };
    std::vector<PaletteItem> rows = co_await PaletteItem::lookupRows(text, services->places(), open, token);
    std::vector<PaletteItem> more = co_await std::move(late);
    // Rows for the typed path stay in front, and those of the other lookup follow in their own
    // order.
    std::move(more.begin(), more.end(), std::back_inserter(rows));
    co_return rows;
}

bool DockSearch::eventFilter(QObject* watched, QEvent* event)
{
    // Neither window event is consumed: both fall through to the base filter, so the window still
    // handles them itself.
    if (watched == m_window && event->type() == QEvent::WindowDeactivate)
        focusLeft();
    if (watched == m_window && event->type() == QEvent::WindowActivate) {
        // Coming back before the delay has passed cancels the hiding, and the keyboard returns to
        // the field.
        m_focusCheck.stop();
        m_field->setFocus(Qt::ActiveWindowFocusReason);
    }
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Escape: {
        // Read before clear() empties the field. With text, the first Escape only clears and a
        // second one closes; with an empty field one is enough.
        const bool wasEmpty = m_field->text().isEmpty();
        clear();
        if (wasEmpty)
            dismiss();
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Ctrl with Return reveals the item instead of running it, as Ctrl with a click does.
        returnPressed(key->modifiers().testFlag(Qt::ControlModifier));
        return true;
    case Qt::Key_Down:
        moveSelection(1);
        return true;
    case Qt::Key_Up:
        moveSelection(-1);
        return true;
    default:
        // Other keys go on to the field, where they edit the text and so start the ranking timer.
        return false;
    }
}

} // namespace vf
