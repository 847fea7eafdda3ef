#include "WindowSheets/HistoryCell.h"

#include "Icons/SymbolPixmap.h"
#include "WindowSheets/ElidedLabel.h"
#include "Theme/SystemColors.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace vf {

namespace {

void setColor(QWidget& widget, const QColor& color)
{
    QPalette colors = widget.palette();
    colors.setColor(QPalette::WindowText, color);
    widget.setPalette(colors);
}

} // namespace

HistoryCell::HistoryCell(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_title(new ElidedLabel(Qt::ElideMiddle, this))
    , m_detail(new ElidedLabel(Qt::ElideMiddle, this))
    , m_button(new QPushButton(tr("Undo"), this))
{
    setObjectName(QString::fromLatin1(identifier));
    m_icon->setAlignment(Qt::AlignCenter);
    QFont titleFont = font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    QFont detailFont = font();
    detailFont.setPixelSize(11);
    m_detail->setFont(detailFont);
    setColor(*m_detail, SystemColors::secondaryLabel(palette()));
    QFont buttonFont = font();
    buttonFont.setPixelSize(11);
    m_button->setFont(buttonFont);
    m_button->setAutoDefault(false);
    connect(m_button, &QPushButton::clicked, this, &HistoryCell::clicked);
}

QString HistoryCell::symbolName(const QString& actionName)
{
    static const std::pair<QString, QString> table[] = {
        {QStringLiteral("Move to Trash"), QStringLiteral("trash")},
        {QStringLiteral("Rename"), QStringLiteral("pencil")},
        {QStringLiteral("Copy"), QStringLiteral("plus.square.on.square")},
        {QStringLiteral("Duplicate"), QStringLiteral("plus.square.on.square")},
        {QStringLiteral("New Folder"), QStringLiteral("folder.badge.plus")},
        {QStringLiteral("New File"), QStringLiteral("doc.badge.plus")},
        {QStringLiteral("Compress"), QStringLiteral("doc.zipper")},
        {QStringLiteral("Extract"), QStringLiteral("archivebox")},
        {QStringLiteral("Put Back"), QStringLiteral("tray.and.arrow.up")},
    };
    for (const auto& [name, symbol] : table) {
        if (actionName == name)
            return symbol;
    }
    if (actionName.startsWith(QLatin1String("Undo")))
        return QStringLiteral("arrow.uturn.backward");
    return QStringLiteral("arrow.right.square");
}

void HistoryCell::configure(const HistoryEntry& entry, const QString& summary, const QString& when, bool canUndo,
                            std::function<void()> undo)
{
    const QPalette colors = palette();
    m_symbol = symbolName(entry.name);
    m_icon->setPixmap(symbolPixmap(m_symbol, 18, SystemColors::secondaryLabel(colors)));

    const QString name = entry.displayName();
    m_title->setText(entry.undone          ? tr("%1 (undone)").arg(name)
                     : entry.partlyUndone ? tr("%1 (partly undone)").arg(name)
                                          : name);
    setColor(*m_title, entry.undone || entry.partlyUndone ? SystemColors::secondaryLabel(colors)
                                                          : colors.color(QPalette::WindowText));
    m_detail->setText(summary + QStringLiteral(" \u00B7 ") + when);

    m_button->setHidden(entry.undone);
    m_button->setEnabled(canUndo);
    m_button->setAccessibleName(tr("Undo %1: %2").arg(name, summary));
    m_button->setToolTip(canUndo ? QString() : tr("The items have moved or been changed since."));
    m_action = std::move(undo);
    place();
}

void HistoryCell::clicked()
{
    if (m_action)
        m_action();
}

void HistoryCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void HistoryCell::place()
{
    const int middle = height() / 2;
    m_icon->setGeometry(8, middle - 11, 22, 22);
    const QSize button = m_button->sizeHint();
    const int buttonLeft = width() - 8 - button.width();
    m_button->setGeometry(buttonLeft, middle - button.height() / 2, button.width(), button.height());
    // The labels end 10 points before the button, whether or not it shows.
    const int textLeft = 8 + 22 + 10;
    const int textWidth = std::max(0, buttonLeft - 10 - textLeft);
    const int titleHeight = m_title->sizeHint().height();
    m_title->setGeometry(textLeft, middle + 1 - titleHeight, textWidth, titleHeight);
    m_detail->setGeometry(textLeft, middle + 2, textWidth, m_detail->sizeHint().height());
}

} // namespace vf
