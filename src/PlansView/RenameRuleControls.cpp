/*
 * Builds the controls for all four rename modes once and shows one mode's page at a time, so what
 * was typed for one mode is still there after a switch to another and back. The widgets are the
 * only store of the rules: rules() reads them afresh on each call, and edits are announced through
 * the one signal changed(). Construction has a fixed order, as configure() fills and connects the
 * controls, buildRows() puts them on pages, and showRuleControls() then needs both the selected
 * mode and the pages.
 */
#include "PlansView/RenameRuleControls.h"

#include "Plans/PlanRecipe.h"
#include "WindowSheets/SheetFont.h"
#include "Theme/SystemColors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace vf {

namespace {

using Mode = RenameRules::Mode;

constexpr int labelWidth = 92;
constexpr int fieldWidth = 220;
// Six digits reach 999999 at most, which fits an int.
constexpr int maxStartDigits = 6;

// The label a row begins with: an empty one keeps the later controls in line.
QLabel* rowLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(labelWidth);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SystemColors::secondaryLabel(palette));
    label->setPalette(palette);
    return label;
}

QWidget* row(const QString& title, std::initializer_list<QWidget*> controls)
{
    // The layout makes this widget the parent of the label and the controls, so a row owns what it
    // is given, and the row itself is owned once a page takes it in.
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(rowLabel(title), 0, Qt::AlignVCenter);
    for (QWidget* control : controls)
        layout->addWidget(control, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, which keeps the controls together at the left.
    layout->addStretch(1);
    return widget;
}

QWidget* rowsPage(std::initializer_list<QWidget*> rows)
{
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* each : rows)
        layout->addWidget(each);
    return widget;
}

QLineEdit* field(const QString& placeholder)
{
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setMinimumWidth(fieldWidth);
    return edit;
}

QString capitalized(QString text)
{
    // Changes the first letter alone, so "ab cd" becomes "Ab cd".
    if (!text.isEmpty())
        text.replace(0, 1, text.left(1).toUpper());
    return text;
}

} // namespace

RenameRuleControls::RenameRuleControls(QObject* parent)
    : QObject(parent)
    , m_mode(new QComboBox)
    , m_find(field(tr("Find")))
    , m_replacement(field(tr("Replace with")))
    , m_regex(new QCheckBox(tr("Regular expression")))
    , m_matchCase(new QCheckBox(tr("Match case")))
    , m_addition(field(tr("Text to add")))
    , m_position(new QComboBox)
    , m_template(field(QStringLiteral("{name} {n}")))
    , m_start(field(QStringLiteral("1")))
    , m_caseMenu(new QComboBox)
    , m_includeExtension(new QCheckBox(tr("Change extensions too")))
{
    configure();
    buildRows();
    showRuleControls();
}

RenameRuleControls::~RenameRuleControls()
{
    // A widget placed by the sheet has a parent that deletes it, and if that has already happened
    // its QPointer is null. Only those still without a parent are deleted here; deleting the rules
    // stack takes the pages and the fields on them along.
    for (QWidget* widget : std::initializer_list<QWidget*> {m_mode.data(), m_includeExtension.data(), m_rulesStack.data()}) {
        if (widget && !widget->parent())
            delete widget;
    }
}

void RenameRuleControls::configure()
{
    // The position in this menu is read back as the mode's raw value, so the modes have to be
    // added in raw value order, starting at 0.
    for (const Mode mode : RenameRules::allModes())
        m_mode->addItem(RenameRules::title(mode));
    // rules() takes index 0 to mean adding at the end, so these two entries can't swap places
    // without a change there.
    m_position->addItems({tr("after name"), tr("before name")});
    for (const PlanRecipe::NameTransform transform : allNameTransforms())
        m_caseMenu->addItem(capitalized(title(transform)));
    const RenameRules defaults;
    const auto& transforms = allNameTransforms();
    const auto found = std::find(transforms.begin(), transforms.end(), defaults.transform);
    // A default that isn't in the list selects the first entry.
    m_caseMenu->setCurrentIndex(found == transforms.end() ? 0 : int(found - transforms.begin()));
    m_template->setText(defaults.templateText);
    m_start->setText(QString::number(defaults.startNumber));

    m_mode->setAccessibleName(tr("Rename rule"));
    m_find->setAccessibleName(tr("Find"));
    m_replacement->setAccessibleName(tr("Replace with"));
    m_addition->setAccessibleName(tr("Text to add"));
    m_position->setAccessibleName(tr("Where to add the text"));
    m_template->setAccessibleName(tr("Name format"));
    m_start->setAccessibleName(tr("Start numbers at"));
    m_caseMenu->setAccessibleName(tr("Change case to"));

    // Connected only after the menus and defaults are set, because adding the first item to an
    // empty combo box already changes its index. Connected earlier, the mode menu would run
    // modeChosen() while m_pages still holds null pointers.
    const auto edited = [this] { Q_EMIT changed(); };
    connect(m_mode, &QComboBox::currentIndexChanged, this, &RenameRuleControls::modeChosen);
    for (QComboBox* menu : {m_position, m_caseMenu})
        connect(menu, &QComboBox::currentIndexChanged, this, edited);
    for (QCheckBox* box : {m_regex, m_matchCase, m_includeExtension.data()})
        connect(box, &QCheckBox::toggled, this, edited);
    // textEdited reports the user's typing but not setText(), so code that fills a field has to
    // announce the change itself. The menus and check boxes above do signal when code changes
    // them.
    for (QLineEdit* edit : {m_find, m_replacement, m_addition, m_template})
        connect(edit, &QLineEdit::textEdited, this, edited);
    connect(m_start, &QLineEdit::textEdited, this, &RenameRuleControls::startEdited);
}

void RenameRuleControls::buildRows()
{
    auto* help = new QLabel(tr("{name} the current name · {n} a number · {date} {time} {year} {month} {day} when it "
                               "was taken or made · {camera} · {kind} · {parent} its folder"));
    help->setTextFormat(Qt::PlainText);
    help->setWordWrap(true);
    help->setFont(sheetFont(11));
    help->setFixedWidth(480);
    QPalette palette = help->palette();
    palette.setColor(QPalette::WindowText, SystemColors::secondaryLabel(palette));
    help->setPalette(palette);

    // page() picks from this array by the mode's raw value, so the order here must match the enum;
    // a further mode needs a page of its own and a larger array.
    m_pages = {
        rowsPage({row(tr("Find:"), {m_find}), row(tr("Replace with:"), {m_replacement}),
                  row(QString(), {m_regex, m_matchCase})}),
        rowsPage({row(tr("Add:"), {m_addition, m_position})}),
        rowsPage({row(tr("Name:"), {m_template}), row(tr("Start at:"), {m_start}), row(QString(), {help})}),
        rowsPage({row(tr("Change to:"), {m_caseMenu})}),
    };
    // All pages share one column, where hidden ones take no room, so the stack is as tall as the
    // page shown.
    m_rulesStack = new QWidget;
    auto* layout = new QVBoxLayout(m_rulesStack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* each : m_pages)
        layout->addWidget(each);
}

QWidget* RenameRuleControls::page(Mode mode) const
{
    return m_pages[std::size_t(mode)];
}

RenameRules RenameRuleControls::rules() const
{
    RenameRules rules;
    // An index that stands for no mode, such as -1 for an empty selection, falls back to replace;
    // showRuleControls() and firstResponder() do the same, so the page shown and the rules agree.
    rules.mode = RenameRules::modeFromRawValue(m_mode->currentIndex()).value_or(Mode::replace);
    rules.find = m_find->text();
    rules.replacement = m_replacement->text();
    rules.addition = m_addition->text();
    rules.templateText = m_template->text();
    rules.useRegex = m_regex->isChecked();
    rules.matchCase = m_matchCase->isChecked();
    rules.includeExtension = m_includeExtension->isChecked();
    rules.addAtEnd = m_position->currentIndex() == 0;
    bool whole = false;
    const qlonglong start = m_start->text().toLongLong(&whole);
    // Clamped as a 64-bit number before the cast: 5000000000, put in the field by code, would
    // otherwise wrap to 705032704 in a 32-bit int. Empty text, or a number too large even for 64
    // bits, fails to parse and gives 1.
    rules.startNumber = whole ? RenameRules::clampedStart(int(std::clamp<qlonglong>(start, RenameRules::startMin,
                                                                                      RenameRules::startMax)))
                              : 1;
    const auto& transforms = allNameTransforms();
    // The clamp turns the -1 of an empty selection into the first entry; it relies on the list of
    // transforms not being empty.
    rules.transform = transforms[std::size_t(std::clamp(m_caseMenu->currentIndex(), 0, int(transforms.size()) - 1))];
    return rules;
}

QString RenameRuleControls::startDigits(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (digits.size() == maxStartDigits)
            break;
        // Compared with the ASCII range because QChar::isDigit() also accepts the digits of other
        // scripts. "a1b2345678" gives "123456": letters are skipped and the loop stops at the
        // sixth digit.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    return digits;
}

void RenameRuleControls::showRuleControls()
{
    const Mode mode = RenameRules::modeFromRawValue(m_mode->currentIndex()).value_or(Mode::replace);
    for (QWidget* each : m_pages)
        each->setVisible(each == page(mode));
    m_includeExtension->setVisible(mode != Mode::format);
}

QWidget* RenameRuleControls::firstResponder() const
{
    switch (RenameRules::modeFromRawValue(m_mode->currentIndex()).value_or(Mode::replace)) {
    case Mode::add:
        return m_addition;
    case Mode::format:
        return m_template;
    case Mode::changeCase:
        return m_caseMenu;
    case Mode::replace:
        break;
    }
    return m_find;
}

void RenameRuleControls::setInputsEnabled(bool enabled)
{
    // The list's type is spelled out because the pointers are of different classes and no common
    // type would be deduced.
    for (QWidget* control : std::initializer_list<QWidget*> {m_mode.data(), m_find, m_replacement, m_regex, m_matchCase,
                                                              m_addition, m_position, m_template, m_start, m_caseMenu,
                                                              m_includeExtension.data()})
        control->setEnabled(enabled);
}

void RenameRuleControls::startEdited()
{
    const QString digits = startDigits(m_start->text());
    // setText() moves the cursor to the end, so it is called only when something was dropped; a
    // valid digit typed mid-number leaves the cursor in place. It doesn't send textEdited, so this
    // handler isn't entered again.
    if (digits != m_start->text())
        m_start->setText(digits);
    Q_EMIT changed();
}

void RenameRuleControls::modeChosen()
{
    // The page is switched before the focus moves, since a hidden control can't take keyboard
    // input, and changed() goes out last so that listeners find the new page in place.
    showRuleControls();
    firstResponder()->setFocus(Qt::OtherFocusReason);
    Q_EMIT changed();
}

} // namespace vf
