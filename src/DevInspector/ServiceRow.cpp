#include "DevInspector/ServiceRow.h"

#include "Containers/ContainerControl.h"
#include "DevInspector/CardText.h"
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
#include <QPushButton>
#include <QStringList>
#include <QToolButton>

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
    if (!Qt::mightBeRichText(tip))
        return tip;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(tip.toHtmlEscaped());
}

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

// A container's name as a link-coloured, borderless button of plain text.
QToolButton* containerLink(const ContainerInfo& container, const ServiceRow::Open& open)
{
    auto* link = new QToolButton;
    link->setAutoRaise(true);
    link->setToolButtonStyle(Qt::ToolButtonTextOnly);
    link->setText(container.name);
    link->setFont(CardText::font(11));
    link->setCursor(Qt::PointingHandCursor);
    QPalette palette = link->palette();
    palette.setColor(QPalette::ButtonText, InspectorColors::link(ThemeStyle::appearance(), palette));
    link->setPalette(palette);
    QStringList tip;
    if (!container.status.isEmpty())
        tip << container.status;
    tip << text("Show its files", "Inspector, Compose: tooltip on a container");
    link->setToolTip(plainToolTip(tip.join(QStringLiteral(" · "))));
    QSizePolicy policy = link->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    link->setSizePolicy(policy);
    QObject::connect(link, &QToolButton::clicked, link, [open, id = container.id] {
        if (open)
            open(id);
    });
    return link;
}

} // namespace

QString ServiceRow::symbol(ContainerAction action)
{
    switch (action) {
    case ContainerAction::start:
        return QStringLiteral("play.fill");
    case ContainerAction::stop:
        return QStringLiteral("stop.fill");
    case ContainerAction::restart:
        return QStringLiteral("arrow.clockwise");
    case ContainerAction::pause:
        return QStringLiteral("pause.fill");
    case ContainerAction::unpause:
        return QStringLiteral("playpause.fill");
    }
    return {};
}

ServiceRow::ServiceRow(const ComposeInspectorView::Service& service, Open open, Act act, QWidget* parent)
    : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(serviceRowAccessible);
        return true;
    }();
    (void)installed;

    m_running = std::any_of(service.containers.begin(), service.containers.end(),
                            [](const ContainerInfo& container) { return container.isRunning(); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* partsView = new QWidget;
    auto* partsLayout = new QHBoxLayout(partsView);
    partsLayout->setContentsMargins(0, 0, 0, 0);
    partsLayout->setSpacing(6);
    m_parts = parts(service, m_running, open);
    for (QWidget* part : m_parts)
        partsLayout->addWidget(part, 0, Qt::AlignVCenter);
    // The parts keep to the leading edge, the button to the trailing one.
    row->addWidget(partsView, 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (!service.containers.empty()) {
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
    // The name gives way after the links do.
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    views.push_back(name);

    if (service.containers.empty()) {
        views.push_back(CardText::label(text("not created", "Inspector, Compose: a service with no container yet"),
                                        CardText::font(11), CardText::Tone::tertiary, Qt::ElideRight));
        return views;
    }
    for (const ContainerInfo& container : service.containers)
        views.push_back(containerLink(container, open));
    return views;
}

QPushButton* ServiceRow::actionButton(ContainerAction action, const ComposeInspectorView::Service& service, Act act)
{
    const QString title = ContainerControl::title(action);
    auto* button = new QPushButton;
    button->setFlat(true);
    button->setObjectName(symbol(action));
    button->setIcon(symbolIcon(symbol(action), 10,
                               InspectorColors::secondary(ThemeStyle::appearance(), button->palette())));
    button->setIconSize(QSize(10, 10));
    button->setFixedSize(22, 22);
    button->setAutoDefault(false);
    button->setToolTip(title);
    button->setAccessibleName(title + QLatin1Char(' ') + service.name);
    QObject::connect(button, &QPushButton::clicked, button, [action, act = std::move(act), containers = service.containers] {
        if (act)
            act(action, containers);
    });
    return button;
}

} // namespace vf
