/*
 * Builds the row of one Compose service. The constructor finds out whether a container runs, takes
 * the widgets from parts(), gives each a resistance and hands them to PartsLayout, which decides
 * who shrinks in a narrow row. A start or stop button follows if there are containers. The row is
 * a snapshot: running state, colours and texts are set once, and the callbacks carry their own
 * copies of ids and containers instead of referring to the service.
 */
#include "DevInspector/ServiceRow.h"

#include "Containers/ContainerControl.h"
#include "DevInspector/ActionButton.h"
#include "DevInspector/CardText.h"
#include "DevInspector/ContainerInspectorView.h"
#include "DevInspector/LinkButton.h"
#include "Icons/SymbolPixmap.h"
#include "Inspecting/InspectorColors.h"
#include "Theme/ThemeStyle.h"
#include "WindowSheets/ElidedLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QStringList>
#include <QStyle>

#include <algorithm>

namespace vf {

namespace {

QString text(const char* source, const char* comment)
{
    return QCoreApplication::translate("ComposeInspectorView", source, comment);
}

// Tooltips take markup when the text looks like it: a status text never does.
QString plainToolTip(const QString& tip)
{
    // Text that Qt might take for markup is escaped and wrapped in a paragraph, so a status like
    // "<b>x</b>" shows its angle brackets. The pre style keeps spaces and line breaks, which rich
    // text would otherwise collapse.
    if (!Qt::mightBeRichText(tip))
        return tip;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(tip.toHtmlEscaped());
}

// Adds only the grouping role; what is read out is the accessible name the constructor sets.
class ServiceRowAccessible final : public QAccessibleWidget {
public:
    explicit ServiceRowAccessible(ServiceRow* row) : QAccessibleWidget(row, QAccessible::Grouping) {}
};

QAccessibleInterface* serviceRowAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(ServiceRow::staticMetaObject.className()) && object && object->isWidgetType())
        return new ServiceRowAccessible(static_cast<ServiceRow*>(object));
    return nullptr;
}

// A container's name as a link; its tooltip says what a click does.
LinkButton* containerLink(const ContainerInfo& container, const ServiceRow::Open& open)
{
    // The callback and the id are captured by value, because the link outlives both arguments.
    auto* link = new LinkButton(container.name, CardText::font(11), [open, id = container.id] {
        if (open)
            open(id);
    });
    // Status first, then the hint, as in "Up 2 hours · Show its files"; without a status the hint
    // stands alone.
    QStringList tip;
    if (!container.status.isEmpty())
        tip << container.status;
    tip << text("Show its files", "Inspector, Compose: tooltip on a container");
    link->setToolTip(plainToolTip(tip.join(QStringLiteral(" · "))));
    return link;
}

// One line of parts, each centred on the line. When the line is narrower than the parts ask
// for, the parts with the lowest resistance give way first, down to their minimum, before the
// next ones do; a box layout would take from all of them alike.
class PartsLayout final : public QLayout {
public:
    explicit PartsLayout(QWidget* parent) : QLayout(parent) {}
    ~PartsLayout() override
    {
        // The layout owns its items and the base class does not delete them. takeAt() shortens the
        // list each time, which ends the loop. The widgets themselves belong to their parent
        // widget.
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    void add(QWidget* widget, int resistance)
    {
        // Makes the widget a child of the layout's parent widget; a layout item alone would not do
        // that.
        addChildWidget(widget);
        m_items.push_back({new QWidgetItem(widget), resistance});
        invalidate();
    }

    // Items added through the general QLayout interface rank between the name (250) and the fixed
    // parts (750).
    void addItem(QLayoutItem* item) override { m_items.push_back({item, 500}); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override
    {
        return index >= 0 && index < count() ? m_items[std::size_t(index)].item : nullptr;
    }
    // Null for an index out of range is part of the QLayout contract: callers walk the items until
    // they get it.
    QLayoutItem* takeAt(int index) override
    {
        if (index < 0 || index >= count())
            return nullptr;
        QLayoutItem* item = m_items[std::size_t(index)].item;
        m_items.erase(m_items.begin() + index);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }

    QSize sizeHint() const override { return measured(&QLayoutItem::sizeHint); }
    QSize minimumSize() const override { return measured(&QLayoutItem::minimumSize); }

    // Starts from the preferred widths and takes away the excess, lowest resistance first.
    // Example: width 200, spacing 6, dot 7, name 80, links of 100 and 60 with a minimum of 20
    // each. The parts want 247 + 18 = 265, so 65 must go. The links have 80 + 40 = 120 to give;
    // their shares are 43 and 21, and the last link also takes the remaining 1. They end at 57 and
    // 38, and the name keeps its 80.
    void setGeometry(const QRect& rect) override
    {
        // Must come first: contentsRect() is computed from the rectangle stored here.
        QLayout::setGeometry(rect);
        const QRect area = contentsRect();
        std::vector<int> widths;
        std::vector<int> minimums;
        int wanted = 0;
        int shown = 0;
        for (const Part& part : m_items) {
            const bool empty = part.item->isEmpty();
            widths.push_back(empty ? 0 : part.item->sizeHint().width());
            // Capped at the preferred width, so the room computed below cannot be negative.
            minimums.push_back(empty ? 0 : std::min(part.item->minimumSize().width(), widths.back()));
            wanted += widths.back();
            shown += empty ? 0 : 1;
        }
        // Spacing counts only between parts that are shown. A negative result means spare width,
        // which stays unused after the last part.
        int over = wanted + spacing() * std::max(shown - 1, 0) - area.width();
        std::vector<int> resistances;
        for (const Part& part : m_items)
            resistances.push_back(part.resistance);
        // Leaves each resistance once, in ascending order: 750, 250, 249, 249 becomes 249, 250,
        // 750.
        std::sort(resistances.begin(), resistances.end());
        resistances.erase(std::unique(resistances.begin(), resistances.end()), resistances.end());
        for (int resistance : resistances) {
            if (over <= 0)
                break;
            int room = 0;
            for (std::size_t index = 0; index < m_items.size(); ++index)
                if (m_items[index].resistance == resistance)
                    room += widths[index] - minimums[index];
            // What this level cannot give stays in over for the next one. If excess remains after
            // the last level, the parts extend past the area.
            const int taken = std::min(over, room);
            // Shared by how far each can give way; the rounding falls to the last.
            int left = taken;
            std::size_t last = m_items.size();
            for (std::size_t index = 0; index < m_items.size(); ++index) {
                // Parts without slack are passed over, so the rounding remainder goes to one that
                // can shrink.
                if (m_items[index].resistance != resistance || widths[index] == minimums[index])
                    continue;
                // Multiplied in 64 bits, as the product of two widths could exceed an int. The
                // division rounds down, so the shares never add up to more than taken.
                const int share = int(qint64(widths[index] - minimums[index]) * taken / std::max(room, 1));
                widths[index] -= share;
                left -= share;
                last = index;
            }
            if (last < m_items.size())
                widths[last] -= left;
            over -= taken;
        }
        // Positions are worked out from left to right here; visualRect() below mirrors them within
        // the area for right-to-left layouts.
        int x = area.left();
        for (std::size_t index = 0; index < m_items.size(); ++index) {
            QLayoutItem* item = m_items[index].item;
            if (item->isEmpty())
                continue;
            // A part gets no more than its preferred height: 14 in an area of 22 sits 4 below the
            // top.
            const int height = std::min(item->sizeHint().height(), area.height());
            const QRect placed(x, area.top() + (area.height() - height) / 2, widths[index], height);
            item->setGeometry(QStyle::visualRect(parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight,
                                                 area, placed));
            x += widths[index] + spacing();
        }
    }

private:
    struct Part {
        QLayoutItem* item;
        int resistance;
    };

    // Adds the widths, takes the greatest height and skips empty items. The member pointer selects
    // preferred or minimum size, so both follow the same rule. Parts of 7, 80 and 60 with spacing
    // 6 and no margins measure 147 + 12 = 159.
    QSize measured(QSize (QLayoutItem::*size)() const) const
    {
        int width = 0;
        int height = 0;
        int shown = 0;
        for (const Part& part : m_items) {
            if (part.item->isEmpty())
                continue;
            const QSize one = (part.item->*size)();
            width += one.width();
            height = std::max(height, one.height());
            ++shown;
        }
        const QMargins margins = contentsMargins();
        return {width + spacing() * std::max(shown - 1, 0) + margins.left() + margins.right(),
                height + margins.top() + margins.bottom()};
    }

    std::vector<Part> m_items;
};

// How firmly each part keeps its width: the links give way before the name.
constexpr int linkResistance = 249;
// Only the order of these values matters, not their distance: the name starts to shrink once the
// links have no room left.
constexpr int nameResistance = 250;
constexpr int fixedResistance = 750;

} // namespace

ServiceRow::ServiceRow(const ComposeInspectorView::Service& service, Open open, Act act, QWidget* parent)
    : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(serviceRowAccessible);
        return true;
    }();
    (void)installed;

    // False for a service without containers; one running container among several is enough for
    // true.
    m_running = std::any_of(service.containers.begin(), service.containers.end(),
                            [](const ContainerInfo& container) { return container.isRunning(); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* partsView = new QWidget;
    auto* partsLayout = new PartsLayout(partsView);
    partsLayout->setContentsMargins(0, 0, 0, 0);
    partsLayout->setSpacing(6);
    m_parts = parts(service, m_running, open);
    // Relies on the order parts() returns: the name must be at index 1. The dot and the "not
    // created" label are neither links nor at that index, so they get the fixed resistance.
    for (std::size_t index = 0; index < m_parts.size(); ++index) {
        QWidget* part = m_parts[index];
        const int resistance = qobject_cast<LinkButton*>(part) ? linkResistance
                               : index == 1                     ? nameResistance
                                                                : fixedResistance;
        partsLayout->add(part, resistance);
    }
    // The parts keep to the leading edge, the button to the trailing one.
    row->addWidget(partsView, 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (!service.containers.empty()) {
        // A partly running service gets stop, not start. Without containers m_button stays null.
        m_button = actionButton(m_running ? ContainerAction::stop : ContainerAction::start, service, std::move(act));
        row->addWidget(m_button, 0, Qt::AlignVCenter);
    }

    QString state;
    if (m_running)
        state = text("Running", "Container state");
    else if (!service.containers.empty())
        state = text("Not Running", "Container state: stopped, exited or created");
    else
        state = text("not created", "Inspector, Compose: a service with no container yet");
    setAccessibleName(service.name + QStringLiteral(", ") + state);
}

std::vector<QWidget*> ServiceRow::parts(const ComposeInspectorView::Service& service, bool running, const Open& open)
{
    std::vector<QWidget*> views;
    // The application's palette, since this static method has no row to ask. The colours are fixed
    // here and do not follow later changes.
    const QPalette palette = QGuiApplication::palette();
    const Appearance appearance = ThemeStyle::appearance();
    auto* dot = new QLabel;
    dot->setObjectName(running ? QStringLiteral("circle.fill") : QStringLiteral("circle"));
    dot->setPixmap(symbolPixmap(dot->objectName(), 7,
                                running ? InspectorColors::success(appearance, palette)
                                        : InspectorColors::tertiary(appearance, palette)));
    dot->setFixedSize(7, 7);
    views.push_back(dot);

    ElidedLabel* name = CardText::label(service.name, CardText::font(12, QFont::Medium), CardText::Tone::primary,
                                        Qt::ElideRight);
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    views.push_back(name);

    // The label takes the place of the links, so the result has at least three widgets.
    if (service.containers.empty()) {
        views.push_back(ContainerInspectorView::small(
            text("not created", "Inspector, Compose: a service with no container yet"),
            InspectorColors::tertiary(appearance, palette)));
        return views;
    }
    for (const ContainerInfo& container : service.containers)
        views.push_back(containerLink(container, open));
    return views;
}

ActionButton* ServiceRow::actionButton(ContainerAction action, const ComposeInspectorView::Service& service, Act act)
{
    const QString title = ContainerControl::title(action);
    // The click passes on all the service's containers, running or not, as they were when the
    // button was made.
    auto* button = new ActionButton(QString(), ContainerControl::symbol(action), [action, act = std::move(act), containers = service.containers] {
        if (act)
            act(action, containers);
    });
    button->setFlat(true);
    // Image only, in the card's secondary tint.
    button->setIcon(symbolIcon(ContainerControl::symbol(action), 10,
                               InspectorColors::secondary(ThemeStyle::appearance(), button->palette())));
    button->setToolTip(title);
    // The button has no visible text. Adding the service's name tells the buttons of several rows
    // apart for assistive technology.
    button->setAccessibleName(title + QLatin1Char(' ') + service.name);
    return button;
}

} // namespace vf
