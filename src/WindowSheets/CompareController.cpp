/*
 * Compares two folders in a coroutine, lists the differences in a table where a sync action can be
 * picked for a row, and carries the actions out. runComparison starts compare, whose result fills
 * m_differences; resetActions then derives m_actions, keyed by difference id, and applyFilter
 * derives m_shown, the indexes of the visible rows. The model and the menus read these three, and
 * picked actions go in through set. sync builds a plan and asks for confirmation, then apply
 * trashes first and copies afterwards. m_control identifies the current run, so the result of an
 * older run is dropped.
 */
#include "WindowSheets/CompareController.h"

#include "FileOps/FileOps+Trash.h"
#include "Icons/Symbols.h"
#include "Platform/Error.h"
#include "Platform/Plural.h"
#include "Platform/Spawn.h"
#include "Platform/UndoManager.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Support/Format.h"
#include "Support/FileTime.h"
#include "WindowSheets/SheetColumn.h"
#include "WindowSheets/SheetFont.h"
#include "WindowSheets/SheetPresenter.h"
#include "Theme/SystemColors.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace vf {

using FolderCompare::Action;
using FolderCompare::Direction;
using FolderCompare::Kind;

namespace {

// For the free functions and the model here, where a plain tr() would not look in the controller's
// translation context.
QString translated(const char* text)
{
    return QCoreApplication::translate("CompareController", text);
}

// A count in the locale's grouping ("300,000").
QString grouped(std::int64_t n)
{
    return QLocale().toString(qlonglong(n));
}

// The last path component only, so folders in different places can show the same name; the tooltip
// set in makeSides gives the paths.
QString name(const URL& folder)
{
    return displayString(folder.lastPathComponent());
}

// Decides which rows set may change and which actions the context menu lists.
bool offers(Kind kind, Action action)
{
    const auto offered = FolderCompare::actions(kind);
    return std::find(offered.begin(), offered.end(), action) != offered.end();
}

// Menu items carry their action as a number. The callers do nothing when the number gives no
// action.
std::optional<Action> actionOf(int tag)
{
    return FolderCompare::action(tag);
}

// The status symbol of a kind, tinted; null when no image exists for it.
QPixmap statusPixmap(Kind kind, const QColor& tint)
{
    const std::optional<QImage> image = Symbols::image(FolderCompare::symbol(kind), QSize(16, 16));
    if (!image)
        return {};
    // SourceIn keeps the alpha of the image and takes the colour from the fill, so the format must
    // have an alpha channel.
    QImage tinted = image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), tint);
    // The painter has to let go of the image before it is turned into a pixmap.
    painter.end();
    return QPixmap::fromImage(tinted);
}

// The kinds whose symbol is orange: neither side is simply newer or alone, so the user has to
// look.
bool warns(Kind kind)
{
    return kind == Kind::changed || kind == Kind::kindsDiffer || kind == Kind::unknown;
}

} // namespace

// The rows of the table: the shown differences, five columns each. Reads the controller's state.
class CompareModel final : public QAbstractTableModel {
public:
    // The controller is the Qt parent and so owns the model.
    explicit CompareModel(CompareController& controller)
        : QAbstractTableModel(&controller), m_controller(controller)
    {
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // A valid parent is a cell, and cells of a flat table have no children.
        return parent.isValid() ? 0 : int(m_controller.m_shown.size());
    }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : CompareController::columnCount;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        switch (section) {
        case CompareController::pathColumn:
            return translated("Item");
        case CompareController::leftColumn:
            return translated("Left: ") + name(m_controller.m_left);
        case CompareController::actionColumn:
            // The third argument sets this heading apart from the "Sync" of the button, so the two
            // can be translated differently.
            return QCoreApplication::translate("CompareController", "Sync", "compare.column.sync");
        case CompareController::rightColumn:
            return translated("Right: ") + name(m_controller.m_right);
        default:
            return QString();
        }
    }
    QVariant data(const QModelIndex& index, int role) const override;
    // For a new set of rows. A reset also clears the view's selection, which is why a mere change
    // of actions goes through actionsChanged instead.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    // Both rows are included and must exist, so callers check for an empty table or an empty
    // change first.
    void actionsChanged(int first, int last)
    {
        Q_EMIT dataChanged(index(first, CompareController::actionColumn), index(last, CompareController::actionColumn));
    }

private:
    QVariant side(const CompareController::Difference& difference, bool left, int role) const;
    CompareController& m_controller;
    // Tinted symbols by kind and by whether they are orange. data() is const and fills this as
    // cells are painted, hence mutable.
    mutable std::map<std::pair<Kind, bool>, QPixmap> m_symbols;
};

// Serves both side columns. An item missing on this side shows a dash.
QVariant CompareModel::side(const CompareController::Difference& difference, bool left, int role) const
{
    const std::optional<FolderCompare::Item>& item = left ? difference.left : difference.right;
    switch (role) {
    case Qt::DisplayRole:
        return item ? CompareController::describe(*item) : QStringLiteral("—");
    case Qt::FontRole:
        return sheetFont(11);
    case Qt::ForegroundRole: {
        const QPalette palette = QApplication::palette();
        // The newer side gets the full text colour and the other the secondary one, so the eye
        // goes to the newer file. For the remaining kinds both sides are secondary.
        const bool newer = left ? difference.kind == Kind::leftNewer : difference.kind == Kind::rightNewer;
        return newer ? palette.color(QPalette::Text) : SystemColors::secondaryLabel(palette);
    }
    default:
        return {};
    }
}

QVariant CompareModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_controller.m_shown.size()))
        return {};
    const CompareController::Difference& difference = m_controller.shownDifference(index.row());
    const QString kindTitle = FolderCompare::title(difference.kind);
    const QString id = displayString(difference.id);
    switch (index.column()) {
    case CompareController::statusColumn:
        if (role == Qt::DecorationRole) {
            const bool orange = warns(difference.kind);
            // A new key starts with a null pixmap, which the test below fills.
            auto& pixmap = m_symbols[{difference.kind, orange}];
            if (pixmap.isNull()) {
                pixmap = statusPixmap(difference.kind, orange ? SystemColors::orange()
                                                              : SystemColors::secondaryLabel(QApplication::palette()));
            }
            return pixmap;
        }
        // A note on the difference takes the place of the general title of its kind.
        if (role == Qt::ToolTipRole)
            return difference.note ? *difference.note : kindTitle;
        if (role == Qt::AccessibleTextRole)
            return kindTitle;
        return {};
    case CompareController::pathColumn: {
        if (role == Qt::DisplayRole)
            return id;
        if (role == Qt::ToolTipRole)
            return id + QStringLiteral(" — ") + (difference.note ? *difference.note : kindTitle);
        if (role == Qt::FontRole) {
            // The left item decides the weight of the font; the right one counts only when there
            // is none on the left. Folders are set in medium.
            const auto& item = difference.left ? difference.left : difference.right;
            return sheetFont(13, item && item->isDirectory ? QFont::Medium : QFont::Normal);
        }
        return {};
    }
    case CompareController::leftColumn:
        return side(difference, true, role);
    case CompareController::rightColumn:
        return side(difference, false, role);
    case CompareController::actionColumn:
        if (role == Qt::DisplayRole)
            return FolderCompare::title(m_controller.action(difference));
        if (role == Qt::AccessibleTextRole)
            return translated("Sync ") + id;
        if (role == Qt::FontRole)
            return sheetFont(11);
        // Tells the delegate whether to draw the pop-up enabled. Differences of unknown kind offer
        // no choice, and openActionMenu refuses them too.
        if (role == Qt::UserRole)
            return difference.kind != Kind::unknown;
        return {};
    default:
        return {};
    }
}

namespace {

// Paints the action column as a borderless pop-up button and opens its menu on a press; there
// are no editors, so a table of any length stays cheap.
class ActionDelegate final : public QStyledItemDelegate {
public:
    ActionDelegate(CompareController& controller, QObject* parent)
        : QStyledItemDelegate(parent), m_controller(controller)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() != CompareController::actionColumn) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The cell is drawn first with its text removed, which gives the selection and alternating
        // row background; the pop-up with the text then goes on top.
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QString text = cell.text;
        cell.text.clear();
        const QWidget* widget = option.widget;
        // A style option may come without a widget; the application's style is used then.
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        QStyleOptionComboBox box;
        box.rect = option.rect.adjusted(2, 2, -2, -2);
        box.currentText = text;
        box.frame = false;
        box.palette = option.palette;
        box.fontMetrics = QFontMetrics(cell.font);
        box.state = QStyle::State_Active;
        // The state starts without the enabled flag, so a row that can't be synced is drawn greyed
        // out.
        if (index.data(Qt::UserRole).toBool())
            box.state |= QStyle::State_Enabled;
        // The view uses one painter for many cells, so the font set here must not leak into the
        // next.
        painter->save();
        painter->setFont(cell.font);
        style->drawComplexControl(QStyle::CC_ComboBox, &box, painter, widget);
        style->drawControl(QStyle::CE_ComboBoxLabel, &box, painter, widget);
        painter->restore();
    }

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Paths lose their middle; the sides' sizes and dates their end.
        option->textElideMode = index.column() == CompareController::pathColumn ? Qt::ElideMiddle : Qt::ElideRight;
    }

    // CompareTable calls this ahead of its own press handling, and true means the press is used
    // up. That holds even when openActionMenu opens nothing, so a press on an unknown row doesn't
    // select it either.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        if (index.column() == CompareController::actionColumn && event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // Taken before the view sees it: the press must not change the selection the
            // choice applies to.
            m_controller.openActionMenu(index.row(), option.rect);
            return true;
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    CompareController& m_controller;
};

// A one-line label that cuts its text where it is told when it is too narrow.
class ElidingLabel final : public QLabel {
public:
    explicit ElidingLabel(Qt::TextElideMode mode, const QString& text = {}) : QLabel(text), m_mode(mode) {}

protected:
    // The text is cut to the current width on each paint, so it follows a resize while text()
    // keeps the whole string.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), m_mode, area.width()));
    }

private:
    Qt::TextElideMode m_mode;
};

// Hands a press on the action column to the delegate before the view selects anything.
class CompareTable final : public QTableView {
public:
    using QTableView::QTableView;

protected:
    // The option is built by hand because the view has not handled the event yet; the delegate
    // needs its rect to place the menu. When the delegate returns false, as for other buttons, the
    // view handles the press as usual.
    void mousePressEvent(QMouseEvent* event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && index.column() == CompareController::actionColumn) {
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = visualRect(index);
            if (itemDelegateForIndex(index)->editorEvent(event, model(), option, index)) {
                event->accept();
                return;
            }
        }
        QTableView::mousePressEvent(event);
    }
};

} // namespace

CompareController::CompareController(URL left, URL right, UndoManager* undo, TransferQueue& transfers,
                                     Prefs& preferences, Read read, LatestUpdate<int>::Schedule scheduleProgress,
                                     QObject* parent)
    : QObject(parent),
      m_transfers(&transfers),
      m_preferences(preferences),
      m_left(std::move(left)),
      m_right(std::move(right)),
      m_undo(undo),
      m_read(std::move(read)),
      m_scheduleProgress(std::move(scheduleProgress))
{
    // Without a reader from the caller, the comparison of real folders is used.
    if (!m_read) {
        m_read = [](URL l, URL r, bool contents, bool includeHidden, std::shared_ptr<FolderCompare::Control> control,
                    Progress progress) {
            return FolderCompare::compare(std::move(l), std::move(r), contents, includeHidden, std::move(control),
                                          std::move(progress));
        };
    }
    if (!m_scheduleProgress)
        m_scheduleProgress = &LatestUpdate<int>::onMain;
    // The controls have no parent yet. loadView places them in the view, which then owns them;
    // until then the destructor has to delete them.
    m_contents = new QCheckBox(tr("Compare contents"));
    m_filter = new QComboBox;
    m_direction = new QComboBox;
    m_mirror = new QCheckBox(tr("Move extras to the Trash"));
    m_table = new CompareTable;
    m_summary = new ElidingLabel(Qt::ElideRight);
    m_spinner = new QProgressBar;
    m_syncButton = new QPushButton(tr("Sync"));
    m_closeButton = new QPushButton(tr("Close"));
    m_model = new CompareModel(*this);
}

// The comparison is stopped first, so a coroutine still running finds its control cancelled. A
// view that has a parent is left to that parent.
CompareController::~CompareController()
{
    stopComparison();
    // A view no sheet took is the controller's own, and so are controls not yet placed in one.
    if (m_view && !m_view->parent())
        delete m_view.data();
    else if (!m_loaded) {
        for (QWidget* widget : std::initializer_list<QWidget*> {m_contents, m_filter, m_direction, m_mirror, m_table,
                                                                m_summary, m_spinner, m_syncButton, m_closeButton})
            delete widget;
    }
}

// Builds the view on the first call, which also starts the first comparison. Later calls return
// the same widget.
QWidget* CompareController::view()
{
    if (!m_loaded)
        loadView();
    return m_view;
}

QDialog* CompareController::present(QWidget* window)
{
    auto* dialog = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Closing the sheet deletes it, and with it the view and the controller, which becomes its
    // child below.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Compare Folders"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view());
    // From here on the dialog owns the controller, so the caller must not delete it or use it once
    // the sheet has closed.
    setParent(dialog);
    m_sheet = dialog;
    // Escape or the window manager's close: the sheet goes and the comparison stops.
    connect(dialog, &QDialog::finished, this, [this] { close(); });
    SheetPresenter::presentDialog(dialog, window);
    return dialog;
}

void CompareController::loadView()
{
    auto* title = new QLabel(tr("Compare Folders"));
    title->setFont(sheetFont(15, QFont::DemiBold));
    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(4);
    headerLayout->addWidget(title, 0, Qt::AlignLeft);
    headerLayout->addWidget(makeSides());
    QWidget* options = makeOptions();
    QWidget* list = makeList();
    QWidget* footer = makeFooter();

    auto* stack = new QVBoxLayout;
    stack->setSpacing(10);
    stack->addWidget(header);
    stack->addWidget(options);
    stack->addWidget(list);
    stack->addWidget(footer);
    QWidget* view = SheetColumn::container(stack, {header, options, list, footer}, false).view;
    view->setMinimumWidth(800);
    list->setMinimumHeight(320);
    m_view = view;
    // Tells the destructor that the controls now belong to the view.
    m_loaded = true;
    // Comes last because it writes to the summary, the spinner and the model, which must be in
    // place by then.
    runComparison();
}

QWidget* CompareController::makeSides()
{
    // Both names go into one arg() call. With two calls, a folder name that contains "%2" would be
    // filled in as if it were a placeholder.
    m_sides = new ElidingLabel(Qt::ElideMiddle, tr("“%1” (left)   ⇄   “%2” (right)").arg(name(m_left), name(m_right)));
    m_sides->setTextFormat(Qt::PlainText);
    m_sides->setFont(sheetFont(12));
    QPalette palette = m_sides->palette();
    palette.setColor(QPalette::WindowText, SystemColors::secondaryLabel(palette));
    m_sides->setPalette(palette);
    // Long names are cut, never widen the sheet.
    m_sides->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_sides->setToolTip(tr("Left: ") + Format::tildePath(m_left) + QLatin1Char('\n') + tr("Right: ") +
                        Format::tildePath(m_right));
    return m_sides;
}

QWidget* CompareController::makeOptions()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The order must match the Filter enum, since applyFilter casts the index: index 3 is
    // newerOnOneSide.
    m_filter->addItems({tr("All Differences"), tr("Only on the Left"), tr("Only on the Right"),
                        tr("Newer on One Side"), tr("Different, Same Date")});
    m_filter->setAccessibleName(tr("Show"));
    // The index chosen here is turned back into a direction by selectedDirection, so the order of
    // the items matters.
    for (Direction direction : FolderCompare::allDirections)
        m_direction->addItem(FolderCompare::title(direction));
    m_direction->setAccessibleName(tr("Sync direction"));
    m_contents->setToolTip(tr("Read files of the same size to find ones whose contents differ (slower)"));
    m_mirror->setToolTip(
        tr("One-way syncs only: items only on the side being synced to go to the Trash, so both sides match"));
    // directionChanged enables this once a one-way direction is chosen.
    m_mirror->setEnabled(false);
    layout->addWidget(new QLabel(tr("Show:")));
    layout->addWidget(m_filter);
    layout->addWidget(m_contents);
    layout->addStretch(1);
    layout->addWidget(new QLabel(tr("Sync:")));
    layout->addWidget(m_direction);
    layout->addWidget(m_mirror);
    // Only comparing contents and its opposite need the folders read again. The other controls
    // work on the result at hand.
    connect(m_contents, &QCheckBox::toggled, this, &CompareController::rescan);
    // activated is sent for a choice by the user, not when code sets the index.
    connect(m_filter, &QComboBox::activated, this, &CompareController::filterChanged);
    connect(m_direction, &QComboBox::activated, this, &CompareController::directionChanged);
    connect(m_mirror, &QCheckBox::toggled, this, &CompareController::directionChanged);
    return row;
}

QWidget* CompareController::makeList()
{
    m_table->setModel(m_model);
    // One delegate serves the whole table and draws the other columns in the standard way.
    m_table->setItemDelegate(new ActionDelegate(*this, m_table));
    m_table->verticalHeader()->hide();
    // Fixed row heights spare the view from measuring rows, which matters for a long list.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(26);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be selected, and an action picked on one of them goes to the whole
    // selection; see targetRows.
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setAccessibleName(tr("Differences"));
    QHeaderView* columns = m_table->horizontalHeader();
    columns->setMinimumSectionSize(26);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setSectionResizeMode(statusColumn, QHeaderView::Fixed);
    // Indexed by column number, so the widths must follow the order of the column constants.
    const int widths[columnCount] = {26, 280, 150, 140, 150};
    for (int column = 0; column < columnCount; ++column)
        m_table->setColumnWidth(column, widths[column]);
    m_contextMenu = new QMenu(m_table);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Below the last row indexAt gives an invalid index whose row is -1, which makes the menu
        // act on the selection.
        menuNeedsUpdate(m_table->indexAt(at).row());
        // With nothing selected and no row under the pointer the menu has no items and is not
        // opened.
        if (!m_contextMenu->isEmpty())
            m_contextMenu->popup(m_table->viewport()->mapToGlobal(at));
    });
    return m_table;
}

QWidget* CompareController::makeFooter()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_summary->setFont(sheetFont(12));
    m_summary->setTextFormat(Qt::PlainText);
    QPalette palette = m_summary->palette();
    palette.setColor(QPalette::WindowText, SystemColors::secondaryLabel(palette));
    m_summary->setPalette(palette);
    // The summary can grow long; ignoring its width lets it be cut at the end instead of widening
    // the sheet.
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // An equal minimum and maximum makes the bar a busy indicator, as the number of items isn't
    // known beforehand.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(16, 16);
    m_spinner->hide();
    // Keeps Return on the Sync button, even when the focus is on Close.
    m_closeButton->setAutoDefault(false);
    m_syncButton->setDefault(true);
    // Stays off until updateSummary has a complete result with at least one action to carry out.
    m_syncButton->setEnabled(false);
    connect(m_closeButton, &QPushButton::clicked, this, &CompareController::close);
    connect(m_syncButton, &QPushButton::clicked, this, &CompareController::sync);
    layout->addWidget(m_spinner);
    layout->addWidget(m_summary, 1);
    layout->addWidget(m_closeButton);
    layout->addWidget(m_syncButton);
    return row;
}

void CompareController::rescan()
{
    runComparison();
}

void CompareController::runComparison()
{
    // Must come before m_control is replaced, as it cancels the control found there.
    stopComparison();
    auto control = std::make_shared<FolderCompare::Control>();
    m_control = control;
    // The rows go at once, so no difference from the earlier run can be picked or synced while the
    // new one is running.
    m_differences.clear();
    m_shown.clear();
    m_model->reset();
    m_syncButton->setEnabled(false);
    m_spinner->show();
    m_summary->setText(tr("Comparing…"));
    // Both settings are read here once, so a later change has no effect on the run already
    // started.
    const bool contents = m_contents->isChecked();
    const bool includeHidden = m_preferences.showHidden();
    QPointer<CompareController> self(this);
    m_progress = LatestUpdate<int>::create(
        [self, control](int count) {
            // A count may arrive after the controller is gone, after a new run has begun or after
            // a cancel; in each case the text must stay as it is.
            if (self && self->m_control == control && !control->isCancelled())
                self->m_summary->setText(
                    plural(count, tr("Comparing… %1 item"), tr("Comparing… %1 items")).arg(count));
        },
        m_scheduleProgress);
    m_comparing = true;
    spawn(compare(self, control, m_read, m_left, m_right, contents, includeHidden, m_progress), "compare folders");
}

// Takes its inputs by value so that they live in the coroutine, and reaches the controller only
// through self, which may have become null when the await returns.
QCoro::Task<void> CompareController::compare(QPointer<CompareController> self,
                                             std::shared_ptr<FolderCompare::Control> control, Read read, URL left,
                                             URL right, bool contents, bool includeHidden,
                                             std::shared_ptr<LatestUpdate<int>> progress)
{
    // Named, not temporaries of the awaited expression: g++ 12 mishandles those in coroutines.
    const Progress report = [progress](int count) { progress->send(count); };
    QCoro::Task<FolderCompare::Result> running = read(std::move(left), std::move(right), contents, includeHidden,
                                                      control, report);
    FolderCompare::Result result = co_await std::move(running);
    // No late progress text may cover the result.
    progress->cancel();
    // A new run has a control of its own, so a differing pointer means this result is out of date.
    // The spinner is left alone then, as it belongs to the newer run.
    if (!self || self->m_control != control || control->isCancelled() || result.cancelled)
        co_return;
    self->m_progress.reset();
    self->m_comparing = false;
    self->m_spinner->hide();
    self->m_differences = std::move(result.differences);
    // The rows live in `differences`; the result keeps the rest.
    result.differences.clear();
    self->m_lastResult = std::move(result);
    // The actions must be ready before applyFilter, because that updates the summary, which counts
    // them.
    self->resetActions();
    self->applyFilter();
    Q_EMIT self->comparisonFinished();
}

// Can be called at any time and more than once. It asks the running comparison to stop but doesn't
// wait; compare sees the cancelled control when it resumes and drops its result.
void CompareController::stopComparison()
{
    if (m_control)
        m_control->cancel();
    m_comparing = false;
    if (m_progress) {
        m_progress->cancel();
        m_progress.reset();
    }
}

// Falls back to both ways when the index stands for no direction. That is the careful choice, as
// resetActions never mirrors then.
Direction CompareController::selectedDirection() const
{
    return FolderCompare::direction(m_direction->currentIndex()).value_or(Direction::bothWays);
}

// Gives each difference its default action again, which discards choices made by hand. That
// happens after a new comparison and after a change of direction or mirroring.
void CompareController::resetActions()
{
    const Direction direction = selectedDirection();
    // The mirror box keeps its tick while it is disabled, so the direction has to be tested as
    // well.
    const bool mirror = direction != Direction::bothWays && m_mirror->isChecked();
    m_actions.clear();
    for (const Difference& difference : m_differences)
        m_actions[difference.id] = FolderCompare::defaultAction(difference.kind, direction, mirror);
}

void CompareController::applyFilter()
{
    const int index = m_filter->currentIndex();
    // An index outside the enum, such as -1 for no choice, shows everything.
    const Filter filter = index >= 0 && index <= int(Filter::differentSameDate) ? Filter(index) : Filter::all;
    const auto passes = [filter](Kind kind) {
        switch (filter) {
        case Filter::all:
            return true;
        case Filter::onlyLeft:
            return kind == Kind::onlyLeft;
        case Filter::onlyRight:
            return kind == Kind::onlyRight;
        case Filter::newerOnOneSide:
            return kind == Kind::leftNewer || kind == Kind::rightNewer;
        // A file facing a folder counts as different here. Items of unknown kind appear only under
        // all differences.
        case Filter::differentSameDate:
            return kind == Kind::changed || kind == Kind::kindsDiffer;
        }
        return true;
    };
    // Holds indexes into m_differences, so it has to be rebuilt whenever that changes. If the
    // first and third of three differences pass, it is {0, 2} and row 1 is the third difference.
    m_shown.clear();
    for (std::size_t i = 0; i < m_differences.size(); ++i) {
        if (passes(m_differences[i].kind))
            m_shown.push_back(i);
    }
    // Only the visible rows change. The actions of hidden rows stay and are still carried out by
    // sync.
    m_model->reset();
    updateSummary();
}

void CompareController::filterChanged()
{
    applyFilter();
}

void CompareController::directionChanged()
{
    m_mirror->setEnabled(selectedDirection() != Direction::bothWays);
    resetActions();
    // Without rows the last index would be -1, which names no cell.
    if (!m_shown.empty())
        m_model->actionsChanged(0, int(m_shown.size()) - 1);
    updateSummary();
}

// A difference without an entry is skipped, so nothing happens to an item that has no action.
Action CompareController::action(const Difference& difference) const
{
    const auto found = m_actions.find(difference.id);
    return found == m_actions.end() ? Action::skip : found->second;
}

void CompareController::updateSummary()
{
    // Before the first result there is nothing to count, so the text stays as it is.
    if (!m_lastResult)
        return;
    const FolderCompare::Result& result = *m_lastResult;
    const auto syncDisabled = [this] {
        m_syncButton->setText(tr("Sync"));
        m_syncButton->setEnabled(false);
    };
    // Tested before the empty list, since a failed comparison may have no differences either and
    // must not be reported as a match.
    if (result.failure) {
        m_summary->setText(*result.failure);
        syncDisabled();
    } else if (m_differences.empty()) {
        // After a truncated comparison only the part that was read can be said to match.
        m_summary->setText(result.truncated
                               ? tr("No differences in the first %1 items of each side").arg(FolderCompare::itemLimit)
                               : plural(result.identical, tr("The folders match (%1 item compared)"),
                                        tr("The folders match (%1 items compared)"))
                                     .arg(result.identical));
        syncDisabled();
    } else {
        // Counts run over the whole of m_differences, not just the visible rows, because sync acts
        // on the hidden ones too.
        std::int64_t toRight = 0, toLeft = 0, toTrash = 0, unknown = 0;
        for (const Difference& difference : m_differences) {
            // Counted apart from the actions, so the user learns why these items are not in the
            // sync total.
            if (difference.kind == Kind::unknown)
                ++unknown;
            const auto found = m_actions.find(difference.id);
            if (found == m_actions.end())
                continue;
            switch (found->second) {
            case Action::copyRight:
                ++toRight;
                break;
            case Action::copyLeft:
                ++toLeft;
                break;
            case Action::trashLeft:
            case Action::trashRight:
                ++toTrash;
                break;
            case Action::skip:
                break;
            }
        }
        const auto count = std::int64_t(m_differences.size());
        QStringList parts {plural(count, tr("%1 difference"), tr("%1 differences")).arg(count)};
        if (toRight > 0)
            parts << tr("%1 to copy →").arg(grouped(toRight));
        if (toLeft > 0)
            parts << tr("%1 to copy ←").arg(grouped(toLeft));
        if (toTrash > 0)
            parts << tr("%1 to the Trash").arg(grouped(toTrash));
        if (unknown > 0)
            parts << tr("%1 can’t be compared").arg(grouped(unknown));
        if (result.truncated)
            parts << tr("too many items to sync: only the first %1 of each side were compared")
                         .arg(grouped(FolderCompare::itemLimit));
        m_summary->setText(parts.join(QStringLiteral(" · ")));
        // Skipped differences are left out: 3 to the right, 1 to the left and 2 to the Trash give
        // "Sync 6 Items".
        const std::int64_t total = toRight + toLeft + toTrash;
        if (total >= 1) {
            // With an incomplete result the button still shows the number but can't be pressed.
            m_syncButton->setEnabled(result.isComplete());
            m_syncButton->setText(plural(total, tr("Sync %1 Item"), tr("Sync %1 Items")).arg(total));
        } else {
            syncDisabled();
        }
    }
    Q_EMIT summaryChanged();
}

// Picks the rows an action is for. With rows 2, 5 and 7 selected, a click on 5 means the three of
// them and a click on 3 means row 3 alone; a negative row means the selection.
std::vector<int> CompareController::targetRows(int row) const
{
    std::vector<int> selected;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        selected.push_back(index.row());
    // binary_search needs sorted rows, and selectedRows() promises no order.
    std::sort(selected.begin(), selected.end());
    if (row < 0 || std::binary_search(selected.begin(), selected.end(), row))
        return selected;
    return {row};
}

// For a choice in a row's own pop-up. A negative row is refused here, as targetRows would take it
// to mean the selection.
void CompareController::actionChanged(int row, int tag)
{
    const std::optional<Action> chosen = actionOf(tag);
    if (row < 0 || !chosen)
        return;
    set(*chosen, targetRows(row));
}

// Uses the row noted when the context menu was filled. Here -1 is welcome and stands for the
// selection.
void CompareController::menuAction(int tag)
{
    if (const std::optional<Action> chosen = actionOf(tag))
        set(*chosen, targetRows(m_clickedRow));
}

// A selection may mix kinds, so a row that doesn't offer the action keeps the one it has. Rows
// outside the table are passed over.
void CompareController::set(Action action, const std::vector<int>& rows)
{
    int first = -1, last = -1;
    for (int row : rows) {
        if (row < 0 || row >= int(m_shown.size()))
            continue;
        const Difference& difference = shownDifference(row);
        if (!offers(difference.kind, action))
            continue;
        // Stored by id and not by row, so the choice outlives a change of the filter.
        m_actions[difference.id] = action;
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    // One refresh spans the first to the last changed row: changes in rows 4 and 9 repaint 4 to 9,
    // including those between that stayed the same.
    if (first >= 0)
        m_model->actionsChanged(first, last);
    updateSummary();
}

void CompareController::menuNeedsUpdate(int clickedRow)
{
    m_clickedRow = clickedRow;
    m_contextMenu->clear();
    // Each kind is kept once, so a selection of thousands of rows leaves only a few kinds to test
    // below.
    std::set<Kind> kinds;
    for (int row : targetRows(clickedRow)) {
        if (row >= 0 && row < int(m_shown.size()))
            kinds.insert(shownDifference(row).kind);
    }
    // An action is listed when at least one selected kind offers it; set later leaves out the rows
    // that don't. With no kinds the menu stays empty.
    for (Action action : FolderCompare::allActions) {
        if (std::none_of(kinds.begin(), kinds.end(), [action](Kind kind) { return offers(kind, action); }))
            continue;
        QAction* item = m_contextMenu->addAction(FolderCompare::title(action));
        item->setData(int(action));
        connect(item, &QAction::triggered, this, [this, tag = int(action)] { menuAction(tag); });
    }
}

// Returns null, and opens nothing, for a row that doesn't exist or whose difference can't be
// synced.
QMenu* CompareController::openActionMenu(int row, const QRect& cell)
{
    if (row < 0 || row >= int(m_shown.size()))
        return nullptr;
    const Difference& difference = shownDifference(row);
    if (difference.kind == Kind::unknown)
        return nullptr;
    // Only one of these menus is open at a time.
    if (m_actionMenu)
        m_actionMenu->close();
    auto* menu = new QMenu(m_table->viewport());
    // Each press makes a new menu, which deletes itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const Action current = action(difference);
    for (Action offered : FolderCompare::actions(difference.kind)) {
        QAction* item = menu->addAction(FolderCompare::title(offered));
        item->setData(int(offered));
        item->setCheckable(true);
        item->setChecked(offered == current);
    }
    // The row's difference, not its index, is what the choice is for; the rows may have been
    // filtered again while the menu was open.
    connect(menu, &QMenu::triggered, this, [this, id = difference.id](QAction* item) {
        // Looks up the row where the difference is now. If the filter has hidden it since, the
        // choice is dropped. Going through actionChanged applies it to the whole selection when
        // the row is part of it.
        for (int row = 0; row < int(m_shown.size()); ++row) {
            if (shownDifference(row).id == id) {
                actionChanged(row, item->data().toInt());
                return;
            }
        }
    });
    m_actionMenu = menu;
    // popup returns at once, so the choice arrives later through the signal above.
    menu->popup(m_table->viewport()->mapToGlobal(cell.bottomLeft()));
    return menu;
}

QString CompareController::describe(const FolderCompare::Item& item)
{
    const QDateTime modified = dateTime(item.modified).toLocalTime();
    const QLocale locale;
    const QString date = locale.toString(modified.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(modified.time(), QLocale::ShortFormat);
    // Tested before folders, so a link that is also marked as a folder still reads as a link.
    // Sizes are given for neither.
    if (item.isLink)
        return tr("Link · ") + date;
    if (item.isDirectory)
        return tr("Folder · ") + date;
    return Format::bytes(item.size) + QStringLiteral(" · ") + date;
}

// Reached from the Close button, from the dialog's finished signal and from confirmed. Without a
// sheet it just stops the comparison.
void CompareController::close()
{
    stopComparison();
    if (m_sheet)
        m_sheet->close();
}

Alert CompareController::confirmation(const FolderCompare::SyncPlan& plan) const
{
    const auto r = std::int64_t(plan.toRight.size());
    const auto l = std::int64_t(plan.toLeft.size());
    const auto tl = std::int64_t(plan.trashLeft.size());
    // The underscore keeps the name clear of the tr() function used below.
    const auto tr_ = std::int64_t(plan.trashRight.size());
    const std::int64_t total = r + l + tl + tr_;
    QStringList lines;
    // A line is added only for a count above zero. The number goes in first and the name last, so
    // a percent sign in a folder name is not taken for a placeholder.
    if (r > 0)
        lines << plural(r, tr("%1 item copied to “%2” on the right"), tr("%1 items copied to “%2” on the right"))
                     .arg(r)
                     .arg(name(m_right));
    if (l > 0)
        lines << plural(l, tr("%1 item copied to “%2” on the left"), tr("%1 items copied to “%2” on the left"))
                     .arg(l)
                     .arg(name(m_left));
    if (tr_ > 0)
        lines << plural(tr_, tr("%1 item in “%2” on the right moved to the Trash"),
                        tr("%1 items in “%2” on the right moved to the Trash"))
                     .arg(tr_)
                     .arg(name(m_right));
    if (tl > 0)
        lines << plural(tl, tr("%1 item in “%2” on the left moved to the Trash"),
                        tr("%1 items in “%2” on the left moved to the Trash"))
                     .arg(tl)
                     .arg(name(m_left));
    // These are among the copies counted above, so they are not added to the total.
    if (plan.replacesOtherKind > 0)
        lines << plural(plan.replacesOtherKind, tr("%1 item replaces a file with a folder or a folder with a file"),
                        tr("%1 items replace a file with a folder or a folder with a file"))
                     .arg(plan.replacesOtherKind);
    // The plan covers hidden rows as well, and the user should know that before agreeing.
    if (m_shown.size() < m_differences.size())
        lines << tr("(This includes rows the Show menu hides.)");
    Alert alert;
    alert.message = plural(total, tr("Sync %1 item?"), tr("Sync %1 items?")).arg(total);
    alert.informativeText = lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
                            tr("Whatever a copy replaces goes to the Trash first. Copies are checked after they’re "
                               "written. Edit ▸ Undo undoes the copies and the Trash step separately.");
    // The order matters: sync takes button 0 as consent, and cancelButton below is the index of
    // Cancel.
    alert.buttons = {tr("Sync"), tr("Cancel")};
    alert.cancelButton = 1;
    return alert;
}

void CompareController::sync()
{
    // Tested here as well as on the button, so an incomplete comparison can't be synced by another
    // route.
    if (!m_lastResult || !m_lastResult->isComplete())
        return;
    FolderCompare::SyncPlan plan = FolderCompare::syncPlan(m_differences, m_actions, m_left, m_right);
    // The confirmation is shown over the view, so there must be a view in a window.
    if (plan.isEmpty() || !m_view || !m_view->window())
        return;
    QPointer<CompareController> self(this);
    // The handler keeps its own copy of the plan, so what is carried out is what the user was
    // shown, even if actions change in between.
    SheetPresenter::showSheet(confirmation(plan), m_view, [self, plan](int button) {
        if (self && button == 0)
            self->confirmed(plan);
    });
}

void CompareController::confirmed(const FolderCompare::SyncPlan& plan)
{
    // Taken before the sheet closes, because errors are shown later in the window beneath it.
    QPointer<QWidget> errorsIn = m_sheet ? m_sheet->parentWidget() : nullptr;
    QPointer<UndoManager> undo = m_undo;
    // Nothing on disk changes before the sheet is gone.
    close();
    // Closing a delete-on-close dialog only posts its deletion, so the members can still be read
    // here. They are handed to the coroutine as values, since the controller will not outlast it.
    spawn(apply(plan, undo, m_left, m_right, errorsIn, m_transfers), "sync folders");
}

// Uses no member of the controller, which is gone by the time this resumes. The undo manager, the
// window and the queue may vanish too, so they come as guarded pointers.
QCoro::Task<void> CompareController::apply(FolderCompare::SyncPlan plan, QPointer<UndoManager> undo, URL left,
                                           URL right, QPointer<QWidget> errorsIn, QPointer<TransferQueue> transfers)
{
    if (!transfers)
        co_return;
    // Both sides go to the Trash in one step, ahead of the copies.
    std::vector<URL> items = plan.trashLeft;
    items.insert(items.end(), plan.trashRight.begin(), plan.trashRight.end());
    if (!items.empty()) {
        std::optional<QString> failure;
        // Either type of exception ends up as text, so one alert below serves both.
        try {
            co_await FileOps::trashInBackground(std::move(items), undo.data(), transfers->copies(),
                                                &transfers->history());
        } catch (const Error& error) {
            failure = error.message();
        } catch (const std::exception& error) {
            failure = QString::fromLocal8Bit(error.what());
        }
        // A failure ends the sync before a single copy is queued. Items already in the Trash are
        // not put back here.
        if (failure) {
            Alert alert;
            alert.message = tr("Some items couldn’t be moved to the Trash, so the sync stopped there.");
            alert.informativeText = *failure;
            if (errorsIn)
                SheetPresenter::showSheet(alert, errorsIn, nullptr);
            co_return;
        }
        // The queue may have been destroyed during the await, so it is tested again.
        if (!transfers)
            co_return;
    }
    TransferEngine::Options options;
    options.verify = true;
    const QString actionName = tr("Sync");
    // Each direction is queued as a transfer of its own because the target folder differs. A
    // direction without items queues nothing.
    if (!plan.toRight.empty())
        transfers->enqueue(std::move(plan.toRight), right, TransferMode::copy, options, undo.data(),
                           ConflictResolver::replace, true, actionName);
    if (!plan.toLeft.empty())
        transfers->enqueue(std::move(plan.toLeft), left, TransferMode::copy, options, undo.data(),
                           ConflictResolver::replace, true, actionName);
}

} // namespace vf
