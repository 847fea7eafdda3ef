/*
 * Builds the panel's row of controls and turns what the user does there into calls on function
 * members. State is pushed in through the setters, and those for the mode and the icon size block
 * signals so that a pushed value is not reported back as a choice. Action buttons and menu items
 * both carry an action's tag and end in run(), which checks the action against a target before
 * calling out. The menu is rebuilt when the target changes and again each time it opens.
 */
#include "PreviewingView/PreviewControls.h"

#include "Icons/SymbolPixmap.h"
#include "Previewing/PreviewCommandTarget.h"
#include "ThemeView/ThemeStyleView.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <cmath>

namespace vf {

namespace {

constexpr int symbolSize = 16;

// The colour is taken from the view's palette at the time of the call.
QIcon symbol(const QWidget& view, const char* name)
{
    return symbolIcon(QString::fromLatin1(name), symbolSize, view.palette().color(QPalette::WindowText));
}

// A symbol button; its text shows where no image exists for the symbol.
void setSymbol(QAbstractButton& button, const char* name, const QString& text)
{
    const QIcon icon = symbol(button, name);
    button.setIcon(icon);
    if (icon.isNull())
        button.setText(text);
}

// The tag stored here is what the click handler reads back and gives to run(). The button has no
// parent until the row's layout adopts it.
QPushButton* actionButton(PreviewAction action)
{
    auto* button = new QPushButton(PreviewActions::title(action));
    button->setProperty("tag", PreviewActions::tag(action));
    button->setAutoDefault(false);
    return button;
}

struct SortChoice {
    const char* title;
    PreviewListing::Key key;
};

// The titles are only marked for translation here and are translated when the menu is built. The
// context must stay the same as in addSortItem(), or the lookup finds nothing.
constexpr SortChoice sortChoices[] {
    {QT_TRANSLATE_NOOP("PreviewControls", "Name"), PreviewListing::Key::name},
    {QT_TRANSLATE_NOOP("PreviewControls", "Kind"), PreviewListing::Key::kind},
    {QT_TRANSLATE_NOOP("PreviewControls", "Date Modified"), PreviewListing::Key::modified},
    {QT_TRANSLATE_NOOP("PreviewControls", "Size"), PreviewListing::Key::size},
};

} // namespace

PreviewControls::PreviewControls(QWidget* parent)
    : QWidget(parent)
    , m_search(new QLineEdit)
    , m_openButton(actionButton(PreviewAction::open))
    , m_showButton(actionButton(PreviewAction::showInVellFiles))
    , m_more(new QToolButton)
    , m_modeControl(new QWidget)
    , m_modes(new QButtonGroup(this))
    , m_sizeSlider(new QSlider(Qt::Horizontal))
    , m_backButton(new QToolButton)
{
    setObjectName(QStringLiteral("previewControls"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);

    m_modeControl->setObjectName(QStringLiteral("previewModeControl"));
    m_modeControl->setAccessibleName(tr("View"));
    auto* segments = new QHBoxLayout(m_modeControl);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    const struct {
        PreviewViewMode mode;
        const char* symbol;
        QString title;
    } modes[] {
        {PreviewViewMode::list, "list.bullet", tr("View as List")},
        {PreviewViewMode::icons, "square.grid.2x2", tr("View as Icons")},
    };
    for (const auto& mode : modes) {
        auto* segment = new QToolButton;
        segment->setCheckable(true);
        segment->setAutoRaise(true);
        setSymbol(*segment, mode.symbol, mode.title);
        segment->setToolTip(mode.title);
        segment->setAccessibleDescription(mode.title);
        // The mode's raw value is the button's id, which lets modeButton() find the segment and
        // modeChanged() turn a click back into a mode.
        m_modes->addButton(segment, mode.mode.rawValue());
        segments->addWidget(segment);
    }
    m_modes->setExclusive(true);
    m_modes->button(PreviewViewMode::list)->setChecked(true);
    // idClicked comes from clicks, not from setChecked(). It also comes for a click on the segment
    // already checked.
    connect(m_modes, &QButtonGroup::idClicked, this, &PreviewControls::modeChanged);
    m_modeControl->setEnabled(false);

    setSymbol(*m_backButton, "chevron.left", tr("Back"));
    m_backButton->setObjectName(QStringLiteral("previewBack"));
    m_backButton->setAccessibleDescription(tr("Back"));
    m_backButton->setToolTip(tr("Back"));
    connect(m_backButton, &QToolButton::clicked, this, [this] {
        if (onBack)
            onBack();
    });
    m_backButton->setEnabled(false);
    m_backButton->hide();

    m_search->setObjectName(QStringLiteral("previewFilter"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(100);
    m_search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Sent after every edit by the user, the clear button's too, never for setText().
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (onQuery)
            onQuery(text);
    });
    // Lets eventFilter() see Return before the field handles it.
    m_search->installEventFilter(this);
    // Starts as an enabled filter; the scope argument is used only when a document is searched.
    configureSearch(false, true, PreviewSearchScope::document);

    m_sizeSlider->setObjectName(QStringLiteral("previewIconSize"));
    m_sizeSlider->setRange(minimumIconSize, maximumIconSize);
    // Set before the connection below, so the starting size is not reported as a change.
    m_sizeSlider->setValue(startIconSize);
    // With tracking on, sizes are reported throughout a drag, not just at its end.
    m_sizeSlider->setTracking(true);
    m_sizeSlider->setFixedWidth(100);
    m_sizeSlider->setAccessibleName(tr("Icon size"));
    connect(m_sizeSlider, &QSlider::valueChanged, this, [this](int value) { sizeChanged(value); });
    m_sizeSlider->hide();

    // The button gives run() no target of its own, so the target current at the click is used.
    for (QPushButton* button : {m_openButton, m_showButton})
        connect(button, &QPushButton::clicked, this, [this, button] { run(button->property("tag").toInt()); });

    m_more->setObjectName(QStringLiteral("previewActions"));
    m_more->setAccessibleName(tr("Actions"));
    setSymbol(*m_more, "ellipsis", tr("Actions"));
    m_more->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_more);
    m_more->setMenu(menu);
    // Rebuilt as it opens, so that it shows what the current target allows at that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillMenu(*menu); });

    row->addWidget(m_modeControl);
    row->addWidget(m_backButton);
    row->addWidget(m_search, 1);
    row->addWidget(m_sizeSlider);
    row->addWidget(m_openButton);
    row->addWidget(m_showButton);
    row->addWidget(m_more);

    ThemeStyleView::bind(*this, ThemeSurfaceRole::content);
    ThemeStyleView::bind(*m_search, ThemeSurfaceRole::preview);
    // Comes last because it touches the buttons and the menu. With no target, all three buttons
    // start disabled.
    update(nullptr);
}

PreviewControls::~PreviewControls() = default;

// Null when no segment has this mode's raw value as its id.
QAbstractButton* PreviewControls::modeButton(PreviewViewMode mode) const
{
    return m_modes->button(mode.rawValue());
}

// The target is stored first, since fillMenu() reads the member. The menu button is enabled for
// any target, even one that permits none of the actions.
void PreviewControls::update(Target target)
{
    m_target = std::move(target);
    m_openButton->setEnabled(offers(PreviewAction::open, m_target));
    m_showButton->setEnabled(offers(PreviewAction::showInVellFiles, m_target));
    m_more->setEnabled(m_target != nullptr);
    fillMenu(*m_more->menu());
}

void PreviewControls::configureSearch(bool document, bool enabled, PreviewSearchScope scope)
{
    // Also decides whether eventFilter() takes Return as Find Next.
    m_searchesDocument = document;
    const QString text = document ? label(scope) : tr("Filter");
    m_search->setPlaceholderText(text);
    m_search->setAccessibleName(text);
    // The filter never searches or downloads whole folders.
    m_search->setToolTip(document ? hint(scope) : tr("Filters loaded items only."));
    m_search->setEnabled(enabled);
}

// The menu has no parent, so the caller owns it. Unlike the menu behind the button, it is filled
// once and keeps the target and sort order of this moment.
QMenu* PreviewControls::actionMenu()
{
    auto* menu = new QMenu;
    addActionItems(*menu);
    menu->addSeparator();
    addSortItem(*menu);
    return menu;
}

void PreviewControls::setIcons(bool icons)
{
    m_icons = icons;
    placeShowButton();
}

void PreviewControls::setMode(PreviewViewMode mode)
{
    // Checking one segment unchecks the other, as the group is exclusive. An unknown mode has no
    // segment and is ignored.
    if (QAbstractButton* segment = modeButton(mode); segment && !segment->isChecked()) {
        const QSignalBlocker quiet(m_modes);
        segment->setChecked(true);
    }
}

void PreviewControls::setIconSize(double size)
{
    if (!std::isfinite(size))
        return;
    const QSignalBlocker quiet(m_sizeSlider);
    m_sizeSlider->setValue(int(std::lround(size)));
}

void PreviewControls::run(int tag, const Target& carried)
{
    const std::optional<PreviewAction> action = PreviewActions::fromTag(tag);
    // Held here: the action may close the panel and this bar with it.
    const Target target = carried ? carried : m_target;
    // Permission is asked again here, since the enabled state of a button or item dates from the
    // last update or menu fill. An unknown tag also ends here.
    if (!action || !target || !offers(*action, target) || !onAction)
        return;
    // Copied for the same reason as the target: destroying this bar would destroy the function
    // while it runs. No member may be touched after the call.
    const auto act = onAction;
    act(*action, *target);
}

void PreviewControls::sizeChanged(double value)
{
    if (std::isfinite(value) && onIconSize)
        onIconSize(value);
}

void PreviewControls::modeChanged(int index)
{
    // An id that matches no mode is ignored.
    if (const std::optional<PreviewViewMode> mode = PreviewViewMode::fromRawValue(index); mode && onMode)
        onMode(*mode);
}

void PreviewControls::chooseSort(PreviewListing::Key key)
{
    if (onOrder)
        onOrder(key);
}

// Without a target or a canPerform callback the answer is no, so the actions stay disabled until
// both are set.
bool PreviewControls::offers(PreviewAction action, const Target& target) const
{
    return target && canPerform && canPerform(action, *target);
}

void PreviewControls::fillMenu(QMenu& menu)
{
    // The item just chosen may be what brought this rebuild: the old items go once it returns.
    for (QAction* item : menu.actions()) {
        // removeAction() takes the item out without deleting it. The loop walks the list that
        // actions() returned, so removing items does not disturb it. Only items this menu owns are
        // deleted.
        menu.removeAction(item);
        if (item->parent() == &menu)
            item->deleteLater();
        // A submenu's item belongs to the submenu, not to this menu, so the parent test above
        // passes it by and the submenu is deleted here. The item can still be read, because
        // deleteLater() only queues the deletion.
        if (QMenu* submenu = item->menu(); submenu && submenu->parent() == &menu)
            submenu->deleteLater();
    }
    addActionItems(menu);
    menu.addSeparator();
    addSortItem(menu);
}

void PreviewControls::addActionItems(QMenu& menu)
{
    // Actions the target does not permit are listed too, but disabled.
    for (PreviewAction action : PreviewActions::all) {
        QAction* item = menu.addAction(PreviewActions::title(action));
        const int tag = PreviewActions::tag(action);
        item->setData(tag);
        item->setEnabled(offers(action, m_target));
        // The target of the moment the menu was made: chosen after the selection moved on, the
        // item finds it stale and does nothing.
        connect(item, &QAction::triggered, this, [this, tag, target = m_target] { run(tag, target); });
    }
}

void PreviewControls::addSortItem(QMenu& menu)
{
    auto* submenu = new QMenu(tr("Sort By"), &menu);
    for (const SortChoice& choice : sortChoices) {
        QAction* item = submenu->addAction(QCoreApplication::translate("PreviewControls", choice.title));
        item->setCheckable(true);
        // The check mark and the arrow go to the key in m_order, with the arrow up for ascending.
        // A click toggles the mark at once, but a refill of the menu sets it from m_order again.
        const bool current = choice.key == m_order.key;
        item->setChecked(current);
        if (current)
            item->setIcon(symbol(*this, m_order.ascending ? "arrow.up" : "arrow.down"));
        item->setData(PreviewListing::rawValue(choice.key));
        // Choosing the key already in use is reported as well.
        connect(item, &QAction::triggered, this, [this, key = choice.key] { chooseSort(key); });
    }
    menu.addMenu(submenu);
}

bool PreviewControls::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses in the search field during document search are looked at; everything else
    // goes on to the base class. Shift with Return passes true to the callback.
    if (watched == m_search && event->type() == QEvent::KeyPress && m_searchesDocument) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Taken in find mode even with nobody to tell; in the filter Return stays the field's.
            if (onFindNext)
                onFindNext(key->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewControls::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The width is one of the two things the button's visibility depends on; setIcons() covers the
    // other.
    placeShowButton();
}

void PreviewControls::placeShowButton()
{
    // Both conditions are needed: list mode keeps the button at any width, and in icons mode a bar
    // exactly narrowWidth wide still shows it.
    m_showButton->setHidden(m_icons && width() < narrowWidth);
}

} // namespace vf
