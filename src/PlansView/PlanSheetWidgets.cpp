/*
 * Builds the sheet's widget tree and fills a struct of pointers into it; signals are connected
 * elsewhere. make() stacks header, request row, understood line, well and footer in one column,
 * and each helper stores the pointers of its own part. The list and an overlay share the well, and
 * the add functions append messages, symbols and spinners to the overlay until clearOverlay()
 * empties it. Widgets start without a parent and get one through their layouts, so deleting the
 * root deletes them too.
 */
#include "PlansView/PlanSheetWidgets.h"

#include "Icons/SymbolPixmap.h"
#include "PlansView/AppIconBadge.h"
#include "PlansView/BadgeView.h"
#include "PlansView/PlanListView.h"
#include "WindowSheets/WellView.h"
#include "WindowSheets/SheetFont.h"
#include "Theme/SystemColors.h"

#include <algorithm>

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vf {
namespace {

// Free functions have no tr() of their own. The context is the controller's class name, so both
// files look up the same translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("vf::PlanSheetController", text);
}

// Changes only this widget's palette; a label draws its text in the WindowText colour.
void tint(QWidget* widget, const QColor& color)
{
    QPalette colors = widget->palette();
    colors.setColor(QPalette::WindowText, color);
    widget->setPalette(colors);
}

QWidget* makeHeader(PlanSheetWidgets& w)
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new AppIconBadge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* title = new QLabel(tr("Ask VellFiles"));
    title->setFont(sheetFont(15, QFont::DemiBold));
    w.subtitle = new QLabel;
    // The subtitle shows a folder's name, and as plain text any angle brackets in it appear as
    // they are instead of being read as markup.
    w.subtitle->setTextFormat(Qt::PlainText);
    w.subtitle->setFont(sheetFont(12));
    tint(w.subtitle, SystemColors::secondaryLabel(w.subtitle->palette()));
    titles->addWidget(title);
    titles->addWidget(w.subtitle);
    row->addLayout(titles);
    // Takes the spare width, which keeps the badge at the far end.
    row->addStretch(1);
    w.badge = new BadgeView;
    w.badge->hide();
    row->addWidget(w.badge);
    return header;
}

QWidget* makeRequestRow(PlanSheetWidgets& w)
{
    auto* request = new QWidget;
    auto* row = new QHBoxLayout(request);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    w.field = new QLineEdit;
    w.field->setPlaceholderText(tr("Describe what to do — e.g. “rename these photos by date taken”"));
    w.field->setFont(sheetFont(14));
    w.field->setMinimumHeight(30);
    w.field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    w.planButton = new QPushButton(tr("Plan"));
    w.planButton->setIcon(symbolIcon(QStringLiteral("sparkles"), 13, w.planButton->palette().color(QPalette::ButtonText)));
    // Push buttons in a QDialog are auto-default, so Return could click one. The panel and the
    // field handle that key themselves.
    w.planButton->setAutoDefault(false);
    row->addWidget(w.field, 1);
    row->addWidget(w.planButton);
    return request;
}

QWidget* makeUnderstood(PlanSheetWidgets& w)
{
    w.understood = new QWidget;
    auto* row = new QHBoxLayout(w.understood);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* check = new QLabel;
    check->setPixmap(symbolPixmap(QStringLiteral("checkmark.circle.fill"), 11, SystemColors::green()));
    w.understoodText = new QLabel;
    w.understoodText->setFont(sheetFont(11.5));
    // The text is read as markup, so names or other outside text must be escaped before they are
    // put in.
    w.understoodText->setTextFormat(Qt::RichText);
    row->addWidget(check);
    row->addWidget(w.understoodText, 1);
    w.understood->hide();
    return w.understood;
}

QWidget* makeWell(PlanSheetWidgets& w)
{
    w.well = new WellView;
    w.well->setMinimumHeight(220);
    w.well->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* grid = new QGridLayout(w.well);
    grid->setContentsMargins(0, 4, 0, 4);
    w.list = new PlanListView;
    // List and overlay share cell 0,0. The overlay is added second and so lies above the list.
    grid->addWidget(w.list, 0, 0);
    w.overlay = new QWidget;
    w.overlayLayout = new QVBoxLayout(w.overlay);
    w.overlayLayout->setContentsMargins(0, 0, 0, 0);
    w.overlayLayout->setSpacing(10);
    w.overlayLayout->setAlignment(Qt::AlignHCenter);
    // The well spans the column less its insets; the overlay keeps 30 clear on each side.
    w.overlay->setMaximumWidth(680 - 44 - 60);
    // Centred, the overlay keeps its own size instead of filling the cell, up to 576 wide: 680
    // less the column's two insets of 22 and 30 on each side.
    grid->addWidget(w.overlay, 0, 0, Qt::AlignCenter);
    return w.well;
}

QWidget* makeFooter(PlanSheetWidgets& w)
{
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    w.footerSpinner = new QProgressBar;
    // An empty range makes the bar a busy indicator without a percentage.
    w.footerSpinner->setRange(0, 0);
    w.footerSpinner->setTextVisible(false);
    w.footerSpinner->setFixedSize(16, 16);
    w.footerSpinner->hide();
    w.summary = new QLabel;
    w.summary->setTextFormat(Qt::PlainText);
    w.summary->setFont(sheetFont(12));
    // Wrapped, not clipped: the prompt's sentence is longer than the room beside the buttons.
    w.summary->setWordWrap(true);
    // The label's own width is ignored and it gets what the row has left, so a long failure text
    // wraps instead of pushing the buttons out.
    w.summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    w.cancelButton = new QPushButton(tr("Cancel"));
    w.cancelButton->setAutoDefault(false);
    w.applyButton = new QPushButton(tr("Apply"));
    w.applyButton->setAutoDefault(false);
    row->addWidget(w.footerSpinner);
    row->addWidget(w.summary, 1);
    row->addSpacing(4);
    row->addWidget(w.cancelButton);
    row->addWidget(w.applyButton);
    return footer;
}

} // namespace

PlanSheetWidgets PlanSheetWidgets::make()
{
    PlanSheetWidgets w;
    w.root = new QWidget;
    // The same size as the controller's width and height, for a root used without a panel.
    w.root->resize(680, 540);
    auto* column = new QVBoxLayout(w.root);
    column->setContentsMargins(22, 22, 22, 20);
    // The gaps between the parts differ, so each is added by hand.
    column->setSpacing(0);
    column->addWidget(makeHeader(w));
    column->addSpacing(16);
    column->addWidget(makeRequestRow(w));
    column->addSpacing(7);
    column->addWidget(makeUnderstood(w));
    column->addSpacing(10);
    // The only part with a stretch factor, so extra height goes to the well.
    column->addWidget(makeWell(w), 1);
    column->addSpacing(16);
    column->addWidget(makeFooter(w));
    return w;
}

void fitWrapped(QLabel& label, int maxWidth)
{
    // A centred layout gives a wrapping label its size hint, which Qt works out for a narrower
    // width than the text then wraps at: the lines past the hint were cut off. The label is given
    // the width its text takes (at most maxWidth) and the height of its lines at that width.
    const int natural = label.fontMetrics().horizontalAdvance(label.text()) + 2 * label.margin() + 4;
    // A text that needs 250 stays on one line at that width, while one that needs 900 is held to
    // maxWidth and made tall enough for its wrapped lines.
    const int width = std::min(maxWidth, natural);
    label.setFixedWidth(width);
    label.setMinimumHeight(label.heightForWidth(width));
}

void PlanSheetWidgets::addMessage(const QString& text) const
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(sheetFont(12.5));
    // Has to follow the font and word wrap settings, since width and height are measured with
    // them.
    fitWrapped(*label, 420);
    tint(label, SystemColors::secondaryLabel(label->palette()));
    overlayLayout->addWidget(label, 0, Qt::AlignHCenter);
}

void PlanSheetWidgets::addSymbol(const QString& name) const
{
    auto* image = new QLabel;
    // The label holds only a pixmap; the property keeps the symbol's name readable.
    image->setProperty("symbol", name);
    image->setPixmap(symbolPixmap(name, 26, SystemColors::tertiaryLabel(image->palette())));
    overlayLayout->addWidget(image, 0, Qt::AlignHCenter);
}

void PlanSheetWidgets::addSpinner() const
{
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(32, 8);
    overlayLayout->addWidget(spinner, 0, Qt::AlignHCenter);
}

void PlanSheetWidgets::addSpacing(int points) const
{
    overlayLayout->addSpacing(points);
}

void PlanSheetWidgets::clearOverlay() const
{
    // takeAt() only removes the item from the layout and leaves its widget a child of the overlay,
    // so both are deleted. A spacing has no widget, and deleting null does nothing.
    while (QLayoutItem* item = overlayLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// Returns the visible wording from top to bottom. Symbol labels have no text, and spinners and
// spacings match neither cast, so a symbol, a message and a button give two entries.
QStringList PlanSheetWidgets::overlayTexts() const
{
    QStringList texts;
    for (int i = 0; i < overlayLayout->count(); ++i) {
        QWidget* shown = overlayLayout->itemAt(i)->widget();
        if (const auto* label = qobject_cast<QLabel*>(shown); label && !label->text().isEmpty())
            texts << label->text();
        else if (const auto* button = qobject_cast<QAbstractButton*>(shown))
            texts << button->text();
    }
    return texts;
}

} // namespace vf
