/*
 * Builds a centred stack of symbol, title and message, in which an empty widget reserves the place
 * of the button. The real button belongs to the parent, so Qt neither moves nor hides it with this
 * view: placeButton lays it over the reserved place, and the resize, show and hide handlers keep
 * the two in step. show() fills in the texts and sizes before it places the button, since the
 * position follows from them.
 */
#include "BrowserView/EmptyStateView.h"

#include "Icons/Symbols.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vf {

EmptyStateView::EmptyStateView(QWidget* parent)
    : QWidget(parent), m_symbol(new QLabel(this)), m_title(new QLabel(this)), m_message(new QLabel(this)),
      m_buttonSpace(new QWidget(this)), m_button(new QPushButton(parent))
{
    // This also covers child widgets, so a button inside the view would get no clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(8);
    stack->addWidget(m_symbol, 0, Qt::AlignHCenter);
    // Adds to the layout's own spacing: 8 + 6 leaves 14 between symbol and title.
    stack->addSpacing(14 - 8);
    stack->addWidget(m_title, 0, Qt::AlignHCenter);
    stack->addWidget(m_message, 0, Qt::AlignHCenter);
    stack->addSpacing(16 - 8);
    stack->addWidget(m_buttonSpace, 0, Qt::AlignHCenter);
    // Centred, 20 points above the middle, at most the width less 40.
    auto* outer = new QVBoxLayout(this);
    // The bottom margin lifts the centre by half its size: at a height of 400 the stack centres in
    // the upper 360, at 180 instead of 200.
    outer->setContentsMargins(20, 0, 20, 40);
    outer->addStretch();
    outer->addLayout(stack);
    outer->addStretch();

    m_symbol->setAlignment(Qt::AlignCenter);
    for (QLabel* label : {m_title, m_message}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
    }
    QFont title = m_title->font();
    title.setPointSizeF(15);
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);
    m_title->setWordWrap(true);
    m_title->setForegroundRole(QPalette::PlaceholderText);
    QFont message = m_message->font();
    message.setPointSizeF(12);
    m_message->setFont(message);
    m_message->setWordWrap(true);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    m_button->hide();
    connect(m_button, &QPushButton::clicked, this, &EmptyStateView::buttonClicked);
    QWidget::hide();
}

EmptyStateView::~EmptyStateView()
{
    // The parent may have deleted the button already; the QPointer is then null and this does
    // nothing.
    delete m_button.data();
}

void EmptyStateView::show(const QString& symbol, const QString& title, const QString& message, const QString& button,
                          std::function<void()> action)
{
    m_symbolName = symbol;
    drawSymbol();
    m_title->setText(title);
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    fitLabels();
    m_button->setText(button);
    m_buttonSpace->setVisible(!button.isEmpty());
    m_buttonSpace->setFixedSize(button.isEmpty() ? QSize(0, 0) : m_button->sizeHint());
    m_action = button.isEmpty() ? nullptr : std::move(action);
    QWidget::show();
    // Needed even after showing: a view already visible gets no show event, yet its texts may have
    // moved the button's place.
    placeButton();
}

void EmptyStateView::hideState()
{
    QWidget::hide();
}

void EmptyStateView::buttonClicked()
{
    if (m_action)
        m_action();
}

void EmptyStateView::drawSymbol()
{
    // The tertiary label colour: the placeholder text colour, lighter.
    QColor tint = palette().color(QPalette::PlaceholderText);
    tint.setAlphaF(tint.alphaF() * 0.7f);
    std::optional<QImage> image = Symbols::image(m_symbolName, QSize(48, 48));
    if (!image) {
        m_symbol->clear();
        m_symbol->setFixedSize(0, 0);
        return;
    }
    QPainter painter(&*image);
    // Keeps the image's alpha as a mask and replaces its colours with the tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image->rect(), tint);
    painter.end();
    m_symbol->setFixedSize(image->size());
    m_symbol->setPixmap(QPixmap::fromImage(*image));
}

void EmptyStateView::fitLabels()
{
    // A wrapping label takes the width it is given and the height that width needs: the
    // message at most 320, the stack at most the view's width less 40.
    const auto fit = [](QLabel* label, int width) {
        label->setFixedWidth(width);
        const int height = label->heightForWidth(width);
        label->setFixedHeight(height >= 0 ? height : label->sizeHint().height());
    };
    // A view 500 wide gives the title 460 and the message 320; at 300 both get 260.
    const int available = std::max(0, width() - 40);
    fit(m_title, available);
    fit(m_message, std::min(320, available));
}

void EmptyStateView::placeButton()
{
    if (!m_button)
        return;
    const bool shown = isVisible() && !m_button->text().isEmpty();
    if (shown) {
        // Settles pending size changes first, or the reserved place would still have its old
        // position.
        layout()->activate();
        m_button->setGeometry(QRect(m_buttonSpace->mapTo(parentWidget(), QPoint(0, 0)), m_buttonSpace->size()));
        m_button->raise();
    }
    m_button->setVisible(shown);
}

void EmptyStateView::resizeEvent(QResizeEvent* event)
{
    fitLabels();
    QWidget::resizeEvent(event);
    placeButton();
}

// Also comes when an ancestor is shown: a show() under a hidden parent left the button hidden, as
// isVisible() was false.
void EmptyStateView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeButton();
}

void EmptyStateView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_button)
        m_button->hide();
}

void EmptyStateView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The labels follow the palette through their colour role, but the symbol's tint is baked into
    // its pixmap.
    if (event->type() == QEvent::PaletteChange && !m_symbolName.isEmpty())
        drawSymbol();
}

} // namespace vf
