/*
 * Keeps a list header's sections in step with three inputs: the stored set of hidden columns, the
 * size of the list's font and the width of the viewport. A menu choice only writes the
 * preferences; the notification that follows changes the header. Font and resize events arrive
 * through an event filter on the outline and its viewport. The width arithmetic itself is left to
 * ListColumns, and this code carries widths from the header to it and back.
 */
#include "BrowserView/ListColumnLayout.h"

#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/ListColumn.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vf {

ListColumnLayout::ListColumnLayout(FileOutlineView& outline, Prefs& prefs)
    : QObject(&outline), m_outline(outline), m_prefs(prefs), m_viewport(outline.viewport()),
      m_textScale(textScale(outline.font()))
{
    // Qt ignores sizes given for sections a header does not have, so the outline needs its columns
    // before this object is made.
    QHeaderView* header = m_outline.header();
    for (int i = 0; i < ListColumns::count(); ++i)
        header->resizeSection(i, ListColumns::scaledWidth(i, m_textScale));
    header->setMinimumSectionSize(60);
    header->setSectionHidden(ListColumns::indexOf(QStringLiteral("location")), true);
    for (const QString& id : optionalColumns()) {
        const int index = ListColumns::indexOf(id);
        auto* action = new QAction(ListColumns::title(index), header);
        action->setCheckable(true);
        action->setData(id);
        // Connected to triggered, which setChecked() does not emit: the ticks set in
        // applyVisibility() therefore do not toggle the column again.
        connect(action, &QAction::triggered, this, [this, id] { toggle(id); });
        header->addAction(action);
    }
    m_viewport->installEventFilter(this);
    m_outline.installEventFilter(this);
    m_prefs.notifications().observe(QString::fromLatin1(NotificationName::listColumnsChanged), this,
                                    [this](const Notification&) { applyVisibility(true); });
}

QStringList ListColumnLayout::optionalColumns()
{
    QStringList ids;
    for (const ListColumn column : ListColumn::allCases())
        ids.append(column.rawValue());
    return ids;
}

void ListColumnLayout::applyVisibility(bool fitName)
{
    const QSet<QString> hidden = m_prefs.hiddenListColumns();
    QHeaderView* header = m_outline.header();
    for (const QString& id : optionalColumns())
        header->setSectionHidden(ListColumns::indexOf(id), hidden.contains(id));
    for (QAction* action : header->actions()) {
        const QVariant data = action->data();
        // An action without a string identifier ends up unchecked, since it stands for no column
        // here.
        action->setChecked(data.typeId() == QMetaType::QString && !hidden.contains(data.toString()));
    }
    if (fitName)
        fitNameColumn();
}

void ListColumnLayout::toggle(const QString& identifier)
{
    QSet<QString> hidden = m_prefs.hiddenListColumns();
    // remove() returns true when the column was hidden, and it is then shown; otherwise nothing
    // was removed and the column joins the hidden set.
    if (!hidden.remove(identifier))
        hidden.insert(identifier);
    // Storing posts the change; every pane, this one included, applies it from there.
    m_prefs.setHiddenListColumns(hidden);
}

void ListColumnLayout::fitNameColumn()
{
    QHeaderView* header = m_outline.header();
    std::vector<int> others;
    for (int i = 0; i < ListColumns::count(); ++i) {
        if (i != ListColumns::nameColumn && !header->isSectionHidden(i))
            others.push_back(header->sectionSize(i));
    }
    header->resizeSection(ListColumns::nameColumn,
                          ListColumns::fittedNameWidth(m_outline.viewport()->width(), others));
}

double ListColumnLayout::textScale(const QFont& listFont)
{
    const double application = QFontMetricsF(QApplication::font()).averageCharWidth();
    const double list = QFontMetricsF(listFont).averageCharWidth();
    // A list font averaging 10.5 per character against 7 for the application gives 1.5; a smaller
    // list font gives 1, as does an application font without a measurable width.
    return application > 0 ? std::max(1.0, list / application) : 1.0;
}

void ListColumnLayout::followTextSize()
{
    const double scale = textScale(m_outline.font());
    if (scale == m_textScale)
        return;
    // The factor is relative to the scale the widths already have, so widths set by hand keep
    // their proportion. Going from 1.2 to 1.5 multiplies by 1.25, and a shown column of 120
    // becomes 150.
    const double factor = scale / std::exchange(m_textScale, scale);
    QHeaderView* header = m_outline.header();
    for (int i = 0; i < ListColumns::count(); ++i)
        if (i != ListColumns::nameColumn)
            header->resizeSection(i, int(std::lround(header->sectionSize(i) * factor)));
    fitNameColumn();
}

void ListColumnLayout::refit(const std::function<void(int available, std::vector<int>& widths)>& fit)
{
    QHeaderView* header = m_outline.header();
    std::vector<int> widths;
    // Hidden sections go in as -1 because a plain 0 would count as a shown column. The rule must
    // keep the vector's length and order, as the results are read back by column number.
    for (int i = 0; i < ListColumns::count(); ++i)
        widths.push_back(header->isSectionHidden(i) ? -1 : header->sectionSize(i));
    fit(m_outline.viewport()->width(), widths);
    for (int i = 0; i < ListColumns::count(); ++i) {
        const int width = widths[static_cast<std::size_t>(i)];
        if (width >= 0 && width != header->sectionSize(i))
            header->resizeSection(i, width);
    }
}

bool ListColumnLayout::eventFilter(QObject* watched, QEvent* event)
{
    // Compares pointers only: events still reach the viewport while the outline is being destroyed.
    if (event->type() == QEvent::FontChange && watched == &m_outline)
        followTextSize();
    if (event->type() == QEvent::Resize && watched == m_viewport) {
        // A list not on screen has a made-up size; fitting to it would shrink columns for good.
        if (!m_outline.isVisible())
            return QObject::eventFilter(watched, event);
        // Width the list gained goes back to shrunk columns and then to Name, so the columns fill
        // the list; width it lost is taken column by column in the fitting order.
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() > resize->oldSize().width())
            refit([this](int available, std::vector<int>& widths) {
                ListColumns::growToWidth(available, widths, m_textScale);
            });
        // Runs after growing as well, where it finds no overflow unless the columns were already
        // too wide for the list.
        refit(&ListColumns::fitToWidth);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vf
