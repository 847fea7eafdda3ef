/*
 * Lets the user edit a toolbar live through two lists and a display mode box. No separate copy of
 * the arrangement is kept: a button handler calls the toolbar, then reload() rebuilds both lists
 * from the toolbar and its delegate. A row number in the left list is therefore used directly as
 * an index into the toolbar's items. The constructor leaves the lists empty, so reload() has to
 * run before there is anything to show.
 */
#include "Toolbar/ToolbarCustomizationDialog.h"

#include "Toolbar/Toolbar.h"
#include "Toolbar/ToolbarItem.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace vf {

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("ToolbarCustomizationDialog", text);
}

// Spaces may stand in a toolbar several times, so reload() goes on offering them while they are
// shown.
bool repeats(const QString& identifier)
{
    return identifier == QLatin1String(Toolbar::flexibleSpaceItem) || identifier == QLatin1String(Toolbar::spaceItem);
}

// The entry copies the icon and texts, so it may outlive its item; reload() depends on this for
// its short-lived palette copies. The identifier under Qt::UserRole is what addChosen() hands to
// the toolbar. The list that receives the entry owns it.
QListWidgetItem* row(const ToolbarItem& item)
{
    QIcon image = item.image();
    // A group shows its first segment's image.
    if (const auto* group = qobject_cast<const ToolbarItemGroup*>(&item); image.isNull() && group
        && !group->segments().empty())
        image = group->segments().front().image;
    auto* entry = new QListWidgetItem(image, item.paletteLabel());
    entry->setData(Qt::UserRole, item.identifier());
    entry->setToolTip(item.toolTip());
    return entry;
}

} // namespace

ToolbarCustomizationDialog::ToolbarCustomizationDialog(Toolbar& toolbar, QWidget* parent)
    : QDialog(parent)
    , m_toolbar(toolbar)
{
    setWindowTitle(localized("Customize Toolbar"));
    setWindowModality(Qt::WindowModal);

    m_current = new QListWidget(this);
    m_current->setObjectName(QStringLiteral("toolbarItems"));
    m_available = new QListWidget(this);
    m_available->setObjectName(QStringLiteral("availableItems"));
    for (QListWidget* list : {m_current, m_available}) {
        list->setIconSize(QSize(20, 20));
        list->setUniformItemSizes(true);
    }
    m_add = new QPushButton(localized("Add"), this);
    m_remove = new QPushButton(localized("Remove"), this);
    m_up = new QPushButton(localized("Move Up"), this);
    m_down = new QPushButton(localized("Move Down"), this);
    auto* defaults = new QPushButton(localized("Restore Default Set"), this);
    m_modes = new QComboBox(this);
    m_modes->addItem(localized("Icon and Text"), int(Toolbar::DisplayMode::iconAndLabel));
    m_modes->addItem(localized("Icon Only"), int(Toolbar::DisplayMode::iconOnly));
    m_modes->addItem(localized("Text Only"), int(Toolbar::DisplayMode::labelOnly));
    // One button is enough: edits are already applied, so closing has nothing to commit and Escape
    // undoes nothing.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(localized("Done"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(localized("Toolbar items:"), this), 0, 0);
    grid->addWidget(new QLabel(localized("Available items:"), this), 0, 2);
    grid->addWidget(m_current, 1, 0);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(m_add);
    middle->addWidget(m_remove);
    middle->addSpacing(12);
    middle->addWidget(m_up);
    middle->addWidget(m_down);
    middle->addStretch();
    grid->addLayout(middle, 1, 1);
    grid->addWidget(m_available, 1, 2);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(localized("Show:"), this));
    bottom->addWidget(m_modes);
    bottom->addStretch();
    bottom->addWidget(defaults);
    bottom->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(bottom);
    resize(620, 420);

    connect(m_add, &QPushButton::clicked, this, &ToolbarCustomizationDialog::addChosen);
    connect(m_remove, &QPushButton::clicked, this, &ToolbarCustomizationDialog::removeChosen);
    connect(m_up, &QPushButton::clicked, this, [this] { moveChosen(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveChosen(1); });
    connect(defaults, &QPushButton::clicked, this, &ToolbarCustomizationDialog::restoreDefaults);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_available, &QListWidget::itemDoubleClicked, this, &ToolbarCustomizationDialog::addChosen);
    connect(m_current, &QListWidget::currentRowChanged, this, &ToolbarCustomizationDialog::updateButtons);
    connect(m_available, &QListWidget::currentRowChanged, this, &ToolbarCustomizationDialog::updateButtons);
    // The activated signal comes from the user's choice only, so reload() can set the index
    // without calling back into the toolbar.
    connect(m_modes, &QComboBox::activated, this, [this](int index) {
        m_toolbar.setDisplayMode(Toolbar::DisplayMode(m_modes->itemData(index).toInt()));
    });
    // Catches changes made elsewhere while the dialog is open. A hidden dialog skips them and
    // needs reload() before it is shown again.
    connect(&m_toolbar, &Toolbar::itemIdentifiersChanged, this, [this] {
        if (isVisible())
            reload();
    });
}

void ToolbarCustomizationDialog::reload()
{
    const int currentRow = m_current->currentRow();
    const int availableRow = m_available->currentRow();
    m_current->clear();
    m_available->clear();
    for (const ToolbarItem* item : m_toolbar.items())
        m_current->addItem(row(*item));

    ToolbarDelegate* delegate = m_toolbar.delegate();
    if (delegate) {
        const QStringList shown = m_toolbar.itemIdentifiers();
        QStringList offered;
        for (const QString& identifier : delegate->toolbarAllowedItemIdentifiers(m_toolbar)) {
            // With print and space both shown and allowed, print is left out but space is offered
            // again; an identifier the delegate lists twice is taken once.
            if (offered.contains(identifier) || (shown.contains(identifier) && !repeats(identifier)))
                continue;
            offered << identifier;
            // The palette's own copy, never inserted.
            std::unique_ptr<ToolbarItem> copy(delegate->toolbarItem(m_toolbar, identifier, false));
            if (!copy)
                copy.reset(m_toolbar.makeStandardItem(identifier));
            if (copy)
                m_available->addItem(row(*copy));
        }
    }
    // Keeps the row number, not the item: with row 4 chosen and four rows left, min(4, 3) picks
    // row 3. An empty list gives -1, no choice.
    m_current->setCurrentRow(std::min(currentRow, m_current->count() - 1));
    m_available->setCurrentRow(std::min(availableRow, m_available->count() - 1));
    m_modes->setCurrentIndex(m_modes->findData(int(m_toolbar.displayMode())));
    // Called directly because currentRowChanged stays silent when a row is -1 before and after.
    updateButtons();
}

void ToolbarCustomizationDialog::addChosen()
{
    QListWidgetItem* chosen = m_available->currentItem();
    if (!chosen)
        return;
    // What is needed from the lists is read before insertItem() starts: if the toolbar reports the
    // change, reload() runs inside that call and deletes the chosen entry.
    const int after = m_current->currentRow();
    // Row 1 gives place 2; with no row chosen in a toolbar of five, the place is 5, the end.
    const int at = after < 0 ? int(m_toolbar.items().size()) : after + 1;
    m_toolbar.insertItem(chosen->data(Qt::UserRole).toString(), at);
    reload();
    m_current->setCurrentRow(std::min(at, m_current->count() - 1));
}

void ToolbarCustomizationDialog::removeChosen()
{
    const int chosen = m_current->currentRow();
    if (chosen < 0)
        return;
    // The row number survives the reload, so the item after the removed one becomes the chosen one
    // and Remove can be pressed repeatedly.
    m_toolbar.removeItem(chosen);
    reload();
}

void ToolbarCustomizationDialog::moveChosen(int delta)
{
    const int chosen = m_current->currentRow();
    const int to = chosen + delta;
    // The chosen row needs its own test: with none, -1 + 1 gives 0, which looks like a valid
    // target.
    if (chosen < 0 || to < 0 || to >= m_current->count())
        return;
    m_toolbar.moveItem(chosen, to);
    reload();
    // reload() restores the old row number, now held by the neighbour; this follows the moved item
    // so that it can be moved again.
    m_current->setCurrentRow(to);
}

void ToolbarCustomizationDialog::restoreDefaults()
{
    if (ToolbarDelegate* delegate = m_toolbar.delegate())
        m_toolbar.setItemIdentifiers(delegate->toolbarDefaultItemIdentifiers(m_toolbar));
    reload();
}

void ToolbarCustomizationDialog::updateButtons()
{
    const int chosen = m_current->currentRow();
    m_add->setEnabled(m_available->currentItem() != nullptr);
    m_remove->setEnabled(chosen >= 0);
    m_up->setEnabled(chosen > 0);
    m_down->setEnabled(chosen >= 0 && chosen + 1 < m_current->count());
}

} // namespace vf
