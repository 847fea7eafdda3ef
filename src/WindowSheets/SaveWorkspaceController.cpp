/*
 * Builds a dialog whose button and note depend on whether the typed name is already stored. The
 * constructor lays out the rows once, with the tab list drawn from a fixed copy of the tabs, then
 * calls nameChanged(), which runs again on each edit. save() looks the name up afresh instead of
 * relying on the button's state, closes the dialog and then hands the final name to the callback.
 * The callback does the storing; the workspaces are only queried here.
 */
#include "WindowSheets/SaveWorkspaceController.h"

#include "Icons/SymbolPixmap.h"
#include "Platform/Plural.h"
#include "Prefs/BrowserViewMode.h"
#include "Records/Workspaces.h"
#include "Support/Format.h"
#include "Theme/SystemColors.h"
#include "ThemeView/ThemeStyleView.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/SheetColumn.h"
#include "WindowSheets/SheetFont.h"
#include "WindowSheets/WellView.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextDocument>
#include <QVBoxLayout>

namespace vf {

namespace {

QLabel* smallLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(sheetFont(11));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame* separator(Qt::Orientation orientation)
{
    auto* line = new QFrame;
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    // Without a fixed height the line would stretch with the row; 14 keeps it a short divider
    // between panes.
    if (orientation == Qt::Vertical)
        line->setFixedHeight(14);
    return line;
}

// Folder paths are shown as they are, never read as markup.
QString plainTip(const QString& text)
{
    // Qt tooltips guess whether a text is markup. A path that looks like it is escaped and wrapped
    // in a paragraph that keeps runs of spaces, so a folder named <b>x</b> shows its tags; other
    // paths pass unchanged.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

// A row's stack inside the insets every row of the list keeps.
QWidget* inset(QLayout* content)
{
    // The new widget takes over the layout and the widgets in it, so the caller need only place
    // the returned row.
    auto* row = new QWidget;
    auto* box = new QVBoxLayout(row);
    box->setContentsMargins(12, 7, 12, 7);
    box->addLayout(content);
    return row;
}

} // namespace

SaveWorkspaceController::SaveWorkspaceController(Workspaces& workspaces, std::vector<Tab> tabs,
                                                 const QString& proposedName, Save save, QWidget* parent)
    : QDialog(parent)
    , m_workspaces(workspaces)
    , m_tabs(std::move(tabs))
    , m_save(std::move(save))
    , m_name(new QLineEdit)
    , m_note(smallLabel(QString()))
    , m_saveButton(new QPushButton)
{
    setWindowTitle(tr("Save Workspace"));
    auto* stack = new QVBoxLayout;
    stack->setSpacing(0);

    auto* title = new QLabel(tr("Save Workspace"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(sheetFont(15, QFont::DemiBold));
    stack->addWidget(title);
    stack->addSpacing(4);

    QLabel* explanation =
        smallLabel(tr("Reopen these tabs and panes together from the sidebar, Ctrl+K or Window ▸ Workspaces."));
    explanation->setWordWrap(true);
    stack->addWidget(explanation);
    stack->addSpacing(14);

    m_name->setText(proposedName);
    m_name->setPlaceholderText(tr("Name", "Placeholder: the new workspace's name"));
    m_name->setAccessibleName(tr("Workspace name"));
    connect(m_name, &QLineEdit::textChanged, this, &SaveWorkspaceController::nameChanged);
    stack->addWidget(m_name);
    stack->addSpacing(12);

    m_tabList = makeTabList();
    stack->addWidget(m_tabList);
    stack->addSpacing(8);

    m_note->setWordWrap(true);
    m_note->setObjectName(QStringLiteral("note"));
    stack->addWidget(m_note);
    stack->addSpacing(16);

    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    buttonRow->addStretch(1);
    auto* cancelButton = new QPushButton(tr("Cancel"));
    // Push buttons in a dialog are autoDefault, so a focused Cancel would otherwise take over as
    // the default button and its look from Save.
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, &SaveWorkspaceController::cancel);
    buttonRow->addWidget(cancelButton);
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &SaveWorkspaceController::save);
    buttonRow->addWidget(m_saveButton);
    stack->addWidget(buttons);

    // Must come after the last row is added, since the container aligns just the rows already in
    // the stack. The title is not listed and so keeps its own width at the left.
    const SheetColumn::Container column =
        SheetColumn::container(stack, {explanation, m_name, m_tabList, m_note, buttons}, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(column.view);
    setFixedWidth(sheetWidth);
    ThemeStyleView::refresh(*this, true);
    // The proposed name was set before textChanged was connected, so the button's text, its
    // enabled state and the note are first filled here.
    nameChanged();
}

QWidget* SaveWorkspaceController::makeTabList()
{
    auto* well = new WellView;
    auto* rows = new QVBoxLayout(well);
    rows->setContentsMargins(0, 2, 0, 2);
    rows->setSpacing(0);
    for (std::size_t i = 0; i < m_tabs.size() && i < shownTabs; ++i) {
        if (i > 0)
            rows->addWidget(separator(Qt::Horizontal));
        rows->addWidget(row(m_tabs[i]));
    }
    // With 8 tabs, six get rows and this line says that 2 more follow; with exactly 6 it is left
    // out.
    if (m_tabs.size() > shownTabs) {
        const auto more = static_cast<std::int64_t>(m_tabs.size() - shownTabs);
        rows->addWidget(separator(Qt::Horizontal));
        auto* line = new QHBoxLayout;
        QLabel* label = smallLabel(plural(more, tr("and %1 more"), tr("and %1 more", "plural")).arg(more));
        label->setObjectName(QStringLiteral("more"));
        line->addWidget(label);
        rows->addWidget(inset(line));
    }
    return well;
}

QWidget* SaveWorkspaceController::row(const Tab& tab)
{
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    // Three or more panes also count as dual: every cell then gets stretch 1 and an ignored width
    // hint, which gives equal shares.
    const bool dual = tab.size() >= 2;
    for (std::size_t i = 0; i < tab.size(); ++i) {
        const Pane& pane = tab[i];
        if (i > 0)
            line->addWidget(separator(Qt::Vertical));
        auto* cell = new QWidget;
        cell->setObjectName(QStringLiteral("pane"));
        cell->setToolTip(plainTip(pane.path));
        auto* parts = new QHBoxLayout(cell);
        parts->setContentsMargins(0, 0, 0, 0);
        parts->setSpacing(5);
        auto* icon = new QLabel;
        icon->setFixedSize(16, 16);
        icon->setPixmap(pane.icon.pixmap(16, 16));
        // An icon may return a pixmap smaller than asked for; scaling fills the fixed square so
        // that names line up.
        icon->setScaledContents(true);
        parts->addWidget(icon);
        auto* name = new ElidedLabel(Qt::ElideMiddle);
        name->setText(pane.name);
        name->setObjectName(QStringLiteral("name"));
        parts->addWidget(name, 1);
        // A number that matches no view mode falls back to the list symbol.
        const BrowserViewMode mode = BrowserViewModes::fromRawValue(pane.mode).value_or(BrowserViewMode::list);
        auto* symbol = new QLabel;
        symbol->setPixmap(symbolPixmap(QString::fromLatin1(BrowserViewModes::symbol(mode)), 10,
                                       SystemColors::tertiaryLabel(palette())));
        symbol->setToolTip(BrowserViewModes::title(mode));
        parts->addWidget(symbol);
        // Two panes share the row evenly, whatever their names; one keeps its own width.
        if (dual)
            cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(cell, dual ? 1 : 0);
    }
    // The stretch takes the spare width, so a lone pane stays at the left instead of spreading
    // across the row.
    if (!dual)
        line->addStretch(1);
    return inset(line);
}

void SaveWorkspaceController::nameChanged()
{
    const QString typed = m_name->text().trimmed();
    m_saveButton->setEnabled(!typed.isEmpty());
    // Blank input skips the lookup and takes the same path as an unknown name: a plain Save label
    // and no note, with the button disabled above.
    const std::optional<Workspace> stored = typed.isEmpty() ? std::nullopt : m_workspaces.named(typed);
    if (!stored) {
        m_saveButton->setText(tr("Save", "Button: save the workspace"));
        m_note->setHidden(true);
        return;
    }
    m_saveButton->setText(tr("Replace", "Button: save over the workspace with this name"));
    // The two-argument arg() fills both places in one pass. Chained calls would also replace a %2
    // that is part of the workspace's name.
    m_note->setText(stored->saved ? tr("Replaces the workspace “%1” saved %2.", "The date reads like “Yesterday at 9:41”")
                                        .arg(stored->name, Format::date(stored->saved))
                                  : tr("Replaces the workspace “%1”.").arg(stored->name));
    m_note->setHidden(false);
}

void SaveWorkspaceController::save()
{
    QString name = m_name->text().trimmed();
    // The method is public, so a blank name can arrive here even though the button is disabled for
    // it.
    if (name.isEmpty()) {
        QApplication::beep();
        return;
    }
    // Another case of a stored name replaces that workspace and keeps its name.
    if (const std::optional<Workspace> stored = m_workspaces.named(name))
        name = stored->name;
    // accept() emits signals whose handlers may delete this dialog. The callback is copied and the
    // name is a local, so nothing after the call touches a member.
    const Save save = m_save;
    accept();
    if (save)
        save(name);
}

void SaveWorkspaceController::cancel()
{
    // Takes the same way out as Escape, so the callback does not run.
    reject();
}

void SaveWorkspaceController::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus given for this reason does not select the text by itself; selecting it lets the first
    // keystroke replace the proposed name.
    m_name->setFocus(Qt::OtherFocusReason);
    m_name->selectAll();
}

} // namespace vf
