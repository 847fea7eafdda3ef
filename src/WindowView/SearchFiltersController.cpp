/*
 * A popup form that edits a search's filters. The draft made from the query fills the controls;
 * applying reads them back into the draft and asks it for a new query. A valid query goes to the
 * context, which decides whether the pane still accepts it, and the popup closes. An invalid one
 * shows a message and leaves the popup open. The buttons, Return inside a field and the keys
 * handled by the frame all end in the same two handlers.
 */
#include "WindowView/SearchFiltersController.h"

#include "AI/SearchFilter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vf {

namespace {

// The kinds' names in the query language, in the kinds' declaration order.
constexpr std::array<const char*, SearchFilter::Kind::count> kindValues {
    "folder", "document", "pdf", "text", "image", "video", "audio", "archive",
    "code", "spreadsheet", "presentation", "app", "diskimage", "book", "comic",
};

constexpr int fieldWidth = 250;

QString localized(const char* text, const char* note = nullptr)
{
    return QCoreApplication::translate("SearchFiltersController", text, note);
}

QLabel* noteLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(11);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// Closing also deletes the object, so it has to be created with new, and a pointer kept to it is
// invalid after Apply or Cancel has closed it.
SearchFiltersController::SearchFiltersController(const QString& query, SearchFilterContext context, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_draft(query)
    , m_context(std::move(context))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    build();
}

// One text covers every failure, since the draft reports only that it has no query, not which
// field is wrong.
QString SearchFiltersController::problemText()
{
    return localized("Check the size and date filters. Download origin cannot be combined with name patterns, "
                     "exclusions or folder filters.");
}

void SearchFiltersController::build()
{
    m_kind = new QComboBox;
    m_kind->addItem(localized("Any Kind"), QString());
    // Titles and stored values are paired by index alone, so a kind added or moved in the
    // enumeration needs the same change in `kindValues`.
    for (std::size_t i = 0; i < SearchFilter::Kind::count; ++i)
        m_kind->addItem(SearchFilter::Kind::allCases()[i].title(), QString::fromLatin1(kindValues[i]));
    // A kind the list does not know gets an item of its own, shown as written; otherwise the box
    // would fall back to Any Kind and applying would drop it.
    if (!m_draft.kind.isEmpty() && m_kind->findData(m_draft.kind) < 0)
        m_kind->addItem(m_draft.kind, m_draft.kind);
    m_kind->setCurrentIndex(std::max(0, m_kind->findData(m_draft.kind)));
    m_kind->setAccessibleName(localized("Kind"));

    // The row order is the order of `m_fields`, and `applyClicked` reads the fields back in that
    // same order; change both together.
    const struct {
        const char* label;
        QStringList suggestions;
        QString value;
    } rows[] = {
        {QT_TRANSLATE_NOOP("SearchFiltersController", "Extension"), {"pdf", "png,jpg", "swift"}, m_draft.extensions},
        {QT_TRANSLATE_NOOP("SearchFiltersController", "Size"), {">10mb", "<1gb", "1mb..100mb", "empty"}, m_draft.size},
        {QT_TRANSLATE_NOOP("SearchFiltersController", "Date Modified"), {"today", "yesterday", "thisweek", "thismonth"},
         m_draft.modified},
        {QT_TRANSLATE_NOOP("SearchFiltersController", "Downloaded From"), {"github.com"}, m_draft.source},
    };

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(10);
    grid->setHorizontalSpacing(12);
    int row = 0;
    auto addRow = [grid, &row](const QString& label, QWidget* control) {
        auto* title = new QLabel(label);
        title->setBuddy(control);
        grid->addWidget(title, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(control, row, 1);
        ++row;
    };
    addRow(localized("Kind"), m_kind);
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        auto* field = new QComboBox;
        field->setEditable(true);
        field->setInsertPolicy(QComboBox::NoInsert);
        field->addItems(rows[i].suggestions);
        // Set after the suggestions, even when empty: filling an empty box selects its first item,
        // so an unset extension would otherwise show "pdf" and be applied.
        field->setEditText(rows[i].value);
        field->setAccessibleName(localized(rows[i].label));
        field->setFixedWidth(fieldWidth);
        // Return in a field applies, as it does anywhere in the editor.
        connect(field->lineEdit(), &QLineEdit::returnPressed, this, &SearchFiltersController::applyClicked);
        m_fields[i] = field;
        addRow(localized(rows[i].label), field);
    }

    m_problem = noteLabel(QString());
    m_problem->hide();
    m_cancel = new QPushButton(localized("Cancel"));
    m_apply = new QPushButton(localized("Apply"));
    m_apply->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &SearchFiltersController::cancelClicked);
    connect(m_apply, &QPushButton::clicked, this, &SearchFiltersController::applyClicked);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);

    // The controls were made without a parent; joining the layout installed on this frame makes
    // them its children, deleted along with it.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(14);
    stack->addLayout(grid);
    stack->addWidget(
        noteLabel(localized("Download origin needs the source address that browsers and download tools save with files.")));
    stack->addWidget(m_problem);
    stack->addLayout(buttons);
    // Ties the popup to its layout's size hint, so it grows when the problem text appears.
    stack->setSizeConstraint(QLayout::SetFixedSize);
}

void SearchFiltersController::showBelow(QWidget* anchor)
{
    // The size has to be settled first, because the clamping below uses `width()`.
    adjustSize();
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    // Kept on the anchor's screen.
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // On a screen spanning x 0 to 1439, a 400 wide popup asked for at 1200 moves to 1039. The
        // inner max keeps the upper bound from falling below the lower one when the popup is wider
        // than the screen, which `std::clamp` does not allow.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
    }
    move(at);
    show();
    m_kind->setFocus(Qt::PopupFocusReason);
}

void SearchFiltersController::applyClicked()
{
    m_draft.kind = m_kind->currentIndex() >= 0 ? m_kind->currentData().toString() : QString();
    QString* values[] = {&m_draft.extensions, &m_draft.size, &m_draft.modified, &m_draft.source};
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        *values[i] = m_fields[i]->currentText();
    // The draft already holds the rejected values here; the next attempt overwrites them from the
    // controls.
    const std::optional<QString> query = m_draft.query();
    if (!query) {
        m_problem->setText(problemText());
        m_problem->show();
        adjustSize();
        return;
    }
    // The result is ignored: the popup closes even when the pane has moved on and the query was
    // not applied.
    m_context.apply(*query);
    close();
}

void SearchFiltersController::cancelClicked()
{
    close();
}

// A plain frame lacks a dialog's handling of Escape and the default button, so those keys are
// mapped here.
void SearchFiltersController::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape: cancelClicked(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: applyClicked(); return;
    default: QFrame::keyPressEvent(event);
    }
}

} // namespace vf
