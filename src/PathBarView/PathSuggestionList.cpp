/*
 * Shows folder suggestions in a floating panel and tracks which row is highlighted. show() stores
 * the suggestions, turns each into a SuggestionCell and resets the model; the delegate then draws
 * each row from cell(), which adds the current highlight to the stored data. m_items and the
 * model's cells hold the same suggestions in the same order, so one row number indexes both. The
 * highlight runs one way: the view's selection changes, a handler copies the row into
 * m_selectedRow, and selected() and the delegate read it from there. close() empties everything
 * that show() filled.
 */
#include "PathBarView/PathSuggestionList.h"

#include "Icons/IconCache.h"
#include "Palette/ChoiceList.h"
#include "PathBarView/CrumbButton.h"
#include "Places/FolderNames.h"
#include "Places/Places.h"
#include "Support/Format.h"
#include "WindowSheets/SheetFont.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vf {

SuggestionPanel::SuggestionPanel(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

// The window background is translucent, so this fill and outline are what give the panel its
// shape.
void SuggestionPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the middle of the 1-pixel outline on pixel centres, which keeps it
    // sharp and inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.97f);
    painter.fillPath(path, fill);
    painter.setPen(QPen(tertiaryLabelColor(palette()), 1));
    painter.drawPath(path);
}

void SuggestionCell::configure(const PathSuggestion& made, const CopyProviders& copies, const ArchiveCache& archives,
                               FolderNames& names)
{
    suggestion = made;
    title = Places::displayName(made.url, copies, archives, names);
    location = Format::tildePath(made.url.deletingLastPathComponent());
}

// Each range is a start and a length in UTF-16 units, while a match is a cluster number. For a
// title of "e", a combining accent and "a", the clusters are (0,2) and (2,1), so match 1 gives
// (2,1) and not the accent.
std::vector<std::pair<int, int>> SuggestionCell::boldRanges() const
{
    std::vector<std::pair<int, int>> out;
    // The match positions count into the folder's own name, so they would mark the wrong
    // characters in a display name that differs from it.
    if (title != displayString(suggestion.url.lastPathComponent()))
        return out;
    // Match positions count characters as the reader sees them (grapheme clusters).
    std::vector<std::pair<int, int>> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    int start = 0;
    while (finder.toNextBoundary() != -1) {
        clusters.emplace_back(start, int(finder.position()) - start);
        start = int(finder.position());
    }
    for (int index : suggestion.matches) {
        if (index >= 0 && index < int(clusters.size()))
            out.push_back(clusters[std::size_t(index)]);
    }
    return out;
}

// Holds one prepared cell per suggestion. The highlight is not stored here: isRowSelected keeps
// its default until PathSuggestionList::cell() fills it in on a copy.
class PathSuggestionList::Model final : public QAbstractListModel {
public:
    explicit Model(PathSuggestionList& list) : QAbstractListModel(&list), m_list(list) {}

    void reset(std::vector<SuggestionCell> cells)
    {
        // The begin and end calls must enclose the swap, so that views drop their indexes into the
        // old rows before reading the new ones.
        beginResetModel();
        m_cells = std::move(cells);
        endResetModel();
    }
    const std::vector<SuggestionCell>& cells() const noexcept { return m_cells; }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_cells.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_cells.size()))
            return {};
        const SuggestionCell& cell = m_cells[std::size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return cell.title;
        case Qt::AccessibleTextRole:
            return Format::tildePath(cell.suggestion.url);
        case Qt::ToolTipRole:
            return plainToolTip(Format::tildePath(cell.suggestion.url));
        default:
            return {};
        }
    }

private:
    PathSuggestionList& m_list;
    std::vector<SuggestionCell> m_cells;
};

// Draws a row by hand. It takes the highlight from the list's m_selectedRow and not from the state
// flags in the style option, so a change of selection needs a repaint after m_selectedRow is set.
class PathSuggestionList::Delegate final : public QStyledItemDelegate {
public:
    Delegate(PathSuggestionList& list) : QStyledItemDelegate(&list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), rowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const SuggestionCell cell = m_list.cell(index.row());
        const QRect r = option.rect;
        const QPalette& palette = option.palette;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (cell.isRowSelected) {
            QPainterPath path;
            path.addRoundedRect(QRectF(r).adjusted(4, 1, -4, -1), 6, 6);
            painter->fillPath(path, palette.color(QPalette::Highlight));
        }
        const QIcon icon = m_list.m_icons.icon(cell.suggestion.url.path(), true, false);
        icon.paint(painter, QRect(r.left() + 8, r.top() + (r.height() - 18) / 2, 18, 18));

        const QColor text = cell.isRowSelected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::WindowText);
        const QColor accent = cell.isRowSelected ? text : palette.color(QPalette::Highlight);
        const QFont nameFont = sheetFont(13);
        const QFont locationFont = sheetFont(11);
        // Left padding, the 18-pixel icon and a gap: the name starts 34 pixels in.
        const int nameLeft = r.left() + 8 + 18 + 8;
        const int right = r.right() - 12;

        // The folder holding it gives way before the name.
        const QFontMetricsF nameMetrics(nameFont);
        // The name takes the width it needs, up to the whole space. In a row from 0 that is 420
        // wide, right is 407 and nameLeft 34, so a name may use 373 pixels; one of 100 leaves the
        // location 259 pixels after the 14-pixel gap. A name that fills the row leaves no room and
        // the location is not drawn.
        const int nameWidth = std::min(int(std::ceil(nameMetrics.horizontalAdvance(cell.title))), std::max(0, right - nameLeft));
        const int locationLeft = nameLeft + nameWidth + 14;
        const QFontMetrics locationMetrics(locationFont);
        if (right > locationLeft) {
            painter->setFont(locationFont);
            painter->setPen(cell.isRowSelected ? text : secondaryLabelColor(palette));
            // Elided on the left, so the end of the path, nearest the suggested folder, stays
            // readable.
            const QString shown = locationMetrics.elidedText(cell.location, Qt::ElideLeft, right - locationLeft);
            painter->drawText(QRect(locationLeft, r.top(), right - locationLeft, r.height()),
                              Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        }

        const QString title = nameMetrics.horizontalAdvance(cell.title) <= nameWidth
            ? cell.title
            : nameMetrics.elidedText(cell.title, Qt::ElideRight, nameWidth);
        QTextLayout layout(title, nameFont);
        QList<QTextLayout::FormatRange> formats;
        // Bold ranges index the full title. Once it has been shortened they could fall on the
        // ellipsis or past the end, so a shortened name is drawn without them.
        if (title == cell.title) {
            for (const auto& [start, length] : cell.boldRanges()) {
                QTextLayout::FormatRange range;
                range.start = start;
                range.length = length;
                range.format.setFontWeight(QFont::DemiBold);
                range.format.setForeground(accent);
                formats.push_back(range);
            }
        }
        layout.setFormats(formats);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // The width was measured in the regular weight and semibold characters can be wider. The
        // 20 spare pixels keep the text from wrapping onto a second line, which is not created
        // here and so would be lost.
        line.setLineWidth(nameWidth + 20);
        layout.endLayout();
        painter->setPen(text);
        layout.draw(painter, QPointF(nameLeft, r.top() + (r.height() - line.height()) / 2));
        painter->restore();
    }

private:
    PathSuggestionList& m_list;
};

// The panel starts without a parent, because the window it belongs to is known only when show()
// receives a widget. The model and the delegate are children of this object instead, so they stay
// when a window takes the panel down with it.
PathSuggestionList::PathSuggestionList(CopyProviders copies, const ArchiveCache& archives, FolderNames& names,
                                       IconCache& icons, QObject* parent)
    : QObject(parent), m_panel(new SuggestionPanel), m_copies(std::move(copies)), m_archives(archives), m_names(names),
      m_icons(icons)
{
    m_model = new Model(*this);
    m_table = new QListView(m_panel);
    m_table->setModel(m_model);
    m_table->setItemDelegate(new Delegate(*this));
    // The pick-list set-up of the palette: the path field keeps the keyboard.
    ChoiceList::configure(*m_table, rowHeight);
    m_table->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_table->setAccessibleName(QCoreApplication::translate("PathBar", "Folder suggestions"));
    connect(m_table, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { rowClicked(index.row()); });
    // setModel() gives the view its selection model, so this connection has to come after it. It
    // stays valid because later lists reset the same model and do not replace it.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const auto chosen = m_table->selectionModel()->selectedRows();
        m_selectedRow = chosen.isEmpty() ? -1 : chosen.front().row();
        // Repaints all visible rows, since both the row that lost the highlight and the one that
        // gained it read m_selectedRow.
        m_table->viewport()->update();
    });

    m_footer = new QLabel(QCoreApplication::translate("PathBar", "↑↓ Choose   ↩ Go   ⇥ Complete   esc Close",
                                                      "Key hints under the path bar's folder suggestions; keep the symbols"),
                          m_panel);
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setFont(sheetFont(10.5));
    QPalette footerPalette = m_footer->palette();
    footerPalette.setColor(QPalette::WindowText, tertiaryLabelColor(footerPalette));
    m_footer->setPalette(footerPalette);

    auto* layout = new QVBoxLayout(m_panel);
    // The top margin of 5 and the footer's fixed height of 26 add up to chromeHeight, 31. Change
    // them together, or frame() will give the rows the wrong height.
    layout->setContentsMargins(2, 5, 2, 0);
    layout->setSpacing(0);
    layout->addWidget(m_table, 1);
    auto* footerRow = new QHBoxLayout;
    footerRow->setContentsMargins(14, 0, 16, 0);
    footerRow->addWidget(m_footer);
    footerRow->addStretch(1);
    auto* footerBox = new QWidget(m_panel);
    footerBox->setFixedHeight(26);
    footerBox->setLayout(footerRow);
    layout->addWidget(footerBox);
    m_panel->resize(480, 200);
}

// The panel is not a child of this object, so it is deleted here. The pointer is null if the
// window that adopted the panel has already destroyed it, and deleting null does nothing.
PathSuggestionList::~PathSuggestionList()
{
    delete m_panel.data();
}

// Three rows give 3 * 30 + 31 = 121 pixels of height; twenty are capped at nine, giving 301, and
// the rest scroll. With an area from 0 to 1920, a panel 420 wide under x = 1600 moves to 1500. If
// the area is narrower than the panel, the left edges are aligned. Only x is adjusted.
QRect PathSuggestionList::frame(const QRect& below, int rows, const std::optional<QRect>& available)
{
    const int height = std::min(rows, maxVisibleRows) * rowHeight + chromeHeight;
    const int width = std::max(below.width(), minimumWidth);
    int x = below.x();
    const int y = below.y() + below.height() + gap;
    if (available)
        x = std::max(available->x(), std::min(available->x() + available->width() - width, x));
    return {x, y, width, height};
}

bool PathSuggestionList::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

// Returns a copy with the highlight filled in, or an empty cell for a row out of range.
SuggestionCell PathSuggestionList::cell(int row) const
{
    if (row < 0 || row >= int(m_model->cells().size()))
        return {};
    SuggestionCell cell = m_model->cells()[std::size_t(row)];
    cell.isRowSelected = row == m_selectedRow;
    return cell;
}

// Replaces the whole list and drops any earlier choice. With nothing to show, or no visible widget
// to hang under, it closes instead, so forText() becomes empty too.
void PathSuggestionList::show(std::vector<PathSuggestion> items, const QString& text, bool highlightFirst, QWidget* below)
{
    if (!below || !below->isVisible() || items.empty() || !m_panel) {
        close();
        return;
    }
    m_items = std::move(items);
    m_forText = text;
    hasChosen = false;
    std::vector<SuggestionCell> cells;
    for (const PathSuggestion& item : m_items) {
        SuggestionCell cell;
        cell.configure(item, m_copies, m_archives, m_names);
        cells.push_back(std::move(cell));
    }
    // Resetting a model clears its selection without a selectionChanged signal, so the handler
    // would leave the old row number here.
    m_selectedRow = -1;
    m_model->reset(std::move(cells));
    // Highlighting the first row leaves hasChosen false: selected() can return a row that the user
    // has not moved to.
    if (highlightFirst)
        m_table->setCurrentIndex(m_model->index(0));
    else
        m_table->clearSelection();
    m_table->scrollToTop();

    // The panel is a window of its own, so its frame is worked out in screen coordinates.
    const QRect onScreen(below->mapToGlobal(QPoint(0, 0)), below->size());
    std::optional<QRect> available;
    if (QScreen* screen = below->screen() ? below->screen() : QGuiApplication::primaryScreen())
        available = screen->availableGeometry();
    QWidget* window = below->window();
    if (m_panel->parentWidget() != window) {
        const bool wasVisible = m_panel->isVisible();
        // The flags are passed again because setParent() with a parent alone would clear them and
        // embed the panel in the window. Changing the parent also hides the panel, so the
        // visibility test below shows it again.
        m_panel->setParent(window, m_panel->windowFlags());
        if (wasVisible)
            m_panel->hide();
    }
    m_panel->setGeometry(frame(onScreen, int(m_items.size()), available));
    if (!m_panel->isVisible()) {
        m_panel->show();
        m_panel->raise();
    }
}

// Works on the model and not on the view, so it can also run after the panel has been destroyed.
void PathSuggestionList::close()
{
    m_items.clear();
    m_forText.reset();
    hasChosen = false;
    m_selectedRow = -1;
    m_model->reset({});
    if (m_panel && m_panel->isVisible())
        m_panel->hide();
}

// The first move after show() ignores the highlight: with five rows, move(1) goes to row 0 and
// move(-1) to row 4. Later moves count from the highlighted row and stop at the ends without
// wrapping.
void PathSuggestionList::move(int delta)
{
    const int rows = int(m_items.size());
    if (rows == 0)
        return;
    int target;
    if (hasChosen)
        target = std::clamp(m_selectedRow + delta, 0, rows - 1);
    else
        target = delta < 1 ? rows - 1 : 0;
    hasChosen = true;
    // The selection handler updates m_selectedRow during this call. If the row is already selected
    // no signal comes, and none is needed.
    m_table->setCurrentIndex(m_model->index(target));
    m_table->scrollTo(m_model->index(target));
    // Qt 6.4 has no spoken announcement; the current row's accessible text is what readers say.
    m_table->setAccessibleDescription(Format::tildePath(m_items[std::size_t(target)].url));
}

std::optional<PathSuggestion> PathSuggestionList::selected() const
{
    if (m_selectedRow < 0 || m_selectedRow >= int(m_items.size()))
        return std::nullopt;
    return m_items[std::size_t(m_selectedRow)];
}

// The handler gets a reference into m_items, which lasts until show() or close() changes the list.
void PathSuggestionList::rowClicked(int row)
{
    if (row >= 0 && row < int(m_items.size()) && onPick)
        onPick(m_items[std::size_t(row)]);
}

} // namespace vf
