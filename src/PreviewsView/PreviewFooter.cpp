/*
 * Lays out one row under a thin line, with facts at the left and an optional symbol and text at
 * the right. show() fills the row and opens it to full height, and collapse() closes or reopens
 * it. Both set m_height before they emit heightChanged(), so a listener that asks heightConstant()
 * gets the new value.
 */
#include "PreviewsView/PreviewFooter.h"

#include "Icons/SymbolPixmap.h"
#include "WindowSheets/ElidedLabel.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vf {

namespace {
void useSmallFont(QWidget* widget, QPalette::ColorRole role)
{
    QFont font = widget->font();
    font.setPixelSize(11);
    widget->setFont(font);
    widget->setForegroundRole(role);
}
} // namespace

PreviewFooter::PreviewFooter(QWidget* parent)
    : QWidget(parent)
    , m_leading(new ElidedLabel(Qt::ElideRight, this))
    , m_trailing(new ElidedLabel(Qt::ElideRight, this))
    , m_warningIcon(new QLabel(this))
    , m_separator(new QFrame(this))
{
    useSmallFont(m_leading, QPalette::WindowText);
    useSmallFont(m_trailing, QPalette::PlaceholderText);
    m_trailing->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The facts keep their room before the note gives up its own.
    m_leading->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Ignored drops the text's own width from the layout, so a long note is elided instead of
    // widening the footer.
    m_trailing->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_warningIcon->setAccessibleName(QCoreApplication::translate("PreviewFooter", "Warning"));
    m_warningIcon->setPixmap(symbolPixmap(QString::fromLatin1(warningSymbol), 10, QColor(0xff, 0xcc, 0x00)));
    m_warningIcon->hide();
    m_trailing->hide();
    m_separator->setFrameShape(QFrame::HLine);
    m_separator->setFrameShadow(QFrame::Sunken);
    m_separator->setFixedHeight(1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);
    row->addWidget(m_leading);
    row->addSpacing(8);
    // Takes the spare room when the right-hand text is hidden, which keeps the facts at the left
    // edge.
    row->addStretch(1);
    row->addWidget(m_warningIcon);
    row->addSpacing(4);
    row->addWidget(m_trailing, 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_separator);
    column->addLayout(row, 1);
    setFixedHeight(fullHeight);
    hide();
}

void PreviewFooter::show(const QStringList& parts, const std::optional<QString>& note,
                         const std::optional<QString>& warning)
{
    m_leading->setText(parts.join(QStringLiteral(" · ")));
    const bool warns = warning.has_value();
    m_trailing->setText(warns ? *warning : note.value_or(QString()));
    m_warningIcon->setVisible(warns);
    // Tests for presence, not for text: a note that is given but empty still leaves its label
    // visible.
    m_trailing->setVisible(warns || note.has_value());
    // An earlier collapse() may have left the height at 0.
    m_height = fullHeight;
    setFixedHeight(m_height);
    QWidget::show();
    Q_EMIT heightChanged();
}

void PreviewFooter::collapse(bool collapsed)
{
    m_height = collapsed ? 0 : fullHeight;
    setFixedHeight(m_height);
    // Reopening shows the texts of the last show() again, as collapsing does not clear them.
    setVisible(!collapsed);
    Q_EMIT heightChanged();
}

} // namespace vf
