/*
 * Lays out one row of search controls and turns clicks on them into calls of the owner's
 * callbacks, each skipped while unset. The handlers listen to clicks, which Qt does not emit for
 * programmatic changes, so the setters can follow the window's state without calling back into it.
 * A new bar size, folder name or hide flag runs the same layout pass, which weighs the bar's width
 * against the controls' size hints to decide whether the checkbox shows.
 */
#include "WindowView/SearchScopeBar.h"

#include "WindowSheets/ElidedLabel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QResizeEvent>
#include <QToolButton>

namespace vf {

namespace {

constexpr int spacing = 10;
constexpr int horizontalMargin = 14;
constexpr int verticalMargin = 6;
constexpr int barHeight = 34;

// The button comes back without a parent; adding it to the bar's row layout gives it one. An empty
// symbol leaves a button with text alone.
QToolButton* smallButton(const QString& title, const QString& symbol)
{
    auto* button = new QToolButton;
    button->setText(title);
    if (!symbol.isEmpty()) {
        button->setIcon(QIcon::fromTheme(symbol));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    button->setAutoRaise(true);
    QFont font = button->font();
    font.setPointSizeF(11);
    button->setFont(font);
    return button;
}

} // namespace

SearchScopeBar::SearchScopeBar(QWidget* parent)
    : ThemeAccessoryView(ThemeSurfaceRole::content, parent)
    , m_scope(new QButtonGroup(this))
    , m_everywhere(smallButton(tr("Everywhere", "Search scope: the whole index"), QString()))
    , m_folder(smallButton(QString(), QString()))
    , m_matchCase(new QCheckBox(tr("Match Case")))
    , m_summary(new ElidedLabel(Qt::ElideRight))
    , m_filters(smallButton(tr("Filters…"), QStringLiteral("view-filter")))
    , m_save(smallButton(tr("Save Search"), QStringLiteral("bookmark-new")))
{
    setFixedHeight(barHeight);
    // The helper made these flat; as segments they get their frames back, so both read as buttons
    // without hovering.
    for (QToolButton* segment : {m_everywhere, m_folder}) {
        segment->setCheckable(true);
        segment->setAutoRaise(false);
    }
    m_scope->setExclusive(true);
    // The ids carry meaning: the click handler below takes 0 for everywhere.
    m_scope->addButton(m_everywhere, 0);
    m_scope->addButton(m_folder, 1);
    // An exclusive group does not let a click uncheck its checked button, so with one checked here
    // a scope is chosen from the start.
    m_everywhere->setChecked(true);
    QFont small = m_matchCase->font();
    small.setPointSizeF(11);
    m_matchCase->setFont(small);
    m_matchCase->setToolTip(tr("Names must match the letters’ case and accents exactly (case: in the search)",
                               "Keep case: as is, it is search syntax"));
    m_summary->setFont(small);
    m_summary->setForegroundRole(QPalette::PlaceholderText);
    // With no minimum and an ignored size hint, a long summary cannot push the bar wider.
    m_summary->setMinimumWidth(0);
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(horizontalMargin, verticalMargin, horizontalMargin, verticalMargin);
    row->setSpacing(spacing);
    // The bar may be narrower than all its controls: the checkbox goes, the summary is cut.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    row->addWidget(m_everywhere);
    row->addWidget(m_folder);
    row->addWidget(m_matchCase);
    // The stretch gives spare width to the summary and so keeps the last two buttons at the right
    // end.
    row->addWidget(m_summary, 1);
    row->addWidget(m_filters);
    row->addWidget(m_save);

    // A click on the segment already checked is reported too, so the callback may repeat the
    // current scope.
    connect(m_scope, &QButtonGroup::idClicked, this, [this](int id) {
        if (onScopeChange)
            onScopeChange(id == 0);
    });
    connect(m_matchCase, &QCheckBox::clicked, this, [this](bool on) {
        if (onMatchCase)
            onMatchCase(on);
    });
    connect(m_save, &QToolButton::clicked, this, [this] {
        if (onSave)
            onSave();
    });
    connect(m_filters, &QToolButton::clicked, this, [this] {
        if (onFilters)
            onFilters(m_filters);
    });
}

// The new text changes the segment's size hint, and with it whether the checkbox still fits.
void SearchScopeBar::setFolderName(const QString& name)
{
    m_folder->setText(tr("“%1”", "Search scope: the current folder, by name in quotes").arg(name));
    layOut();
}

// Checking one segment unchecks the other through the exclusive group.
void SearchScopeBar::setEverywhere(bool everywhere)
{
    (everywhere ? m_everywhere : m_folder)->setChecked(true);
}

bool SearchScopeBar::isEverywhere() const
{
    return m_everywhere->isChecked();
}

void SearchScopeBar::setMatchCase(bool on)
{
    m_matchCase->setChecked(on);
}

void SearchScopeBar::setMatchCaseHidden(bool hidden)
{
    m_matchCaseHidden = hidden;
    layOut();
}

// The tooltip gives the whole line when the label has to cut it.
void SearchScopeBar::setSummary(const QString& text)
{
    m_summaryText = text;
    m_summary->setText(text);
    m_summary->setToolTip(text);
}

QString SearchScopeBar::summary() const
{
    return m_summaryText;
}

// Controls 80, 100, 70 and 90 wide need 28 for the margins, 340 for themselves and 4 gaps of 10,
// so 408. A checkbox 100 wide brings this to 518.
int SearchScopeBar::neededWidth(bool withMatchCase) const
{
    int width = 2 * horizontalMargin;
    int count = 0;
    for (const QWidget* control : {static_cast<const QWidget*>(m_everywhere), static_cast<const QWidget*>(m_folder),
                                   static_cast<const QWidget*>(m_filters), static_cast<const QWidget*>(m_save)}) {
        width += control->sizeHint().width();
        ++count;
    }
    if (withMatchCase) {
        width += m_matchCase->sizeHint().width();
        ++count;
    }
    // The summary's slot counts among the gaps, even when it shows nothing.
    return width + count * spacing;
}

// Leaves the checkbox out, or the bar could not become narrow enough to drop it.
QSize SearchScopeBar::minimumSizeHint() const
{
    return {neededWidth(false), barHeight};
}

void SearchScopeBar::resizeEvent(QResizeEvent* event)
{
    ThemeAccessoryView::resizeEvent(event);
    layOut();
}

// Needing 518, a bar of 518 keeps the checkbox and one of 517 hides it.
void SearchScopeBar::layOut()
{
    // The checkbox goes first when the bar is narrow; the summary gives way at its tail.
    m_matchCase->setVisible(!m_matchCaseHidden && width() >= neededWidth(true));
}

} // namespace vf
