/*
 * Builds a page with a centred heading above a column of feature rows, and supplies the rows for
 * two such pages. speed() and privacy() gather Feature values and pass them to the constructor,
 * which lays everything out once; texts, colours and shortcuts are those of that moment. The speed
 * rows are filtered by the caller's Performs test, while the privacy rows are fixed. The widgets
 * are children of the page or of a row, so Qt deletes them with it.
 */
#include "App/FeatureListPage.h"

#include "App/ServiceAssembly.h"

#include "Commands/VellFilesCommand.h"
#include "Icons/SymbolPixmap.h"
#include "Theme/SystemColors.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vf {

namespace {

QLabel* label(const QString& text, QWidget* parent)
{
    auto* made = new QLabel(text, parent);
    // The default format guesses, and would render a text that looks like HTML as markup.
    made->setTextFormat(Qt::PlainText);
    return made;
}

QFont sized(const QFont& base, double points, QFont::Weight weight)
{
    // Starts from a copy of the base font, so the family and other traits carry over and only size
    // and weight change.
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QWidget* tile(const QString& symbol, QWidget* parent)
{
    auto* made = new QLabel(parent);
    // The style sheet below selects by this name; the two must change together or the tile loses
    // its background.
    made->setObjectName(QStringLiteral("featureTile"));
    // A symbol of 22 centred in 44 leaves 11 on each side.
    made->setFixedSize(44, 44);
    made->setAlignment(Qt::AlignCenter);
    const QColor accent = parent->palette().color(QPalette::Highlight);
    made->setPixmap(symbolPixmap(symbol, 22, accent));
    // HexArgb keeps the alpha in the colour's text. The plain name would drop it and paint the
    // tile in the full accent colour, hiding the symbol drawn in that same accent.
    made->setStyleSheet(QStringLiteral("QLabel#featureTile { background: %1; border-radius: 11px; }")
                            .arg(SystemColors::withAlpha(accent, 0.12).name(QColor::HexArgb)));
    return made;
}

QWidget* chip(const QString& text, QWidget* parent)
{
    QLabel* made = label(text, parent);
    // As with the tile, this name ties the label to its style sheet rule.
    made->setObjectName(QStringLiteral("shortcutChip"));
    made->setFont(sized(parent->font(), parent->font().pointSizeF(), QFont::Medium));
    const QPalette& colours = parent->palette();
    made->setStyleSheet(QStringLiteral("QLabel#shortcutChip { color: %1; background: %2; border-radius: 6px;"
                                       " padding: 3px 8px; }")
                            .arg(SystemColors::secondaryLabel(colours).name(QColor::HexArgb),
                                 SystemColors::withAlpha(colours.color(QPalette::WindowText), 0.1).name(QColor::HexArgb)));
    return made;
}

} // namespace

FeatureListPage::FeatureListPage(const QString& title, const std::optional<QString>& subtitle,
                                 const std::vector<Feature>& features, QWidget* parent)
    : QWidget(parent)
{
    // Created on the page, so it becomes the page's layout. The bottom margin is zero because the
    // stretch at the end takes up the remaining height.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(56, 36, 56, 0);
    column->setSpacing(22);

    // Made without a parent; addLayout() below gives it to the column.
    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    QLabel* titleLabel = label(title, this);
    titleLabel->setObjectName(QStringLiteral("featureHeading"));
    titleLabel->setFont(sized(font(), 26, QFont::Bold));
    titleLabel->setAlignment(Qt::AlignHCenter);
    heading->addWidget(titleLabel);
    if (subtitle) {
        QLabel* sub = label(*subtitle, this);
        sub->setObjectName(QStringLiteral("featureSubheading"));
        sub->setFont(sized(font(), 15, QFont::Normal));
        sub->setAlignment(Qt::AlignHCenter);
        QPalette colours = sub->palette();
        // The dimmer colour is derived from the label's own palette and set on a copy, so it
        // applies to this label and not to the page.
        colours.setColor(QPalette::WindowText, SystemColors::secondaryLabel(colours));
        sub->setPalette(colours);
        heading->addWidget(sub);
    }
    heading->addSpacing(4);
    column->addLayout(heading);

    for (const Feature& feature : features) {
        auto* rowWidget = new QWidget(this);
        // Names the row after its symbol, for example "feature:internaldrive", so it can be found
        // among the page's children. Names are distinct only while the symbols are.
        rowWidget->setObjectName(QStringLiteral("feature:") + feature.symbol);
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        row->addWidget(tile(feature.symbol, rowWidget), 0, Qt::AlignVCenter);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        QLabel* name = label(feature.title, rowWidget);
        name->setObjectName(QStringLiteral("featureTitle"));
        // One point above the page's font: 13 becomes 14.
        name->setFont(sized(font(), font().pointSizeF() + 1, QFont::DemiBold));
        QLabel* detail = label(feature.detail, rowWidget);
        detail->setWordWrap(true);
        QPalette colours = detail->palette();
        colours.setColor(QPalette::WindowText, SystemColors::secondaryLabel(colours));
        detail->setPalette(colours);
        text->addWidget(name);
        text->addWidget(detail);
        // The stretch factor gives the text all spare width, which pushes the chips to the right
        // edge and sets where the detail wraps.
        row->addLayout(text, 1);
        row->addSpacing(12);
        // A row without a shortcut has no chip, so its text runs on into that space.
        if (feature.shortcut)
            row->addWidget(chip(*feature.shortcut, rowWidget), 0, Qt::AlignVCenter);
        column->addWidget(rowWidget);
    }
    // Takes the leftover height, so the rows stay together at the top instead of spreading out.
    column->addStretch(1);
}

std::vector<FeatureListPage::Feature> FeatureListPage::speedFeatures(const Performs& performs)
{
    struct Row {
        const char* symbol;
        const char* title;
        const char* detail;
        // May be null; such a row is skipped below.
        const VellFilesCommand* command;
    };
    // QT_TR_NOOP only marks the texts for translation. They are translated by tr() in the loop, in
    // the language in use when the page is built.
    const Row rows[] = {
        {"magnifyingglass", QT_TR_NOOP("Instant Search"), QT_TR_NOOP("Find any file on this computer as you type."),
         &VellFilesCommand::focusSearch()},
        {"command", QT_TR_NOOP("Command Palette"), QT_TR_NOOP("Every command in one place, a keystroke away."),
         &VellFilesCommand::showCommandPalette()},
        {"rectangle.split.2x1", QT_TR_NOOP("Dual Pane"), QT_TR_NOOP("Two folders side by side for quick moves and copies."),
         &VellFilesCommand::toggleDualPane()},
        // No command of its own; joins with the disk-usage view.
        {"square.split.bottomrightquarter", QT_TR_NOOP("Disk Usage"),
         QT_TR_NOOP("See what takes up space, with live folder sizes."), nullptr},
    };
    std::vector<Feature> features;
    for (const Row& row : rows) {
        // The null checks come first because the command is dereferenced in the last one. An empty
        // performs function leaves no rows at all, and the page then shows just its heading.
        if (!row.command || !performs || !performs(*row.command))
            continue;
        features.push_back({QString::fromLatin1(row.symbol), tr(row.title), tr(row.detail), 
                            row.command->shortcut(&ServiceAssembly::shortcuts())});
    }
    return features;
}

// These rows depend on no command, so they are not filtered and carry no shortcut.
std::vector<FeatureListPage::Feature> FeatureListPage::privacyFeatures()
{
    // The on-device model's row stays out: no model runs here.
    return {
        {QStringLiteral("internaldrive"), tr("Everything stays on this computer"),
         tr("Your files, search index and history are stored only here."), std::nullopt},
        {QStringLiteral("eye.slash"), tr("No account, no tracking"),
         tr("No sign-up, no analytics, no ads. VellFiles doesn’t watch what you do."), std::nullopt},
    };
}

FeatureListPage* FeatureListPage::speed(const Performs& performs, QWidget* parent)
{
    // The parent owns the page; with a null parent the caller does.
    return new FeatureListPage(tr("Made for speed"), std::nullopt, speedFeatures(performs), parent);
}

FeatureListPage* FeatureListPage::privacy(QWidget* parent)
{
    return new FeatureListPage(tr("Private by design"), tr("Your files never leave this computer."),
                               privacyFeatures(), parent);
}

} // namespace vf
