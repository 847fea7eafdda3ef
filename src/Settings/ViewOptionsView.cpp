/*
 * Builds the form once, then keeps it in step with two sources: the folder options model and the
 * shared preferences. User input goes out through the widgets' signals, folder choices to the
 * model and shared options to the preferences. Changes come back through the model's signals or
 * the notification centre, and the three show functions copy the state into the widgets. The
 * shared options are also held in members, which the show functions read, so a handler must update
 * its member as well as the preference. Signals that fire only for user actions, or blocked
 * signals, keep this return path from being taken as new input.
 */
#include "Settings/ViewOptionsView.h"

#include "Platform/NotificationCenter.h"
#include "Prefs/BrowserViewMode.h"
#include "Prefs/FolderViewSettings.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "Prefs/SortKey.h"
#include "Settings/FolderViewOptions.h"
#include "Settings/SettingsFocus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace vf {

namespace {

// "Name" for the name, else the title of the list column of the same raw value.
QString sortTitle(SortKey key)
{
    if (key == SortKey::name)
        return QCoreApplication::translate("ListColumn", "Name");
    const std::optional<ListColumn> column = ListColumn::fromRawValue(key.rawValue());
    // A key that matches no column still gets a readable entry, its raw value, instead of an empty
    // one.
    return column ? column->title() : key.rawValue();
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this, QLabel guesses the format and could render text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    QLabel* header = plainLabel(text, parent);
    QFont font = header->font();
    font.setBold(true);
    header->setFont(font);
    return header;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    // Scales with the inherited font: 10 pt becomes 8.5 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    // A palette role rather than a fixed colour, so the caption follows later palette changes.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The width of the controls of labelled rows, so that they line up on the right.
constexpr int controlWidth = 200;

// A labelled control on one line, the label on the left.
QWidget* labelledRow(const QString& title, QWidget* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    QLabel* label = plainLabel(title, row);
    // The buddy link lets a mnemonic in the label move the focus to the control. The returned row
    // holds both, so callers can mark or disable them together.
    label->setBuddy(control);
    control->setFixedWidth(controlWidth);
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(control);
    return row;
}

} // namespace

MiddleElidedLabel::MiddleElidedLabel(QWidget* parent) : QWidget(parent)
{
    // With the Ignored policy the layout disregards the text's width, so a long name is elided
    // instead of widening the form.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void MiddleElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The tooltip carries the full text, since the label may show it cut. Escaping makes a name
    // such as "a<b>c" appear literally, while the outer tag makes the tooltip rich text, which Qt
    // can wrap. Empty text removes the tooltip.
    setToolTip(text.isEmpty() ? QString() : QLatin1String("<qt>") + text.toHtmlEscaped() + QLatin1String("</qt>"));
    // The size hint is computed from the text, so the layout has to be told when it changes.
    updateGeometry();
    update();
}

QString MiddleElidedLabel::shownText() const
{
    // Measured inside the contents margins: a label 200 px wide with margins of 4 px on both sides
    // has 192 px for the text. It is computed afresh on each call, so a resize needs no stored
    // state.
    return fontMetrics().elidedText(m_text, Qt::ElideMiddle, contentsRect().width());
}

QSize MiddleElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    // Zero width lets the label shrink freely, while one line of height is still asked for.
    return {0, fontMetrics().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The palette follows the widget's enabled state, so the name is greyed together with a
    // disabled folder section.
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownText());
}

// The preferences reference comes from the folder options' settings, and the initialisers after it
// read through it. Members are initialised in declaration order, so m_preferences must stay
// declared before the values read from it.
ViewOptionsView::ViewOptionsView(FolderViewOptions& folderOptions, SettingsFocus& focus, QWidget* parent)
    : QWidget(parent),
      m_folderOptions(folderOptions),
      m_preferences(folderOptions.settings().preferences()),
      m_options(m_preferences.iconViewOptions()),
      m_previewsOn(m_preferences.showIconPreviews()),
      m_alternatingRowsOn(m_preferences.alternatingRows()),
      m_showNameExtensions(m_preferences.showListNameExtensions()),
      m_hiddenColumns(m_preferences.hiddenListColumns())
{
    // Must come first: the show functions dereference the widgets created here.
    build(focus);
    showFolder();
    showOptions();
    showColumns();

    // Mode, name and editability share one handler, as showFolder() reads the complete state from
    // the model whichever of them changed.
    connect(&m_folderOptions, &FolderViewOptions::presentationChanged, this, &ViewOptionsView::showFolder);
    connect(&m_folderOptions, &FolderViewOptions::folderNameChanged, this, &ViewOptionsView::showFolder);
    connect(&m_folderOptions, &FolderViewOptions::canEditFolderChanged, this, &ViewOptionsView::showFolder);

    NotificationCenter& centre = m_preferences.notifications();
    // The options are read again from the preferences, so a change made elsewhere also reaches
    // this form. The folder rows are not redrawn here; they change when the refreshed model emits
    // its signals.
    centre.observe(QLatin1String(NotificationName::viewOptionsChanged), this, [this](const Notification&) {
        m_options = m_preferences.iconViewOptions();
        showOptions();
        m_folderOptions.refresh();
    });
    centre.observe(QLatin1String(NotificationName::appearanceChanged), this, [this](const Notification&) {
        // The local copy is renewed before showOptions(), which reads the member and not the
        // preferences.
        m_previewsOn = m_preferences.showIconPreviews();
        showOptions();
    });
    centre.observe(
        QLatin1String(NotificationName::alternatingRowsChanged), this,
        [this](const Notification&) {
            m_alternatingRowsOn = m_preferences.alternatingRows();
            showColumns();
        },
        &m_preferences);
    centre.observe(
        QLatin1String(NotificationName::listNamesChanged), this,
        [this](const Notification&) {
            m_showNameExtensions = m_preferences.showListNameExtensions();
            showColumns();
        },
        &m_preferences);
    centre.observe(QLatin1String(NotificationName::listColumnsChanged), this, [this](const Notification&) {
        // Replaces the whole local set, so the next click on a column edits the current set and
        // not an outdated one.
        m_hiddenColumns = m_preferences.hiddenListColumns();
        showColumns();
    });
}

ViewOptionsView::~ViewOptionsView() = default;

QCheckBox* ViewOptionsView::columnToggle(ListColumn column) const
{
    // The map is keyed by the column's enum value. A column without a checkbox gives null, but
    // buildColumns() adds one for each of allCases(), which is why showColumns() can use the
    // result unchecked.
    const auto found = m_columns.find(int(ListColumn::Value(column)));
    return found == m_columns.end() ? nullptr : found->second;
}

void ViewOptionsView::build(SettingsFocus& focus)
{
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(16, 14, 16, 14);
    form->setSpacing(6);
    buildFolder(*form, focus);
    form->addSpacing(10);
    buildIcons(*form, focus);
    form->addSpacing(10);
    buildColumns(*form, focus);
    form->addSpacing(10);
    form->addWidget(caption(tr("Other options apply to all windows.",
                               "View Options: folder view, sort and icon size are saved per folder; the remaining "
                               "appearance options are shared"),
                            this));
    form->addStretch(1);
}

// What this one folder keeps of its own.
void ViewOptionsView::buildFolder(QVBoxLayout& form, SettingsFocus& focus)
{
    // One container for the folder's rows, so showFolder() can disable them with a single call.
    // The icon size row lives outside it and is disabled separately.
    m_folderSection = new QWidget(this);
    auto* folder = new QVBoxLayout(m_folderSection);
    folder->setContentsMargins(0, 0, 0, 0);
    folder->setSpacing(4);
    folder->addWidget(sectionHeader(tr("Folder"), m_folderSection));
    m_folderName = new MiddleElidedLabel(m_folderSection);
    m_folderName->setContentsMargins(4, 2, 4, 2);
    folder->addWidget(m_folderName);

    m_viewPicker = new QComboBox(m_folderSection);
    // Each entry carries its mode as item data, and both directions look it up by that data, so
    // the order of entries can change without touching the handlers.
    for (const BrowserViewMode mode : BrowserViewModes::segments)
        m_viewPicker->addItem(BrowserViewModes::title(mode), int(mode));
    QWidget* viewRow = labelledRow(tr("View"), m_viewPicker, m_folderSection);
    focus.mark(viewRow, SettingID::folderView);
    folder->addWidget(viewRow);
    // activated is emitted for a choice by the user, not for setCurrentIndex(), so showing a
    // folder's mode does not choose it again. Data that converts to no mode is ignored.
    connect(m_viewPicker, &QComboBox::activated, this, [this](int index) {
        if (const auto mode = BrowserViewModes::fromRawValue(m_viewPicker->itemData(index).toInt()))
            m_folderOptions.chooseMode(*mode);
    });

    m_sortPicker = new QComboBox(m_folderSection);
    // The data is the key's raw string, not the translated title, so the choice does not depend on
    // the language.
    for (const SortKey key : SortKey::allCases())
        m_sortPicker->addItem(sortTitle(key), key.rawValue());
    QWidget* sortRow = labelledRow(tr("Sort By"), m_sortPicker, m_folderSection);
    focus.mark(sortRow, SettingID::folderSort);
    folder->addWidget(sortRow);
    connect(m_sortPicker, &QComboBox::activated, this, [this](int index) {
        if (const auto key = SortKey::fromRawValue(m_sortPicker->itemData(index).toString()))
            m_folderOptions.chooseSort(*key);
    });

    m_ascending = new QCheckBox(tr("Ascending", "Sort direction for the current folder"), m_folderSection);
    folder->addWidget(m_ascending);
    // clicked, unlike toggled, is not emitted by setChecked(), so showFolder() can set this box
    // without a signal blocker.
    connect(m_ascending, &QCheckBox::clicked, this, [this](bool on) { m_folderOptions.chooseAscending(on); });

    auto* buttons = new QWidget(m_folderSection);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(4, 2, 4, 2);
    m_useAsDefaults = new QPushButton(
        tr("Use as Defaults", "Use this folder’s view, sort and icon size for folders without a saved choice"), buttons);
    m_reset = new QPushButton(tr("Reset"), buttons);
    buttonRow->addWidget(m_useAsDefaults, 0, Qt::AlignVCenter);
    buttonRow->addWidget(m_reset, 0, Qt::AlignVCenter);
    buttonRow->addStretch(1);
    folder->addWidget(buttons);
    connect(m_useAsDefaults, &QPushButton::clicked, this, [this] { m_folderOptions.useAsDefaults(); });
    connect(m_reset, &QPushButton::clicked, this, [this] { m_folderOptions.reset(); });
    form.addWidget(m_folderSection);
}

void ViewOptionsView::buildIcons(QVBoxLayout& form, SettingsFocus& focus)
{
    form.addWidget(sectionHeader(tr("Icons"), this));
    m_iconSize = new QSlider(Qt::Horizontal, this);
    m_iconSize->setRange(int(FolderPresentation::smallestIconSize), int(FolderPresentation::largestIconSize));
    // The value is reported while the slider is being dragged, so chooseIconSize() can be called
    // many times in one drag.
    m_iconSize->setTracking(true);
    m_iconSizeRow = labelledRow(tr("Icon size"), m_iconSize, this);
    focus.mark(m_iconSizeRow, SettingID::iconSize);
    form.addWidget(m_iconSizeRow);
    // valueChanged covers dragging, keys and the wheel, but setValue() emits it too, so code that
    // sets the slider has to block its signals.
    connect(m_iconSize, &QSlider::valueChanged, this, [this](int value) { m_folderOptions.chooseIconSize(value); });

    m_itemInfo = new QCheckBox(tr("Show item info"), this);
    focus.mark(m_itemInfo, SettingID::itemInfo);
    form.addWidget(m_itemInfo);
    connect(m_itemInfo, &QCheckBox::clicked, this, [this](bool on) {
        // Edits a copy of the current options, so the fields this box does not control keep their
        // values, and setOptions() can show and store the result in one place.
        IconViewOptions options = m_options;
        options.showsInfo = on;
        setOptions(options);
    });

    m_folderInfo = new QComboBox(this);
    m_folderInfo->addItem(tr("Item count"), FolderIconInfo(FolderIconInfo::itemCount).rawValue());
    m_folderInfo->addItem(tr("Total size"), FolderIconInfo(FolderIconInfo::size).rawValue());
    m_folderInfoRow = labelledRow(tr("Folder info"), m_folderInfo, this);
    focus.mark(m_folderInfoRow, SettingID::folderInfo);
    form.addWidget(m_folderInfoRow);
    connect(m_folderInfo, &QComboBox::activated, this, [this](int index) {
        if (const auto info = FolderIconInfo::fromRawValue(m_folderInfo->itemData(index).toString())) {
            IconViewOptions options = m_options;
            options.folderInfo = *info;
            setOptions(options);
        }
    });

    form.addWidget(caption(tr("Pictures and movies show their dimensions. Other files show their size."), this));

    m_previews = new QCheckBox(tr("Show icon previews"), this);
    form.addWidget(m_previews);
    connect(m_previews, &QCheckBox::clicked, this, [this](bool on) {
        // The member is updated along with the preference because showOptions() sets the box from
        // it; an old value would undo the click at the next redraw.
        m_previewsOn = on;
        m_preferences.setShowIconPreviews(on);
    });
}

void ViewOptionsView::buildColumns(QVBoxLayout& form, SettingsFocus& focus)
{
    QLabel* columnsHeader = sectionHeader(tr("List columns"), this);
    focus.mark(columnsHeader, SettingID::listColumns);
    form.addWidget(columnsHeader);
    m_alternatingRows = new QCheckBox(tr("Alternating row colors"), this);
    form.addWidget(m_alternatingRows);
    connect(m_alternatingRows, &QCheckBox::clicked, this, [this](bool on) {
        // showColumns() also runs for changes to other list options and sets this box from the
        // member, so the member must hold the new value.
        m_alternatingRowsOn = on;
        m_preferences.setAlternatingRows(on);
    });
    m_nameExtensions = new QCheckBox(tr("Show extensions in Name column"), this);
    focus.mark(m_nameExtensions, SettingID::nameExtensions);
    form.addWidget(m_nameExtensions);
    connect(m_nameExtensions, &QCheckBox::clicked, this, [this](bool on) {
        m_showNameExtensions = on;
        m_preferences.setShowListNameExtensions(on);
    });
    for (const ListColumn column : ListColumn::allCases()) {
        auto* toggle = new QCheckBox(column.title(), this);
        m_columns.emplace(int(ListColumn::Value(column)), toggle);
        form.addWidget(toggle);
        // The set lists hidden columns, so ticking removes and unticking inserts: with A and B
        // hidden, ticking A stores just B. The whole set is written each time, which preserves raw
        // values that belong to no checkbox here.
        connect(toggle, &QCheckBox::clicked, this, [this, raw = column.rawValue()](bool on) {
            if (on)
                m_hiddenColumns.remove(raw);
            else
                m_hiddenColumns.insert(raw);
            m_preferences.setHiddenListColumns(m_hiddenColumns);
        });
    }
}

void ViewOptionsView::showFolder()
{
    const FolderPresentation& shown = m_folderOptions.presentation();
    const bool editable = m_folderOptions.canEditFolder();
    m_folderSection->setEnabled(editable);
    m_folderName->setText(m_folderOptions.folderName());
    {
        const QSignalBlocker blocked(m_viewPicker);
        // findData() gives -1 for a value that is not listed, which leaves the picker with no
        // selection. The blocker also silences currentIndexChanged, which setCurrentIndex() does
        // emit.
        m_viewPicker->setCurrentIndex(m_viewPicker->findData(int(shown.mode)));
    }
    {
        const QSignalBlocker blocked(m_sortPicker);
        m_sortPicker->setCurrentIndex(m_sortPicker->findData(shown.sort.key.rawValue()));
    }
    m_ascending->setChecked(shown.sort.ascending);
    {
        // Needed here because setValue() emits valueChanged: merely showing a folder would
        // otherwise call chooseIconSize() with the rounded size.
        const QSignalBlocker blocked(m_iconSize);
        // The slider holds whole numbers, so 63.6 is shown as 64; a size outside its range is
        // shown at the nearest end.
        m_iconSize->setValue(int(std::lround(shown.iconSize)));
    }
    m_iconSizeRow->setEnabled(editable);
}

void ViewOptionsView::showOptions()
{
    m_itemInfo->setChecked(m_options.showsInfo);
    {
        const QSignalBlocker blocked(m_folderInfo);
        m_folderInfo->setCurrentIndex(m_folderInfo->findData(m_options.folderInfo.rawValue()));
    }
    // The kind of folder info matters only while item info is shown, so its row is greyed out
    // otherwise but keeps its selection.
    m_folderInfoRow->setEnabled(m_options.showsInfo);
    m_previews->setChecked(m_previewsOn);
}

void ViewOptionsView::showColumns()
{
    m_alternatingRows->setChecked(m_alternatingRowsOn);
    m_nameExtensions->setChecked(m_showNameExtensions);
    // The stored set names hidden columns while a tick means visible, hence the negation. With an
    // empty set all the boxes are ticked.
    for (const ListColumn column : ListColumn::allCases())
        columnToggle(column)->setChecked(!m_hiddenColumns.contains(column.rawValue()));
}

void ViewOptionsView::setOptions(const IconViewOptions& options)
{
    // Stored and shown before the preference is written, so an observer that runs during the write
    // finds the form already up to date.
    m_options = options;
    showOptions();
    // Equal options are not written again, which spares the preferences a write that changes
    // nothing.
    if (!(m_options == m_preferences.iconViewOptions()))
        m_preferences.setIconViewOptions(m_options);
}

} // namespace vf
