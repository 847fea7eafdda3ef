/*
 * Builds the header's widgets and keeps the menu, the position text and the two buttons in step
 * with one pair of values, m_selected and m_count. show() refills the menu and fits the old
 * selection to the new count, while select(), chose() and navigated() check an index and store it.
 * All four end in updateSelection(), which writes the pair to the widgets. The callback runs last
 * in chose() and navigated(), so it already sees the new state.
 */
#include "PreviewsView/PreviewContentsHeader.h"

#include "Icons/SymbolPixmap.h"
#include "Support/DisplayText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace vf {

namespace {
// One past Qt::UserRole, because addItem() stores its second argument, the entry's index, under
// Qt::UserRole itself.
constexpr int levelRole = Qt::UserRole + 1;
}

PreviewContentsHeader::Entry::Entry(const QString& title, int level)
    : title(DisplayText::oneLine(DisplayText::label(title)))
    , level(level)
{
}

PreviewContentsHeader::PreviewContentsHeader(const QString& name, QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_subtitle(new QLabel(this))
    , m_contents(new QComboBox(this))
    , m_position(new QLabel(this))
    , m_previous(new QToolButton(this))
    , m_next(new QToolButton(this))
{
    // Plain text keeps a name with angle brackets as written; QLabel would otherwise guess whether
    // it is rich text.
    for (QLabel* label : {m_title, m_subtitle, m_position})
        label->setTextFormat(Qt::PlainText);
    m_title->setText(name);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    QFont small = m_subtitle->font();
    small.setPixelSize(11);
    m_subtitle->setFont(small);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    m_subtitle->hide();
    m_position->setFont(small);
    m_position->setForegroundRole(QPalette::PlaceholderText);

    m_contents->setToolTip(tr("Contents"));
    m_contents->setAccessibleName(tr("Contents"));
    m_contents->setMaximumWidth(360);
    // Room for a usual chapter or page title; without a length the policy leaves only the arrow.
    m_contents->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_contents->setMinimumContentsLength(24);
    // activated comes from the user's choice and not from setCurrentIndex(), so updateSelection()
    // can set the menu without ending up in chose() again.
    connect(m_contents, &QComboBox::activated, this, &PreviewContentsHeader::chose);

    const QColor tint = palette().color(QPalette::WindowText);
    m_previous->setIcon(symbolPixmap(QStringLiteral("chevron.left"), 16, tint));
    m_previous->setToolTip(tr("Previous"));
    m_previous->setAccessibleName(tr("Previous"));
    m_next->setIcon(symbolPixmap(QStringLiteral("chevron.right"), 16, tint));
    m_next->setToolTip(tr("Next"));
    m_next->setAccessibleName(tr("Next"));
    for (QToolButton* button : {m_previous, m_next})
        button->setFixedWidth(25);
    connect(m_previous, &QToolButton::clicked, this, [this] { navigated(false); });
    connect(m_next, &QToolButton::clicked, this, [this] { navigated(true); });

    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    names->addWidget(m_title);
    names->addWidget(m_subtitle);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    controls->addWidget(m_contents);
    controls->addStretch(1);
    controls->addWidget(m_position);
    controls->addWidget(m_previous);
    controls->addWidget(m_next);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 12, 10);
    column->setSpacing(8);
    column->addLayout(names);
    column->addLayout(controls);
    // With no entries yet, this disables the menu and both buttons and leaves the position empty.
    updateSelection();
}

void PreviewContentsHeader::show(const QString& title, const QString& subtitle, const QString& details,
                                 const std::vector<Entry>& entries)
{
    if (!title.isEmpty())
        m_title->setText(title);
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    setToolTip(details);
    // Clearing and refilling moves the menu's own current row, but m_selected is untouched and is
    // put back by updateSelection() below.
    m_contents->clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A level of 20 becomes 15 and is drawn as 30 spaces; a negative one becomes 0. The
        // clamped level is also the one stored for indentation().
        const int level = std::clamp(entries[i].level, 0, deepestLevel);
        // Qt's menu has no indentation of its own: the level is drawn as leading room.
        m_contents->addItem(QString(level * 2, u' ') + entries[i].title, int(i));
        m_contents->setItemData(int(i), level, levelRole);
    }
    m_count = int(entries.size());
    // With entry 7 selected and 3 new entries this gives 2. With no entries the inner part gives
    // -1, and the outer max brings it back to 0, so m_selected is never negative.
    m_selected = std::max(0, std::min(m_selected, m_count - 1));
    updateSelection();
}

int PreviewContentsHeader::indentation(int index) const
{
    // An index without a row yields an invalid variant, which reads as level 0.
    return m_contents->itemData(index, levelRole).toInt();
}

void PreviewContentsHeader::select(int index)
{
    if (index < 0 || index >= m_count)
        return;
    m_selected = index;
    updateSelection();
}

void PreviewContentsHeader::chose(int index)
{
    // Picking the entry already selected ends here, so onSelect is not called again for it.
    if (index < 0 || index >= m_count || index == m_selected)
        return;
    m_selected = index;
    updateSelection();
    if (onSelect)
        onSelect(index);
}

void PreviewContentsHeader::navigated(bool forward)
{
    // The range check covers calls that do not come from the buttons: with no entries, forward
    // gives 1, which is not below a count of 0.
    const int index = forward ? m_selected + 1 : m_selected - 1;
    if (index < 0 || index >= m_count)
        return;
    m_selected = index;
    updateSelection();
    if (onSelect)
        onSelect(index);
}

void PreviewContentsHeader::updateSelection()
{
    m_contents->setEnabled(m_count > 0);
    // An empty menu has no row 0, though m_selected is 0 then.
    if (m_count > 0)
        m_contents->setCurrentIndex(m_selected);
    // The index counts from 0 and the text from 1: index 4 of 5 entries reads "5 / 5", and the
    // next button is disabled because 4 + 1 is not below 5.
    m_position->setText(m_count > 0 ? QStringLiteral("%1 / %2").arg(m_selected + 1).arg(m_count) : QString());
    m_previous->setEnabled(m_selected > 0);
    m_next->setEnabled(m_selected + 1 < m_count);
}

} // namespace vf
