/*
 * Lays out titles and value widgets in a two-column grid and reuses the widgets already shown
 * where it can. set() takes over the values it is given: updateInPlace() first tries to move their
 * texts or actions into the old widgets and deletes the new ones, and only if it refuses is the
 * grid rebuilt. A caller therefore cannot rely on a widget it passed in still existing afterwards.
 * The location line is one kind of value, a folder shown as a button, where mouse, keyboard and
 * accessibility all end in press().
 */
#include "Inspector/InspectorRows.h"

#include "Inspecting/InspectorColors.h"
#include "Inspector/InspectorCoordinatesView.h"
#include "Support/Format.h"
#include "Theme/ThemeStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace vf {

namespace {

// Invisible marks that isolate a piece of text from the writing direction around it, so that a
// right-to-left name cannot reorder the path beside it. The first-strong mark takes the direction
// from the text itself.
constexpr QChar leftToRightIsolate(0x2066);
constexpr QChar firstStrongIsolate(0x2068);
constexpr QChar popIsolate(0x2069);

QString colourName(QColor (*colour)(const Appearance&, const QPalette&))
{
    // The colour is written into the markup as it is now, so text made earlier keeps its old
    // colour until showPath() builds it again.
    return colour(ThemeStyle::appearance(), QPalette()).name(QColor::HexArgb);
}

QString span(const QString& text, int pixels, const QString& colour)
{
    // Escaping makes a name such as a<b appear as typed. Colour and text go into one arg() call,
    // so a name that contains %2 or %3 is not itself filled in.
    return QStringLiteral("<span style=\"font-size:%1px; color:%2\">%3</span>")
        .arg(pixels)
        .arg(colour, text.toHtmlEscaped());
}

// The root stays "/" and does not become "//".
QString withSlash(const QString& location)
{
    return location.endsWith(u'/') ? location : location + u'/';
}

void setForeground(QWidget& widget, const QColor& colour)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    widget.setPalette(palette);
}

// The line is announced and pressed as a button.
class LocationAccessible final : public QAccessibleWidget {
public:
    explicit LocationAccessible(InspectorLocationView* view)
        : QAccessibleWidget(view, QAccessible::Button)
    {
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<InspectorLocationView*>(widget())->press();
    }
};

QAccessibleInterface* locationAccessible(const QString& className, QObject* object)
{
    // Null for other classes lets Qt ask its other factories.
    if (className == QLatin1String("vf::InspectorLocationView") && object && object->isWidgetType())
        return new LocationAccessible(static_cast<InspectorLocationView*>(object));
    return nullptr;
}

} // namespace

// With leadsHere, "~/Docs" and "Notes" give the single line "~/Docs/Notes". Otherwise "Notes"
// comes first and "~/Docs" stands on a second line. An empty location leaves the name alone.
QString InspectorLocationView::plainText(const QString& name, const QString& location, bool leadsHere)
{
    QString line;
    if (leadsHere && !location.isEmpty())
        line += leftToRightIsolate + withSlash(location) + popIsolate;
    line += firstStrongIsolate + name + popIsolate;
    if (!leadsHere && !location.isEmpty())
        line += u'\n' + (firstStrongIsolate + location + popIsolate);
    return line;
}

// Keeps the same order and marks as plainText(), which supplies the tooltip, so a change to one
// belongs in both.
QString InspectorLocationView::text(const QString& name, const QString& location, bool leadsHere)
{
    const QString secondary = colourName(&InspectorColors::secondary);
    // The base direction is fixed, so the path stays left of the name even when the name is
    // written right to left.
    QString line = QStringLiteral("<div dir=\"ltr\">");
    if (leadsHere && !location.isEmpty())
        line += span(leftToRightIsolate + withSlash(location) + popIsolate, 12, secondary);
    line += span(firstStrongIsolate + name + popIsolate, 12, colourName(&InspectorColors::primary));
    if (!leadsHere && !location.isEmpty())
        line += QStringLiteral("<br>") + span(firstStrongIsolate + location + popIsolate, 11, secondary);
    return line + QStringLiteral("</div>");
}

InspectorLocationView::InspectorLocationView(const URL& folder, const URL& shownAs, const std::optional<QString>& name,
                                             const std::optional<QString>& location, bool locationLeadsHere,
                                             Action action, QWidget* parent)
    : QWidget(parent)
    , m_action(std::move(action))
    , m_folder(folder)
    , m_path(shownAs)
    , m_shownName(name)
    , m_nameText(name.value_or(QString::fromStdString(shownAs.lastPathComponent())))
    , m_locationLeadsHere(locationLeadsHere)
    , m_icon(new QLabel(this))
    , m_label(new QLabel(this))
{
    // A static is initialised once, so the factory is installed with the first line made and not
    // again for later ones.
    static const bool installed = (QAccessible::installFactory(&locationAccessible), true);
    (void)installed;
    // A given location wins even when it is empty. The root has no folder above it and keeps an
    // empty location.
    if (location)
        m_locationText = *location;
    else if (shownAs.path() != "/")
        m_locationText = Format::tildePath(shownAs.deletingLastPathComponent());
    m_icon->setPixmap(QIcon::fromTheme(QStringLiteral("folder")).pixmap(16, 16));
    m_icon->setFixedSize(16, 16);
    // The icon and the label let the mouse through, so this widget gets the events for the whole
    // line.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setTextFormat(Qt::RichText);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An ignored width lets the line become narrower than a long path, which then wraps.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_label, 1);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    showPath();
}

InspectorLocationView::~InspectorLocationView() = default;

QString InspectorLocationView::labelText() const
{
    return m_label->text();
}

bool InspectorLocationView::sameLine(const InspectorLocationView& other) const
{
    // The action is left out because std::function objects cannot be compared; updateInPlace()
    // moves the new one over instead.
    return m_folder == other.m_folder && m_path == other.m_path && m_shownName == other.m_shownName
           && m_locationText == other.m_locationText && m_locationLeadsHere == other.m_locationLeadsHere;
}

void InspectorLocationView::press()
{
    if (m_action)
        m_action();
}

void InspectorLocationView::showPath()
{
    const QString name = m_shownName ? *m_shownName
                         : m_path.path() == "/" ? m_nameText
                                                : QString::fromStdString(m_path.lastPathComponent());
    m_label->setText(text(name, m_locationText, m_locationLeadsHere));
    QString tip = plainText(name, m_locationText, m_locationLeadsHere);
    // The range takes in the three marks plainText() adds, so the tooltip does not carry them.
    tip.removeIf([](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2069; });
    setToolTip(tip);
    setAccessibleName(QCoreApplication::translate("InspectorLocationView", "Show “%1”",
                                                  "Inspector: the item’s folder, as a button that shows it")
                          .arg(m_nameText));
}

void InspectorLocationView::mouseReleaseEvent(QMouseEvent* event)
{
    // Acting on release, and only inside the line, lets the user call off a press by moving the
    // pointer away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        press();
}

void InspectorLocationView::keyPressEvent(QKeyEvent* event)
{
    // Return and the keypad's Enter are different keys in Qt. Other keys go to the base class,
    // which leaves them for the parent.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        press();
    else
        QWidget::keyPressEvent(event);
}

InspectorRows::InspectorRows(QWidget* parent)
    : QWidget(parent)
    , m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setVerticalSpacing(6);
    m_grid->setHorizontalSpacing(10);
}

InspectorRows::~InspectorRows() = default;

QLabel* InspectorRows::text(const QString& text)
{
    // Made without a parent: the label belongs to the caller until set() takes it over.
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A new policy drops the height-for-width that word wrap set: without it a wrapped value
    // gets the height of a guessed width and loses its last lines.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    setForeground(*label, InspectorColors::primary(ThemeStyle::appearance(), label->palette()));
    return label;
}

// If the titles and their number are unchanged and labels are already up, set() only takes the
// texts from these new labels and deletes them.
void InspectorRows::setText(const std::vector<std::pair<QString, QString>>& rows)
{
    std::vector<Row> made;
    made.reserve(rows.size());
    for (const auto& [title, value] : rows)
        made.emplace_back(title, text(value));
    set(made);
}

bool InspectorRows::updateInPlace(const std::vector<Row>& rows)
{
    // Each row puts two items in the grid, so three rows need six. Any other count means that a
    // widget has been deleted or moved away, and only a rebuild puts that right.
    if (rows.size() != m_shown.size() || std::size_t(m_grid->count()) != 2 * m_shown.size())
        return false;
    // All rows are checked before the first one is changed: after a refusal set() still needs
    // every new widget intact.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [title, value] = rows[i];
        QWidget* shown = m_shown[i].second;
        if (title != m_shown[i].first)
            return false;
        if (value == shown)
            continue;
        auto* newLabel = qobject_cast<QLabel*>(value);
        auto* shownLabel = qobject_cast<QLabel*>(shown);
        auto* newLine = qobject_cast<InspectorLocationView*>(value);
        auto* shownLine = qobject_cast<InspectorLocationView*>(shown);
        // Two labels always match, since text can be copied across. Two location lines match only
        // when they show the same thing, and any other new widget forces a rebuild.
        if (!(newLabel && shownLabel) && !(newLine && shownLine && newLine->sameLine(*shownLine)))
            return false;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QWidget* value = rows[i].second;
        QWidget* shown = m_shown[i].second;
        if (value == shown)
            continue;
        if (auto* label = qobject_cast<QLabel*>(shown)) {
            const QString newText = static_cast<QLabel*>(value)->text();
            // Setting the text again would drop a selection the user made in it, so an equal text
            // is left alone.
            if (label->text() != newText)
                label->setText(newText);
            if (label->toolTip() != value->toolTip())
                label->setToolTip(value->toolTip());
        } else {
            // The line looks the same, but its new action may hold newer data, so it replaces the
            // old one.
            auto* line = static_cast<InspectorLocationView*>(value);
            static_cast<InspectorLocationView*>(shown)->setAction(line->takeAction());
        }
        // Its contents have been carried over and it was not put in the grid, so nothing else
        // would delete it.
        delete value;
    }
    return true;
}

void InspectorRows::set(const std::vector<Row>& rows)
{
    if (updateInPlace(rows))
        return;
    // A value shown before and again keeps living.
    std::vector<Row> kept = m_shown;
    for (const Row& row : rows)
        std::erase_if(kept, [&](const Row& old) { return old.second == row.second; });
    // Deleting a widget also takes it out of the grid, so no separate removal is needed.
    for (QLabel* title : m_titles)
        delete title;
    m_titles.clear();
    for (const Row& row : kept)
        delete row.second;
    m_shown = rows;
    const Appearance appearance = ThemeStyle::appearance();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [title, value] = rows[i];
        auto* titleLabel = new QLabel(title, this);
        titleLabel->setTextFormat(Qt::PlainText);
        titleLabel->setToolTip(title);
        titleLabel->setFixedWidth(titleWidth);
        setForeground(*titleLabel, InspectorColors::secondary(appearance, titleLabel->palette()));
        m_titles.push_back(titleLabel);
        value->setParent(this);
        // Buttons, pop-ups and switches keep their own width (at most) at the leading edge.
        const bool ownWidth = !(value->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag);
        // The coordinates are text with their links below: their title stays on the first line.
        const bool text = qobject_cast<QLabel*>(value) || qobject_cast<InspectorLocationView*>(value)
            || qobject_cast<InspectorCoordinatesView*>(value);
        // Text starts level with its title even when it wraps, while controls are centred against
        // it.
        const Qt::Alignment vertical = text ? Qt::AlignTop : Qt::AlignVCenter;
        m_grid->addWidget(titleLabel, int(i), 0, Qt::AlignLeft | vertical);
        // Without a horizontal alignment the value fills the column. Labels from text() need this,
        // as their ignored width policy asks for no width of its own. A kept value still in the
        // grid is moved to its new row.
        m_grid->addWidget(value, int(i), 1, (ownWidth ? Qt::AlignLeft : Qt::Alignment()) | vertical);
        // Made while the rows are up, they would stay hidden.
        titleLabel->show();
        value->show();
    }
    // An empty grid gives up the width reserved for titles.
    m_grid->setColumnMinimumWidth(0, rows.empty() ? 0 : titleWidth);
    m_grid->setColumnStretch(1, 1);
}

} // namespace vf
