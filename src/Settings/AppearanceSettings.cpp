/*
 * Builds the settings page for theme, colors, density, text size and previews, and ties its
 * controls to the stored preferences. The constructor copies the preferences into members, builds
 * both sections from those copies, then observes change notifications. A user's choice updates the
 * member first and the preference second, so a size or theme notification that follows finds
 * nothing left to change. The show functions go the other way and paint members onto widgets,
 * silencing the signals that would make a repaint look like a choice.
 */
#include "Settings/AppearanceSettings.h"

#include "Platform/NotificationCenter.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "Settings/PrefToggle.h"
#include "Settings/PrefsColorTheme.h"
#include "Settings/SettingsFocus.h"
#include "Settings/SettingsForm.h"
#include "Settings/ThemePreview.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vf {

namespace {

// Exclusive buttons side by side, ids in order; the group is parented to the holder.
QWidget* segmented(const QStringList& titles, QButtonGroup*& group, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    // The leading stretch pushes the buttons to the right end of the row.
    line->addStretch(1);
    group = new QButtonGroup(holder);
    group->setExclusive(true);
    // Ids follow the position in titles from 0, and the click handlers use them directly as
    // setting values.
    for (int id = 0; id < titles.size(); ++id) {
        auto* button = new QToolButton(holder);
        button->setText(titles[id]);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        group->addButton(button, id);
        line->addWidget(button);
    }
    return holder;
}

// Selects a button without the group reporting it. An id that has no button is ignored and leaves
// the current selection in place.
void check(QButtonGroup& group, int id)
{
    if (QAbstractButton* button = group.button(id)) {
        const QSignalBlocker quiet(&group);
        button->setChecked(true);
    }
}

// Clamps first, then rounds halves away from zero: 12.5 gives 13 when the range allows it. The
// result is always a value the slider can take.
int wholePoints(double size)
{
    return int(std::lround(std::clamp(size, double(AppearanceSettings::smallestTextSize),
                                      double(AppearanceSettings::largestTextSize))));
}

} // namespace

AppearanceSettings::AppearanceSettings(Prefs& prefs, SettingsFocus& focus, QWidget* parent)
    : QWidget(parent), m_prefs(prefs)
{
    // The copies must be loaded before addTheme() and addFiles(), which set up their controls from
    // them.
    m_theme = prefs.theme();
    m_colors = PrefsColorTheme::colorThemeOptions(prefs);
    m_density = prefs.density();
    m_size = prefs.nameTextSize();
    m_alternatingRows = prefs.alternatingRows();
    m_previews = prefs.showIconPreviews();

    // Installing the layout on this widget has to come first, because both add functions fetch it
    // back through layout().
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(16, 16, 16, 16);
    form->setSpacing(12);
    addTheme(focus);
    addFiles(focus);
    form->addStretch(1);

    NotificationCenter& center = prefs.notifications();
    // One notification serves both size and theme, so each is compared with the page's copy and
    // only a real difference is repainted.
    center.observe(QString::fromLatin1(NotificationName::appearanceChanged), this, [this](const Notification&) {
        if (m_prefs.nameTextSize() != m_size) {
            m_size = m_prefs.nameTextSize();
            showSize();
        }
        if (m_prefs.theme() != m_theme) {
            m_theme = m_prefs.theme();
            showTheme();
        }
    });
    center.observe(
        QString::fromLatin1(NotificationName::alternatingRowsChanged), this,
        [this](const Notification&) {
            m_alternatingRows = m_prefs.alternatingRows();
            // Keeps the box from signalling a change of its own while it is brought in line with
            // the stored value.
            const QSignalBlocker quiet(m_alternating->toggle());
            m_alternating->toggle()->setChecked(m_alternatingRows);
        },
        &prefs);
    center.observe(QString::fromLatin1(NotificationName::colorThemeChanged), this, [this](const Notification&) {
        m_colors = PrefsColorTheme::colorThemeOptions(m_prefs);
        showColors();
    });
}

// Accepts any stored number, also one outside the three steps: -3 gives 2 pixels like Compact, and
// 7 gives 9 like Spacious.
int AppearanceSettings::densityPadding(qint64 density)
{
    return density <= 0 ? 2 : density == 1 ? 5 : 9;
}

// Shows the clamped whole number, so the text agrees with the slider even when the stored size is
// fractional or out of range.
QString AppearanceSettings::textSizeText(double size)
{
    return tr("%1 pt").arg(wholePoints(size));
}

void AppearanceSettings::addTheme(SettingsFocus& focus)
{
    // The cast relies on the constructor having installed a QVBoxLayout.
    auto& form = *static_cast<QVBoxLayout*>(layout());
    QVBoxLayout* rows = SettingsForm::section(tr("Theme"), form, this);

    auto* radios = new QWidget(this);
    auto* stack = new QVBoxLayout(radios);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    m_appearance = new QButtonGroup(radios);
    const QString looks[] = {tr("Match the System"), tr("Light"), tr("Dark")};
    for (int id = 0; id < 3; ++id) {
        auto* radio = new QRadioButton(looks[id], radios);
        m_appearance->addButton(radio, id);
        stack->addWidget(radio, 0, Qt::AlignLeft);
    }
    showTheme();
    // idClicked comes from user clicks, not from setChecked(), so showTheme() cannot trigger a
    // write here.
    connect(m_appearance, &QButtonGroup::idClicked, this, [this](int id) {
        // Set before the preference, so that the appearance observer sees no difference and skips
        // the repaint.
        m_theme = id;
        m_prefs.setTheme(id);
    });
    QWidget* appearanceRow = SettingsForm::labelledRow(tr("Appearance"), radios, this);
    rows->addWidget(appearanceRow);
    focus.mark(appearanceRow, SettingID::appearance);

    auto* themes = new QWidget(this);
    auto* column = new QVBoxLayout(themes);
    column->setContentsMargins(4, 6, 4, 6);
    column->setSpacing(10);
    QLabel* label = SettingsForm::plainLabel(tr("Color theme", "Settings ▸ Appearance: the browser’s color palette"), themes);
    column->addWidget(label, 0, Qt::AlignLeft);
    focus.mark(label, SettingID::colorTheme);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(12);
    const QList<ColorTheme> all = ColorTheme::allCases();
    for (qsizetype i = 0; i < all.size(); ++i) {
        auto* tile = new ThemePreview(all[i], m_colors.palette == all[i], m_colors, themes);
        // The theme is captured by value because the list it comes from ends with this function.
        connect(tile, &ThemePreview::clicked, this, [this, theme = all[i]] { choose(theme); });
        // Fills rows of three: the fifth tile, i = 4, lands in row 1, column 1.
        grid->addWidget(tile, int(i / 3), int(i % 3));
        m_tiles.push_back(tile);
    }
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);
    rows->addWidget(themes);

    // segmented() assigns m_tint during this call, so the connection to it can only follow.
    m_tintRow = SettingsForm::labelledRow(
        tr("Window tint"), segmented({tr("Off", "Window tint setting"), tr("On")}, m_tint, this), this);
    connect(m_tint, &QButtonGroup::idClicked, this, [this](int id) { chooseTint(id == 1); });
    rows->addWidget(m_tintRow);
    focus.mark(m_tintRow, SettingID::windowTint);
    // Comes last because it touches the tiles, the tint buttons and the tint row, which must all
    // exist.
    showColors();
}

void AppearanceSettings::addFiles(SettingsFocus& focus)
{
    auto& form = *static_cast<QVBoxLayout*>(layout());
    QVBoxLayout* rows = SettingsForm::section(tr("Files"), form, this);

    QWidget* densityRow = SettingsForm::labelledRow(
        tr("Density"), segmented({tr("Compact"), tr("Regular"), tr("Spacious")}, m_densityPicker, this), this);
    // A stored density outside 0 to 2 has no button, so the nearest one is selected: 5 shows as
    // Spacious. The stored value itself stays as it is until the user picks another.
    check(*m_densityPicker, int(std::clamp<qint64>(m_density, 0, 2)));
    // The handler uses m_sample, which is created further down; that works because it runs only on
    // a click, after the page is built.
    connect(m_densityPicker, &QButtonGroup::idClicked, this, [this](int id) {
        m_density = id;
        m_prefs.setDensity(id);
        showSample();
    });
    rows->addWidget(densityRow);
    focus.mark(densityRow, SettingID::density);

    auto* sizeRow = new QWidget(this);
    auto* line = new QHBoxLayout(sizeRow);
    line->setContentsMargins(4, 2, 4, 2);
    QLabel* title = SettingsForm::plainLabel(tr("Text size"), sizeRow);
    line->addWidget(title);
    line->addSpacing(12);
    // Makes the small and the large "A" that mark the two ends of the slider.
    const auto letter = [&](int points) {
        QLabel* a = SettingsForm::plainLabel(QStringLiteral("A"), sizeRow);
        QFont font = a->font();
        font.setPointSize(points);
        a->setFont(font);
        return a;
    };
    line->addWidget(letter(10));
    m_slider = new QSlider(Qt::Horizontal, sizeRow);
    m_slider->setRange(smallestTextSize, largestTextSize);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setTickInterval(1);
    m_slider->setAccessibleName(tr("Text size"));
    title->setBuddy(m_slider);
    line->addWidget(m_slider, 1);
    line->addWidget(letter(16));
    m_sizeText = SettingsForm::plainLabel(QString(), sizeRow);
    // A fixed width keeps the slider from changing length as the number beside it changes.
    m_sizeText->setFixedWidth(40);
    m_sizeText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_sizeText->setForegroundRole(QPalette::PlaceholderText);
    line->addWidget(m_sizeText);
    // Connected after setRange(), which can move the value up to the minimum and emit
    // valueChanged. Connected earlier, that would store the smallest size before the user touched
    // anything.
    connect(m_slider, &QSlider::valueChanged, this, &AppearanceSettings::chooseSize);
    rows->addWidget(sizeRow);
    focus.mark(sizeRow, SettingID::textSize);

    m_sample = SettingsForm::plainLabel(tr("Quarterly Report.pdf", "Settings ▸ Appearance: a sample file name showing the text size"),
                                        this);
    m_sample->setAccessibleName(tr("Preview of a file name at this size"));
    m_sample->setObjectName(QStringLiteral("VellFiles.TextSizeSample"));
    rows->addWidget(m_sample);
    // Fills in the slider, the number and the sample together, so it has to wait until all three
    // exist.
    showSize();

    // The toggle reads the page's copy, and the setter updates that copy before storing, so a read
    // made during the store already sees the new value.
    m_alternating = new PrefToggle(
        tr("Alternating row colors"), QString(), [this] { return m_alternatingRows; },
        [this](bool on) {
            m_alternatingRows = on;
            m_prefs.setAlternatingRows(on);
        },
        this);
    m_alternating->toggle()->setChecked(m_alternatingRows);
    rows->addWidget(m_alternating);
    focus.mark(m_alternating, SettingID::alternatingRows);

    m_previewsToggle = new PrefToggle(
        tr("Show icon previews"),
        tr("Pictures, documents and movies show a thumbnail of their contents in place of their icon."),
        [this] { return m_previews; },
        [this](bool on) {
            m_previews = on;
            m_prefs.setShowIconPreviews(on);
        },
        this);
    rows->addWidget(m_previewsToggle);
    focus.mark(m_previewsToggle, SettingID::iconPreviews);

    QLabel* note = SettingsForm::caption(tr("Applies to the list, columns and icons in every window."), this);
    note->setContentsMargins(4, 0, 4, 0);
    rows->addWidget(note);
}

void AppearanceSettings::choose(const ColorTheme& theme)
{
    // The tint flag stays as it is, also while the system theme makes it moot.
    m_colors.palette = theme;
    // Palette and tint are written as one value. The color theme observer therefore has to keep
    // m_colors current, or choosing a palette would overwrite a tint changed elsewhere.
    PrefsColorTheme::setColorThemeOptions(m_prefs, m_colors);
    showColors();
}

void AppearanceSettings::chooseTint(bool on)
{
    m_colors.tintsWindow = on;
    PrefsColorTheme::setColorThemeOptions(m_prefs, m_colors);
    showColors();
}

// Runs when the slider's value changes with its signals unblocked. Setting m_size first keeps the
// appearance observer from repainting for this page's own write.
void AppearanceSettings::chooseSize(int size)
{
    m_size = size;
    m_prefs.setNameTextSize(size);
    showSize();
}

void AppearanceSettings::showColors()
{
    for (ThemePreview* tile : m_tiles) {
        tile->setSelected(tile->palette() == m_colors.palette);
        // Every tile gets the new options, not just the selected one, since the options include
        // the window tint.
        tile->setOptions(m_colors);
    }
    check(*m_tint, m_colors.tintsWindow ? 1 : 0);
    // The system palette makes the tint moot, so the row is disabled, but its buttons still show
    // the kept flag.
    m_tintRow->setEnabled(!m_colors.palette.isSystem());
}

void AppearanceSettings::showTheme()
{
    // A stored theme without a radio button leaves the selection unchanged.
    check(*m_appearance, int(m_theme));
}

void AppearanceSettings::showSize()
{
    {
        // Without the blocker, showing a stored 12.5 could move the slider to 13, and chooseSize()
        // would then overwrite the preference with 13. The inner scope ends the silence right
        // after the move.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(wholePoints(m_size));
    }
    m_sizeText->setText(textSizeText(m_size));
    showSample();
}

void AppearanceSettings::showSample()
{
    QFont font = m_sample->font();
    // Uses the exact size, not the rounded one, so a fractional preference is previewed as stored.
    font.setPointSizeF(m_size);
    m_sample->setFont(font);
    // The sample reflects density as well as size, so it must be refreshed after a change to
    // either.
    const int padding = densityPadding(m_density);
    m_sample->setContentsMargins(4, padding, 4, padding);
}

} // namespace vf
