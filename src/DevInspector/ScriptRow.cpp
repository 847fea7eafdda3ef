/*
 * Shows one script as a row of fixed height and gives several ways to run it. The play button, a
 * left double click, the menu and the press action of assistive technology all end in
 * runClicked(), which calls onRun if it is set. One hover flag drives both the tint of the button
 * and the background drawn in paintEvent(). The children are placed by hand: the constructor sets
 * the labels' positions and heights, resizeEvent() their widths and the button's place.
 */
#include "DevInspector/ScriptRow.h"

#include "Desktop/Clipboard.h"
#include "DevInspector/CardText.h"
#include "Icons/SymbolPixmap.h"
#include "WindowSheets/ElidedLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStringList>
#include <QToolButton>

#include <algorithm>

namespace vf {

namespace {

constexpr int kHeight = 34;
constexpr int kButtonSize = 22;

// Translations are looked up by context as well as by source text, so the context name must match
// the one in the translation files.
QString text(const char* source, const char* comment = nullptr)
{
    return QCoreApplication::translate("ProjectInspectorView", source, comment);
}

// The row as a group whose press action runs the script.
class ScriptRowAccessible final : public QAccessibleWidget {
public:
    explicit ScriptRowAccessible(ScriptRow* row) : QAccessibleWidget(row, QAccessible::Grouping) {}

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    // Names other than the press action are ignored.
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<ScriptRow*>(widget())->accessibilityPerformPress();
    }
};

// Qt offers the factory objects of other classes too. Null for those lets Qt go on looking, and
// the match on the class name is what justifies the cast.
QAccessibleInterface* scriptRowAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(ScriptRow::staticMetaObject.className()) && object && object->isWidgetType())
        return new ScriptRowAccessible(static_cast<ScriptRow*>(object));
    return nullptr;
}

void tint(QToolButton& button, CardText::Tone tone)
{
    button.setIcon(QIcon(symbolPixmap(QStringLiteral("play.fill"), 10, CardText::color(tone, button))));
}

} // namespace

ScriptRow::ScriptRow(const ProjectScript& script, Clipboard* clipboard, QWidget* parent)
    : QWidget(parent), m_script(script), m_clipboard(clipboard), m_runButton(new QToolButton(this))
{
    // The static initialiser runs once, with the first row made, so later rows do not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(scriptRowAccessible);
        return true;
    }();
    (void)installed;

    setFixedHeight(kHeight);
    setAttribute(Qt::WA_Hover);
    m_nameLabel = CardText::label(m_script.name, CardText::font(12, QFont::Medium), CardText::Tone::primary,
                                  Qt::ElideRight, this);
    // The summary wins, then the command, then the invocation. A script with neither summary nor
    // command thus still gets a second line.
    const QString detail = m_script.summary ? *m_script.summary
        : !m_script.command.isEmpty()       ? m_script.command
                                            : m_script.invocation();
    m_detailLabel = CardText::label(detail, m_script.summary ? CardText::font(11) : CardText::font(10.5, QFont::Normal, true),
                                    CardText::Tone::secondary, Qt::ElideRight, this);

    m_runButton->setAutoRaise(true);
    m_runButton->setFixedSize(kButtonSize, kButtonSize);
    m_runButton->setIconSize(QSize(10, 10));
    tint(*m_runButton, CardText::Tone::secondary);
    m_runButton->setAccessibleName(text("Run %1 in Terminal").arg(m_script.name));
    m_runButton->setToolTip(text("Run “%1” in Terminal", "Tooltip; the placeholder is a shell command").arg(m_script.invocation()));
    connect(m_runButton, &QToolButton::clicked, this, [this] { runClicked(); });

    // One to three lines: the invocation, then the summary and the command where there are any.
    QStringList tip {m_script.invocation()};
    if (m_script.summary)
        tip.push_back(*m_script.summary);
    if (!m_script.command.isEmpty())
        tip.push_back(m_script.command);
    setToolTip(tip.join(u'\n'));
    setAccessibleName(m_script.name + QStringLiteral(": ") + (m_script.summary ? *m_script.summary : m_script.command));

    // Name and detail 6 in from the leading edge, 3 below the top; the button 4 from the trailing edge.
    const int labelHeight = (kHeight - 6) / 2;
    // With kHeight 34 each label is (34 - 6) / 2 = 14 high: the name spans 3 to 17, the detail 17
    // to 31. The width stays 0 until resizeEvent() knows the row's width.
    m_nameLabel->move(6, 3);
    m_nameLabel->resize(0, labelHeight);
    m_detailLabel->move(6, 3 + labelHeight);
    m_detailLabel->resize(0, labelHeight);
}

void ScriptRow::setHovering(bool hovering)
{
    m_hovering = hovering;
    tint(*m_runButton, hovering ? CardText::Tone::accent : CardText::Tone::secondary);
    QWidget::update();
}

QMenu* ScriptRow::makeMenu()
{
    // The row is the menu's parent, so an undeleted menu goes at the latest with the row.
    auto* menu = new QMenu(this);
    // Turns null when the row is destroyed; the actions then do nothing.
    QPointer<ScriptRow> self(this);
    QAction* run = menu->addAction(symbolIcon(QStringLiteral("play"), 16, palette().color(QPalette::WindowText)),
                                   text("Run in Terminal"));
    connect(run, &QAction::triggered, this, [self] {
        if (self)
            self->runClicked();
    });
    QAction* copy = menu->addAction(symbolIcon(QStringLiteral("doc.on.doc"), 16, palette().color(QPalette::WindowText)),
                                    text("Copy Command", "Menu command: copy the script's shell command"));
    connect(copy, &QAction::triggered, this, [self] {
        if (self)
            self->copyCommand();
    });
    return menu;
}

void ScriptRow::runClicked()
{
    if (onRun)
        onRun();
}

// Reports true even if onRun is not set and nothing ran.
bool ScriptRow::accessibilityPerformPress()
{
    runClicked();
    return true;
}

void ScriptRow::copyCommand()
{
    if (m_clipboard)
        m_clipboard->copyText(m_script.invocation());
}

void ScriptRow::mousePressEvent(QMouseEvent* event)
{
    // A single or a third press does nothing; only the second of a pair runs.
    event->accept();
}

void ScriptRow::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Accepted for every button, so the click does not travel on to the parent, but only the left
    // one runs the script.
    event->accept();
    if (event->button() == Qt::LeftButton)
        runClicked();
}

void ScriptRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeMenu();
    // popup() returns at once, so the menu has to delete itself on closing; otherwise each right
    // click would leave one more child on the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ScriptRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void ScriptRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void ScriptRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A row 200 wide gives the labels 200 - 6 - 4 - 22 - 6 = 162, so they end at 168 and the
    // button starts at 174. The lower bound of 0 covers rows narrower than the fixed parts.
    const int labelWidth = std::max(0, width() - 6 - 4 - kButtonSize - 6);
    m_nameLabel->resize(labelWidth, m_nameLabel->height());
    m_detailLabel->resize(labelWidth, m_detailLabel->height());
    m_runButton->move(width() - 4 - kButtonSize, (height() - kButtonSize) / 2);
}

void ScriptRow::paintEvent(QPaintEvent*)
{
    if (!m_hovering)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The primary text colour at 6 percent opacity, so the highlight follows the palette.
    QColor fill = CardText::color(CardText::Tone::primary, *this);
    fill.setAlphaF(0.06f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, fill);
}

} // namespace vf
