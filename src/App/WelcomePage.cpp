/*
 * Stacks an icon, a title and one line of text in a single column, which equal stretches above and
 * below keep in the vertical middle. The icon comes from a chain of sources, the next tried when
 * one yields nothing to draw. Fonts and colours are worked out once, while the constructor runs.
 */
#include "App/WelcomePage.h"

#include "Icons/SymbolPixmap.h"
#include "Theme/SystemColors.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace vf {

QPixmap WelcomePage::applicationIcon(int size, const QPalette& palette)
{
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("system-file-manager"));
    if (!icon.isNull()) {
        // An icon that is not null can still render nothing, so the pixmap is tested too before
        // the folder drawing is given up.
        const QPixmap pixmap = icon.pixmap(QSize(size, size));
        if (!pixmap.isNull())
            return pixmap;
    }
    return symbolPixmap(QStringLiteral("folder"), size, palette.color(QPalette::Highlight));
}

WelcomePage::WelcomePage(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(48, 0, 48, 0);
    column->setSpacing(18);
    column->addStretch(1);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("welcomeIcon"));
    icon->setFixedSize(148, 148);
    icon->setPixmap(applicationIcon(148, palette()));
    // An icon may deliver a pixmap smaller than asked for; scaling makes it fill the fixed square.
    icon->setScaledContents(true);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* title = new QLabel(tr("Welcome to VellFiles"), this);
    title->setObjectName(QStringLiteral("welcomeTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont big = font();
    big.setPointSizeF(30);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);

    auto* line = new QLabel(tr("A fast, keyboard-first home for your files."), this);
    line->setTextFormat(Qt::PlainText);
    QFont medium = font();
    medium.setPointSizeF(15);
    line->setFont(medium);
    line->setAlignment(Qt::AlignHCenter);
    line->setWordWrap(true);
    QPalette colours = line->palette();
    colours.setColor(QPalette::WindowText, SystemColors::secondaryLabel(colours));
    line->setPalette(colours);
    column->addWidget(line);
    column->addStretch(1);
}

} // namespace vf
