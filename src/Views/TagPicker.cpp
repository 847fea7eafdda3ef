/*
 * Joins a tag field with a list of suggestions and keeps the list in step with what is typed. The
 * field reports typing, the end of editing and command keys through callbacks, and refresh()
 * rebuilds m_items and the rows from the field and the store. Row numbers in the table are indexes
 * into m_items, so the two must be rebuilt together. Picking a row hands its name to the field,
 * which does the writing.
 */
#include "Views/TagPicker.h"

#include "Tags/TagStore.h"
#include "Views/TagDotsView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace vf {

TagSuggestionTable::TagSuggestionTable(QWidget* parent) : QListWidget(parent)
{
    // The list must not take the focus on a click: the field would lose it, commit the half-typed
    // name and end editing before the row is taken.
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAccessibleName(tr("Suggested Tags", "Accessibility: the list of tags to add, under the tag field"));
}

void TagSuggestionTable::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex under = indexAt(event->position().toPoint());
    // Hovering moves the same current row the arrow keys use, so Return takes the row under the
    // pointer.
    if (under.isValid() && currentRow() != under.row())
        setCurrentRow(under.row());
    QListWidget::mouseMoveEvent(event);
}

void TagSuggestionTable::leaveEvent(QEvent* event)
{
    QListWidget::leaveEvent(event);
    if (onExit)
        onExit();
}

QString TagPicker::Item::name() const
{
    // A suggestion gives the tag's own name, not the shown one that title() displays.
    return isCreate() ? std::get<QString>(value) : std::get<FinderTag>(value).name;
}

QString TagPicker::title(const Item& item)
{
    if (item.isCreate())
        return tr("Create New Tag “%1”", "In the tag picker: makes a new tag with the name you typed")
            .arg(std::get<QString>(item.value));
    return std::get<FinderTag>(item.value).shownName();
}

QString TagPicker::fold(const QString& text)
{
    // Compatibility decomposition splits accents from their letters so the loop can drop them, and
    // case folding follows. "É" becomes "e", so typing "cafe" finds "Café".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_SpacingCombining
            && c.category() != QChar::Mark_Enclosing)
            out += c;
    return out.toCaseFolded();
}

TagPicker::TagPicker(bool listWhileEditing, int maxRows, TagStore& tags, QWidget* parent)
    : QWidget(parent)
    , m_field(new TagField(tags, this))
    , m_table(new TagSuggestionTable(this))
    , m_listWhileEditing(listWhileEditing)
    , m_maxRows(maxRows)
    , m_tags(tags)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_field);
    // This empty spacer is item 1 of the layout, and refresh() finds it by that index to open a
    // gap above the list.
    layout->addSpacing(0);
    layout->addWidget(m_table);
    m_table->hide();
    m_table->onExit = [this] { pointerLeftList(); };
    connect(m_table, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { take(m_table->row(item)); });
    m_field->onTyping = [this] {
        // Set before refresh(), which reads the flag to decide whether the list may show.
        m_editing = true;
        refresh();
    };
    m_field->onEndEditing = [this] {
        m_editing = false;
        refresh();
    };
    m_field->onCommand = [this](TagField::Command command) { return handle(command); };
    refresh();
}

void TagPicker::refresh()
{
    const std::optional<TagField::Typed> typing = m_field->typed();
    const QString typed = typing ? typing->text : QString();
    QSet<QString> applied;
    // The unfinished text is left out; otherwise a fully typed name would count as applied and
    // hide its own suggestion.
    for (const QString& name : m_field->tokens(false))
        applied.insert(name.toLower());
    std::vector<FinderTag> candidates;
    for (const FinderTag& tag : m_tags.suggestions())
        if (!tag.name.contains(u','))
            candidates.push_back(tag);
    std::vector<FinderTag> available;
    for (const FinderTag& tag : candidates)
        if (!applied.contains(tag.name.toLower()))
            available.push_back(tag);
    m_items.clear();
    if (typed.isEmpty()) {
        for (const FinderTag& tag : available)
            m_items.push_back(Item {tag});
    } else {
        const QString key = fold(typed);
        std::vector<Item> others;
        for (const FinderTag& tag : available) {
            // Names that start with the typed text come first, then those that contain it: "re"
            // lists Red before Green.
            const QString shown = fold(tag.shownName());
            if (shown.startsWith(key))
                m_items.push_back(Item {tag});
            else if (shown.contains(key))
                others.push_back(Item {tag});
        }
        m_items.insert(m_items.end(), others.begin(), others.end());
        // Looks through all candidates, including those already applied, and ignores case but not
        // accents. With a tag "Café", typing "cafe" therefore lists it and also offers to create
        // "cafe".
        const bool known = std::ranges::any_of(candidates, [&](const FinderTag& tag) {
            return tag.shownName().compare(typed, Qt::CaseInsensitive) == 0;
        });
        if (!known && !applied.contains(TagField::stored(typed).toLower()))
            m_items.push_back(Item {TagStore::clean(typed)});
    }
    m_table->clear();
    for (const Item& item : m_items) {
        auto* row = new QListWidgetItem(title(item), m_table);
        row->setSizeHint(QSize(0, TagSuggestionTable::rowHeight));
        // Sized in device pixels, so the mark is 32 pixels wide at a ratio of 2 and still measures
        // 16 in the list.
        QPixmap mark(QSize(16, 16) * devicePixelRatioF());
        mark.setDevicePixelRatio(devicePixelRatioF());
        mark.fill(Qt::transparent);
        QPainter painter(&mark);
        if (item.isCreate()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(palette().color(QPalette::PlaceholderText), 1.2));
            painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
            painter.drawLine(QPointF(8, 5), QPointF(8, 11));
            painter.drawLine(QPointF(5, 8), QPointF(11, 8));
        } else {
            TagDotsView::draw(painter, {std::get<FinderTag>(item.value)}, QPointF(2, 3), 10, 1.0);
        }
        // Painting has to be finished before the pixmap is passed to the icon.
        painter.end();
        row->setIcon(QIcon(mark));
    }
    // With text typed, the first row is preselected so Return takes it. With none, no row is
    // current and Return finishes editing instead.
    if (!typed.isEmpty() && !m_items.empty())
        select(0);
    else
        m_table->clearSelection(), m_table->setCurrentRow(-1);
    const bool visible = !m_items.empty() && (!m_listWhileEditing || m_editing);
    m_table->setVisible(visible);
    // Twelve items with a limit of 8 give the height of 8 rows, and the rest are reached by
    // scrolling. A hidden list takes no height.
    const int rows = visible ? std::min<int>(m_maxRows, int(m_items.size())) : 0;
    m_table->setFixedHeight(rows * TagSuggestionTable::rowHeight + (visible ? 2 * m_table->frameWidth() : 0));
    static_cast<QVBoxLayout*>(layout())->itemAt(1)->spacerItem()->changeSize(0, visible ? 6 : 0);
    // Qt applies a spacer's changed size only after the layout is invalidated.
    layout()->invalidate();
    updateGeometry();
    if (onResize)
        onResize();
}

void TagPicker::select(int row)
{
    m_table->setCurrentRow(row);
    if (QListWidgetItem* item = m_table->item(row))
        m_table->scrollToItem(item);
}

void TagPicker::take(int row)
{
    if (row < 0 || row >= int(m_items.size()))
        return;
    // name() returns a string of its own, which matters because add() can come back through
    // onTyping into refresh() and rebuild m_items during the call.
    m_field->add(m_items[std::size_t(row)].name());
    // Needed when the field has no focus, since add() then changes the tokens without calling
    // onTyping.
    refresh();
}

void TagPicker::pointerLeftList()
{
    // Restores the selection refresh() would have made, so a row that was merely hovered is not
    // taken by a later Return.
    const std::optional<TagField::Typed> typing = m_field->typed();
    if (typing && !typing->text.isEmpty() && !m_items.empty())
        select(0);
    else
        m_table->clearSelection(), m_table->setCurrentRow(-1);
}

// Returns true when the key has been used up; false hands it back to the field for its own
// handling.
bool TagPicker::handle(TagField::Command command)
{
    const int n = int(m_items.size());
    if (m_table->isHidden()) {
        if (command == TagField::Command::insertNewline)
            return returnPath();
        if (command == TagField::Command::cancelOperation)
            return escapePath();
        // With no list showing, the arrows go back to the field and move its caret.
        return false;
    }
    const int selected = m_table->currentRow();
    switch (command) {
    case TagField::Command::moveDown:
        if (n == 0)
            return false;
        // The first press enters the list at row 0, and the last row holds: with 3 rows, row 2
        // stays at 2.
        select(selected < 0 ? 0 : std::min(selected + 1, n - 1));
        return true;
    case TagField::Command::moveUp:
        if (n == 0 || selected < 0)
            return false;
        // Moving up from the first row leaves the list, so Return then applies to the field.
        if (selected == 0)
            m_table->clearSelection(), m_table->setCurrentRow(-1);
        else
            select(selected - 1);
        return true;
    case TagField::Command::insertNewline:
        if (selected >= 0 && selected < n) {
            take(selected);
            return true;
        }
        return returnPath();
    case TagField::Command::cancelOperation:
        return escapePath();
    }
    return false;
}

bool TagPicker::returnPath()
{
    // Declining lets the field finish the typed text as a token. With nothing typed, Return ends
    // the editing.
    if (const std::optional<TagField::Typed> typing = m_field->typed(); typing && !typing->text.isEmpty())
        return false;
    if (onDone)
        onDone();
    else
        m_field->clearFocus();
    return true;
}

bool TagPicker::escapePath()
{
    // Tests the length, not the trimmed text, so a run of spaces is cleared as well. The first
    // Escape removes the unfinished text and the next one ends the editing.
    if (const std::optional<TagField::Typed> typing = m_field->typed(); typing && typing->length > 0) {
        QTextCursor cursor(m_field->document());
        cursor.setPosition(typing->start);
        cursor.setPosition(typing->start + typing->length, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        refresh();
        return true;
    }
    if (onDone)
        onDone();
    else
        m_field->clearFocus();
    return true;
}

} // namespace vf
