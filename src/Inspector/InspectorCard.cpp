/*
 * Lays out a collapsible card and keeps its view in step with a flag stored in the defaults.
 * Clicks on the chevron, header or title reach toggle, which flips the stored flag and passes the
 * new state to apply; the constructor calls apply too, without animation. Separate paths respond
 * to the surroundings: palette changes recolour the header, and title resizes or font changes
 * shorten the title again.
 */
#include "Inspector/InspectorCard.h"

#include "Icons/SymbolPixmap.h"
#include "Inspecting/InspectorColors.h"
#include "Platform/UserDefaults.h"
#include "Theme/ThemeStyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

namespace vf {

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("InspectorCard", text);
}

// Sets both roles so that one helper serves the labels, which draw with WindowText, and the
// chevron, a button that uses ButtonText.
void setForeground(QWidget& widget, const QColor& colour)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget.setPalette(palette);
}

} // namespace

QString InspectorCard::collapsedKey(const QString& id)
{
    return QStringLiteral("inspector.collapsed.") + id;
}

InspectorCard::InspectorCard(const QString& id, const QString& title, const QString& symbol, QWidget* content,
                             QWidget* accessory, UserDefaults& defaults, QWidget* parent)
    : CardView(parent)
    , m_content(content)
    , m_header(new QWidget(this))
    , m_icon(new QLabel(m_header))
    , m_title(new QLabel(title, m_header))
    , m_chevron(new QToolButton(m_header))
    , m_bodyTop(new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Fixed))
    , m_symbol(symbol)
    , m_titleText(title)
    , m_id(id)
    , m_defaults(defaults)
{
    m_icon->setFixedSize(16, 16);
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    // Relative to the platform's font: a 12 point default becomes 13, a 9 point one 9.75.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 13.0 / 12.0);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    // The title's own width is ignored by the layout, so a long title cannot widen the card; it
    // takes what room is left, and fitTitle shortens the text to that.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_chevron->setAutoRaise(true);
    // As small as the symbol beside the title: a button's usual frame took the room a title such
    // as "Sharing & Permissions" needs at the inspector's default width.
    m_chevron->setFixedSize(16, 16);
    m_chevron->setAccessibleName(title);
    m_chevron->setFocusPolicy(Qt::TabFocus);
    connect(m_chevron, &QToolButton::clicked, this, &InspectorCard::toggle);

    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(8, 0, 4, 0);
    row->setSpacing(5);
    row->addWidget(m_icon);
    row->addWidget(m_title, 1);
    if (accessory) {
        accessory->setParent(m_header);
        row->addWidget(accessory);
    }
    row->addWidget(m_chevron);
    m_header->setFixedHeight(20);
    // Both are watched because the title covers part of the header and receives the mouse events
    // there first.
    m_header->installEventFilter(this);
    m_title->installEventFilter(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);
    column->addWidget(m_header);
    // The layout owns the spacer from here on; the pointer is kept so that apply can resize it.
    column->addItem(m_bodyTop);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 8, 0);
    body->addWidget(m_content);
    column->addLayout(body);

    setAccessibleName(title);
    // Comes after the layout is installed, since apply invalidates it.
    apply(m_defaults.boolForKey(collapsedKey(m_id)), false);
    updateColorTheme();
}

InspectorCard::~InspectorCard() = default;

// Reads back the description apply put on the chevron, so the two cannot differ.
QString InspectorCard::accessibilityValue() const
{
    return m_chevron->accessibleDescription();
}

// Starts from the stored flag. If another card with the same id has already stored true, an
// expanded card stores false here and stays expanded.
void InspectorCard::toggle()
{
    const bool collapsed = !m_defaults.boolForKey(collapsedKey(m_id));
    // Stored before the animation, so a card made meanwhile starts in the new state.
    m_defaults.setBool(collapsedKey(m_id), collapsed);
    apply(collapsed, true);
}

void InspectorCard::apply(bool collapsed, bool animated)
{
    // An edit inside the body ends before the body hides.
    if (collapsed && m_content->isAncestorOf(QApplication::focusWidget()))
        QApplication::focusWidget()->clearFocus();
    m_collapsed = collapsed;
    m_chevron->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
    m_chevron->setAccessibleDescription(collapsed ? translated("Collapsed") : translated("Expanded"));
    // Taken before the content is shown or hidden, as the starting point of the slide.
    const int before = height();
    m_content->setVisible(!collapsed);
    // The gap above the body closes too, which brings a collapsed card down to its fixed height.
    m_bodyTop->changeSize(0, collapsed ? 0 : 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A layout does not notice a spacer's new size by itself.
    layout()->invalidate();
    if (!animated || !isVisible())
        return;
    // With content 100 high, expanding ends at 12 + 20 + 8 + 100 + 12 = 152 and collapsing at 44,
    // unless the card adds more of its own.
    const int after = collapsed ? collapsedHeight : sizeHint().height();
    auto* slide = new QPropertyAnimation(this, "maximumHeight", this);
    slide->setDuration(animationMilliseconds);
    slide->setStartValue(before);
    slide->setEndValue(after);
    // Lifts the limit the slide leaves behind; otherwise the card would stay capped at its last
    // height and could not grow with its content.
    connect(slide, &QPropertyAnimation::finished, this, [this] { setMaximumHeight(QWIDGETSIZE_MAX); });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void InspectorCard::updateColorTheme()
{
    // While set, changeEvent ignores palette changes, so recolouring cannot start itself again.
    m_recolouring = true;
    const Appearance appearance = ThemeStyle::appearance();
    const QPalette& palette = this->palette();
    setForeground(*m_title, InspectorColors::primary(appearance, palette));
    setForeground(*m_icon, InspectorColors::secondary(appearance, palette));
    // The symbol is drawn in the colour of its label.
    m_icon->setPixmap(symbolPixmap(m_symbol, 16, InspectorColors::secondary(appearance, palette)));
    setForeground(*m_chevron, InspectorColors::tertiary(appearance, palette));
    m_recolouring = false;
}

// Shortens from the full title, not from the text on show, so letters come back when the card
// widens. The tooltip carries the full title just while it is cut.
void InspectorCard::fitTitle()
{
    // A title wider than a narrow card ends in "…" rather than being cut off at the edge.
    const QString shown = m_title->fontMetrics().elidedText(m_titleText, Qt::ElideRight, m_title->width());
    if (shown != m_title->text())
        m_title->setText(shown);
    m_title->setToolTip(shown == m_titleText ? QString() : m_titleText);
}

bool InspectorCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_title && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        fitTitle();
    // A click anywhere on the header toggles, as the chevron does.
    if ((watched == m_header || watched == m_title) && event->type() == QEvent::MouseButtonRelease) {
        toggle();
        // Consumes the release. Passed on, one over the title would go up to the header, be caught
        // here again and toggle the card back.
        return true;
    }
    return CardView::eventFilter(watched, event);
}

void InspectorCard::changeEvent(QEvent* event)
{
    CardView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_recolouring)
        updateColorTheme();
}

} // namespace vf
