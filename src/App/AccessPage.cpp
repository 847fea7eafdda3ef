/*
 * Lays out a centred column of icon, caption, title, explanation and status line, all of it in the
 * constructor. The granted flag picks the caption, the status wording and the status colour;
 * everything else is the same in both states. Nothing is updated later, so a changed flag needs a
 * new page, and the colours are those of the palette at construction.
 */
#include "App/AccessPage.h"

#include "App/WelcomePage.h"
#include "Theme/SystemColors.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vf {

namespace {

// Plain text format keeps a translation with angle brackets from being taken as markup.
QLabel* text(const QString& value, QWidget* parent, const char* name)
{
    auto* made = new QLabel(value, parent);
    made->setObjectName(QLatin1String(name));
    made->setTextFormat(Qt::PlainText);
    made->setAlignment(Qt::AlignHCenter);
    made->setWordWrap(true);
    return made;
}

// Works on a copy of the label's palette and sets one role for all colour groups, so the text
// keeps its colour when the window is inactive.
void colour(QLabel* label, const QColor& colour)
{
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
}

} // namespace

QString AccessPage::caption(bool granted)
{
    // The second argument of tr is a note for translators and is never shown, but it is part of
    // the lookup key: changing it loses the existing translations.
    return granted ? tr("You’re all set") : tr("Drag me into the list", "Welcome sheet: under the app icon");
}

QString AccessPage::status(bool granted)
{
    return granted ? tr("✓ Every folder your account may read is open. You’re all set.")
                   : tr("Open Privacy Settings, drag the icon above into the list (or click +) and switch VellFiles on.");
}

AccessPage::AccessPage(bool granted, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(64, 0, 64, 0);
    column->setSpacing(12);
    // This stretch and the equal one at the end share the spare height, which keeps the column
    // vertically centred.
    column->addStretch(1);

    // Nothing to drag the icon into here.
    auto* icon = new QLabel(this);
    icon->setFixedSize(96, 96);
    // Whatever size the pixmap has, it is scaled to fill the fixed square.
    icon->setScaledContents(true);
    icon->setPixmap(WelcomePage::applicationIcon(96, palette()));
    column->addWidget(icon, 0, Qt::AlignHCenter);

    QLabel* under = text(caption(granted), this, "accessCaption");
    // Each label starts from a fresh copy of the page's font, so the sizes set here do not carry
    // over to the next one.
    QFont small = font();
    small.setPointSizeF(11);
    small.setWeight(QFont::Medium);
    under->setFont(small);
    colour(under, SystemColors::tertiaryLabel(palette()));
    column->addWidget(under);
    // Comes on top of the layout's spacing: 12 + 8 leaves 20 pixels between caption and title.
    column->addSpacing(8);

    QLabel* title = text(tr("Every folder, no prompts"), this, "accessTitle");
    QFont big = font();
    big.setPointSizeF(24);
    big.setBold(true);
    title->setFont(big);
    column->addWidget(title);

    // The system asks no program to be let into folders: there is no switch to show.
    QLabel* body = text(tr("VellFiles sees folder sizes everywhere and browses every folder your account may read, "
                           "without a permission prompt per folder. There is nothing to switch on."),
                        this, "accessText");
    colour(body, SystemColors::secondaryLabel(palette()));
    column->addWidget(body);
    column->addSpacing(6);

    QLabel* line = text(status(granted), this, "accessStatus");
    QFont medium = font();
    medium.setWeight(QFont::Medium);
    line->setFont(medium);
    colour(line, granted ? SystemColors::green() : SystemColors::secondaryLabel(palette()));
    column->addWidget(line);
    column->addStretch(1);
}

} // namespace vf
