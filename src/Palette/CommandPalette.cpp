/*
 * Shows a search card inside a window and runs the item chosen in it. An edit starts a short
 * timer, whose end ranks the items for the typed text; showResults() then fills the model, sets
 * the selection, sizes the card and scrolls. Rows that arrive later enter through the same
 * showResults(), with the identity of the row to keep selected. Arrows and Return first finish a
 * ranking still waiting on the timer. Both ways of choosing a row close the card before the item
 * runs.
 */
#include "Palette/CommandPalette.h"

#include "Theme/ThemeStyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>

namespace vf {

namespace {

QString localized(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("CommandPalette", text, comment);
}

// The card: a rounded surface in the theme's content colour with a thin separator under the header.
class PaletteCard final : public QFrame {
public:
    explicit PaletteCard(QWidget* parent)
        : QFrame(parent)
    {
        setObjectName(QStringLiteral("commandPalette"));
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        // Half a pixel inward, the one-pixel outline falls on whole pixels and is not clipped at
        // the widget's edge.
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), CommandPalette::cornerRadius,
                            CommandPalette::cornerRadius);
        // The theme may give no usable colour, hence the palette's base colour as a fallback;
        // alpha is then forced to 255, so the window below does not show through.
        QColor surface = ThemeStyle::surface(ThemeSurfaceRole::content).resolve();
        if (!surface.isValid() || surface.alpha() == 0)
            surface = palette().color(QPalette::Base);
        surface.setAlpha(255);
        painter.fillPath(card, surface);
        QColor edge = palette().color(QPalette::Text);
        edge.setAlphaF(0.12f);
        painter.setPen(QPen(edge, 1));
        painter.drawPath(card);
        // With no rows the card is exactly as high as its header, and a separator would run along
        // its bottom edge.
        if (height() > CommandPalette::headerHeight)
            painter.drawLine(QPointF(0, CommandPalette::headerHeight - 0.5),
                             QPointF(width(), CommandPalette::headerHeight - 0.5));
    }
};

QGraphicsDropShadowEffect* makeShadow(QWidget* card)
{
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(36);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 71));
    return shadow;
}

// A widget has one effect at a time: the card fades in, then gets its shadow back.
void fadeIn(QWidget* card, std::chrono::milliseconds duration)
{
    auto* opacity = new QGraphicsOpacityEffect(card);
    opacity->setOpacity(0);
    // Setting an effect deletes the one before it, here the shadow. The animation is a child of
    // the opacity effect, so showing the card again during a fade discards the unfinished
    // animation too.
    card->setGraphicsEffect(opacity);
    auto* animation = new QPropertyAnimation(opacity, "opacity", opacity);
    animation->setDuration(int(duration.count()));
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    QObject::connect(animation, &QPropertyAnimation::finished, card,
                     [card = QPointer(card)] {
                         if (card)
                             card->setGraphicsEffect(makeShadow(card));
                     });
    animation->start();
}

} // namespace

CommandPalette::CommandPalette()
{
    m_pendingUpdate.setSingleShot(true);
    m_pendingUpdate.setInterval(debounce);
    connect(&m_pendingUpdate, &QTimer::timeout, this, [this] { update(); });

    m_ranker.emptyResults = [](const std::vector<PaletteItem>& items) {
        return PaletteItem::firstOfKinds(items, {{PaletteItem::Kind::workspace, 3}, {PaletteItem::Kind::folder, 7}, {PaletteItem::Kind::action, 5}});
    };
    // These closures hold a guarded pointer, so a call that comes after the palette is gone does
    // nothing.
    m_ranker.lateArrived = [self = QPointer(this)](std::optional<PaletteItem::ID> id) {
        if (self)
            self->showResults(std::move(id));
    };
    m_ranker.lateDelay = lateDelay;
    m_ranker.selectedIdentity = [self = QPointer(this)]() -> std::optional<PaletteItem::ID> {
        return self ? self->m_ranker.idAt(self->selectedRow()) : std::nullopt;
    };
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
    // When another application takes over, the widget with focus can be null, which focusMoved()
    // ignores; this connection closes the card in that case.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && isVisible())
            close();
    });
}

CommandPalette::~CommandPalette()
{
    m_ranker.cancel();
    // The panel is a child of the window it was last shown over. If that window has already
    // destroyed it, the guarded pointer is null and the delete does nothing.
    delete m_panel.data();
}

int CommandPalette::contentHeight(int rows)
{
    // Three rows give 3 × 46 + 2 × 6 + 2 + 58 = 210. Without rows the insets drop out as well and
    // only the 58 of the header remain.
    return rows > 0 ? rows * rowHeight + 2 * listInset + 2 + headerHeight : headerHeight;
}

void CommandPalette::buildContent()
{
    m_panel = new PaletteCard(m_parent);
    m_panel->setGraphicsEffect(makeShadow(m_panel));

    auto* icon = new QLabel(m_panel);
    icon->setObjectName(QStringLiteral("paletteSearchIcon"));
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("edit-find")).pixmap(18, 18));
    icon->setGeometry(22, 29 - 9, 18, 18);

    m_field = new QLineEdit(m_panel);
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont fieldFont = m_field->font();
    fieldFont.setPixelSize(20);
    m_field->setFont(fieldFont);
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(fieldPalette);
    m_field->setPlaceholderText(localized("Jump to a folder (try github/acme), open a file, or run a command…",
                                          "Keep github/acme as is: it is an example of what to type"));
    // The filter sees the field's keys first, so the arrows, Return and Escape can drive the list
    // while the field keeps the focus.
    m_field->installEventFilter(this);
    // textEdited reports the user's edits and not setText(), so text set by code has to be ranked
    // by an explicit update().
    connect(m_field, &QLineEdit::textEdited, this, [this] { scheduleUpdate(); });

    m_table = new PressedRowTable(m_panel);
    ChoiceList::configure(*m_table, rowHeight);
    m_table->setInsets(listInset, listInset);
    // The list scrolls with the arrows and the wheel; a scroll bar would only narrow the rows.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_model = new PaletteModel(m_table);
    m_table->setModel(m_model);
    m_cell = new PaletteCell(*m_table);
    m_cell->usesTheme = true;
    m_table->setItemDelegate(m_cell);
    m_table->pressed = [self = QPointer(this)](int row) {
        if (self)
            self->m_ranker.press(row);
    };
    m_table->action = [self = QPointer(this)] {
        if (self)
            self->rowClicked();
    };
    m_panel->hide();
}

void CommandPalette::show(QWidget* window, std::vector<PaletteItem> items)
{
    if (!window)
        return;
    // Over the whole window, measured from its top edge.
    window = window->window();
    // Read before the field takes the focus, since it is where the keyboard returns on closing. If
    // the card is already open, the focus is in the panel and the earlier target is kept.
    QWidget* focused = window->focusWidget();
    if (!m_panel) {
        m_parent = window;
        buildContent();
    } else if (m_parent != window) {
        m_parent = window;
        // A change of parent hides a widget, so the panel must be shown again below even if it was
        // visible.
        m_panel->setParent(window);
    }
    if (focused && !m_panel->isAncestorOf(focused))
        m_returnFocus = focused;
    prepare(std::move(items));
    m_panel->show();
    m_panel->raise();
    place();
    fadeIn(m_panel, fadeDuration);
    m_field->setFocus(Qt::PopupFocusReason);
}

void CommandPalette::prepare(std::vector<PaletteItem> items)
{
    m_ranker.source = std::move(items);
    m_field->clear();
    m_pendingUpdate.stop();
    // Forgetting the shown rows forces the model to be filled, even when the new rows equal those
    // of the last showing; a closed or newly built list is empty.
    m_shownRows.reset();
    m_listRows = 0;
    update();
}

void CommandPalette::update()
{
    // Ranking can also be forced ahead of the timer; stopping it here keeps the same text from
    // being ranked a second time.
    m_pendingUpdate.stop();
    m_ranker.rank(m_field->text());
    showResults(std::nullopt);
}

void CommandPalette::scheduleUpdate()
{
    m_pendingUpdate.start();
}

void CommandPalette::showResults(std::optional<PaletteItem::ID> keeping)
{
    // Late rows can arrive after the window, and the panel with it, has been destroyed.
    if (!m_panel)
        return;
    const std::vector<PaletteRanker::Row>& results = m_ranker.results;
    std::vector<ShownRow> shown;
    shown.reserve(results.size());
    for (const PaletteRanker::Row& row : results)
        shown.push_back({row.item.id(), row.item.title, row.item.subtitle, PaletteItem::rawValue(row.item.kind),
                         row.item.shortcut, row.matches});
    // No value means that nothing has been shown yet, which differs from an empty list. What an
    // item runs is not compared, but run() takes it from the ranker's results and so uses the
    // current one.
    if (!m_shownRows || *m_shownRows != shown) {
        m_shownRows = std::move(shown);
        m_model->setRows(results);
    }
    const int target = m_ranker.rowOf(keeping);
    // The selection is touched only when it has to move.
    if (!results.empty() && selectedRow() != target)
        select(target);

    const int visible = std::min<int>(int(results.size()), visibleRows);
    // While there is a query the list only grows: after 8 rows, a longer query with 3 matches
    // still has 8 slots. Clearing the field lets the height follow the count again. Text of spaces
    // alone counts as empty.
    if (trimmedTypedQuery().isEmpty())
        m_listRows = visible;
    else
        m_listRows = std::max(m_listRows, visible);
    place();
    // Scrolling comes after place(), because whether a row is in view depends on the table's new
    // height.
    if (!results.empty())
        ChoiceList::reveal(selectedRow(), *m_table);
}

QString CommandPalette::trimmedTypedQuery() const
{
    return m_field ? m_field->text().trimmed() : QString();
}

void CommandPalette::place()
{
    if (!m_panel || !m_parent)
        return;
    const int windowWidth = m_parent->width();
    // A window 500 wide gives a card of 484, one 1000 wide gives the full 660; the minimum wins in
    // very narrow windows.
    const int width = std::max(minimumCardWidth, std::min(cardWidth, windowWidth - 16));
    // A small window shows fewer rows rather than cutting the card off.
    const int fit = std::max(1, (m_parent->height() - topOffset - 8 - contentHeight(1) + rowHeight) / rowHeight);
    const int height = contentHeight(std::min(m_listRows, fit));
    m_panel->setGeometry((windowWidth - width) / 2, topOffset, width, height);
    const int fieldLeft = 22 + 18 + 12;
    m_field->setGeometry(fieldLeft, 29 - 16, std::max(0, width - fieldLeft - 22), 32);
    m_table->setGeometry(4, headerHeight, width - 8, std::max(0, height - headerHeight));
    m_table->setVisible(height > headerHeight);
}

int CommandPalette::selectedRow() const
{
    return m_table ? ChoiceList::selectedRow(*m_table) : -1;
}

void CommandPalette::select(int row)
{
    ChoiceList::select(row, *m_table);
}

void CommandPalette::moveSelection(int delta)
{
    // A key pressed within the 50 ms after an edit would otherwise act on the rows of the previous
    // text.
    if (m_pendingUpdate.isActive())
        update();
    if (const std::optional<int> row = m_ranker.step(selectedRow(), delta)) {
        select(*row);
        ChoiceList::reveal(*row, *m_table);
    }
}

void CommandPalette::runSelected()
{
    if (m_pendingUpdate.isActive())
        update();
    m_ranker.runChosen([self = QPointer(this)] {
        // The selected row is read when the ranker calls back, not when Return is pressed, so a
        // selection changed in between is the one that runs.
        if (self)
            self->run(self->selectedRow());
    });
}

void CommandPalette::run(int row)
{
    if (row < 0 || std::size_t(row) >= m_ranker.results.size())
        return;
    // Copied, because the item must outlive close() and its own action, which may show the palette
    // again and replace the results.
    const PaletteItem item = m_ranker.results[std::size_t(row)].item;
    close();
    if (item.run)
        item.run();
}

void CommandPalette::rowClicked()
{
    // The ranker decides from the table's pressed and released rows, which are still set during
    // this call. No item means the click chose nothing, and the card stays open.
    const std::optional<PaletteItem> item = m_ranker.clickedItem(*m_table);
    if (!item)
        return;
    close();
    if (item->run)
        item->run();
}

void CommandPalette::close()
{
    // Pending work is stopped even when the card is already hidden or its panel is gone.
    m_pendingUpdate.stop();
    m_ranker.cancel();
    if (!m_panel || !m_panel->isVisible())
        return;
    // Asked before hiding, since hiding the panel takes the focus from the field. If the focus was
    // already elsewhere, it is not pulled back.
    const bool hadKeyboard = m_panel->isAncestorOf(QApplication::focusWidget());
    m_panel->hide();
    m_model->setRows({});
    m_shownRows.reset();
    // The keyboard goes back where it was (the pane), so the window's keys find it.
    if (hadKeyboard && m_returnFocus && m_returnFocus->isVisible())
        m_returnFocus->setFocus(Qt::PopupFocusReason);
}

bool CommandPalette::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

void CommandPalette::focusMoved(QWidget* now)
{
    if (!isVisible() || !now || m_panel->isAncestorOf(now))
        return;
    // Focus that left for another window (a menu, a dialog of the same window) closes the card
    // too: it would otherwise sit over a window the user works elsewhere in.
    close();
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || watched != m_field)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Escape:
        close();
        // Returning true consumes the key, so neither the field nor the window acts on it; other
        // keys go on to the field as typing.
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        runSelected();
        return true;
    case Qt::Key_Down:
        moveSelection(1);
        return true;
    case Qt::Key_Up:
        moveSelection(-1);
        return true;
    default:
        return false;
    }
}

} // namespace vf
