/*
 * Shows a repository's branch state as a capsule and offers the details as tool tip, accessibility
 * text and menu. Everything is derived from one optional model: setModel stores it, shows or hides
 * the pill, refreshes the texts and makes the parent row lay itself out again. makeLayout turns
 * the model into measured parts, and sizeHint, shownName and paintEvent all go through it, so what
 * is measured is what is drawn. A click goes to onClick if that is set, otherwise to showMenu,
 * whose copy commands read the model again when they are picked.
 */
#include "PathBarView/GitBranchPill.h"

#include "Desktop/Clipboard.h"
#include "Dev/GitStatusBadge.h"
#include "Icons/SymbolPixmap.h"
#include "PathBarView/CrumbButton.h"
#include "Platform/Plural.h"
#include "Theme/SystemColors.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vf {

namespace {

QString translated(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("Git", text, comment);
}

QString counted(std::int64_t n, const char* text)
{
    return translated(text, "plural").arg(n);
}

// Both wordings are built first and plural() is given the count to choose by.
QString changedFiles(std::int64_t n)
{
    return plural(n, translated("1 changed file"), counted(n, "%1 changed files"));
}

QString aheadBehind(const GitBranchPill::Model& model)
{
    return counted(model.ahead, "%1 ahead") + QStringLiteral(", ") + counted(model.behind, "%1 behind");
}

// Sizes are the points of the desktop's 96 dpi: 12 points draw 12 pixels high.
QFont sized(QFont font, double pixels, QFont::Weight weight)
{
    // At 96 dpi a point is 96/72 of a pixel, so 12 pixels become 9 points and 11.5 become 8.625.
    font.setPointSizeF(pixels * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

} // namespace

// The parts to draw with their measured widths, gaps not included except in the total width. An
// empty optional means that part is neither measured nor drawn; tag and dot are never both set.
struct GitBranchPill::Layout {
    QPixmap symbol;
    QString name;
    QFont font;
    double nameWidth = 0;
    std::optional<QString> counts;
    double countsWidth = 0;
    std::optional<QString> tag;
    double tagWidth = 0;
    std::optional<QColor> dot;
    double width = 0;
};

GitBranchPill::Model::Model(QString branch, bool isDetached) : branch(std::move(branch)), isDetached(isDetached) {}

GitBranchPill::Model::Model(const GitStatusSnapshot& snapshot)
    : branch(snapshot.branch.displayName()),
      isDetached(snapshot.branch.isDetached()),
      oid(snapshot.branch.oid),
      upstream(snapshot.branch.upstream),
      ahead(snapshot.branch.ahead),
      behind(snapshot.branch.behind),
      conflicts(snapshot.counts.conflicted),
      stashCount(snapshot.stashCount)
{
    using Case = GitStatusSnapshot::Outcome::Case;
    // The count of changes is taken over just for a completed run. After a failure or timeout it
    // stays empty, which is different from zero: no dot is drawn, and the texts don't claim a
    // clean tree.
    switch (snapshot.outcome.kind) {
    case Case::ok:
        changes = snapshot.counts.changed();
        break;
    case Case::failed:
        staleReason = StaleReason::failed;
        break;
    case Case::timedOut:
        staleReason = StaleReason::timedOut;
        break;
    }
    // Derived from the reason, so for a model made from a snapshot the two cannot disagree.
    isStale = staleReason.has_value();
    if (snapshot.operation)
        operation = snapshot.operation->title();
}

std::optional<GitBranchPill::Model> GitBranchPill::Model::placeholder(const std::optional<QString>& branch)
{
    if (!branch)
        return std::nullopt;
    // The change count stays empty and the model is not stale, so the pill shows the bare name
    // until a real status comes.
    return Model(*branch, false);
}

GitBranchPill::GitBranchPill(QWidget* parent) : GitBranchPill(nullptr, parent) {}

GitBranchPill::GitBranchPill(Clipboard* clipboard, QWidget* parent) : QAbstractButton(parent), m_clipboard(clipboard)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &GitBranchPill::handleClick);
    hide();
}

// An open menu is a child of the pill. Deleting it here removes it while the pill's own members
// still exist; if it has already closed, the QPointer is null and the delete does nothing.
GitBranchPill::~GitBranchPill()
{
    delete m_menu;
}

void GitBranchPill::setModel(std::optional<Model> model)
{
    // Status runs often yield the same result; an equal model costs no relayout or repaint.
    if (model == m_model)
        return;
    const bool had = m_model.has_value();
    m_model = std::move(model);
    if (!m_model)
        hide();
    else if (!had)
        show();
    updateAccessibility();
    updateGeometry();
    // The row places the pill, or hides it for want of room, before anything is painted.
    if (QWidget* row = parentWidget()) {
        // updateGeometry alone would leave the relayout to a later pass of the event loop. Sending
        // the request directly makes the row handle it before this call returns.
        QEvent relayout(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(row, &relayout);
    }
    update();
}

const QFont& GitBranchPill::nameFont()
{
    // Built on the first call and kept from then on, so the application object must exist by then.
    // The other three fonts work the same way.
    static const QFont font = sized(QApplication::font(), 12, QFont::Medium);
    return font;
}

const QFont& GitBranchPill::detachedNameFont()
{
    static const QFont font = sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11.5, QFont::Medium);
    return font;
}

const QFont& GitBranchPill::countFont()
{
    static const QFont font = sized(QApplication::font(), 11, QFont::Medium);
    return font;
}

const QFont& GitBranchPill::tagFont()
{
    static const QFont font = [] {
        QFont tag = sized(QApplication::font(), 10, QFont::DemiBold);
        // Extra spacing between the letters of the tag, which makeLayout sets in capitals. The
        // measuring there uses this font too, so the spacing is part of the width.
        tag.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        return tag;
    }();
    return font;
}

std::optional<GitBranchPill::Layout> GitBranchPill::makeLayout() const
{
    if (!m_model)
        return std::nullopt;
    const Model& model = *m_model;
    const QPalette& colours = palette();
    const bool dark = GitColors::isDark(colours);
    Layout layout;
    layout.symbol =
        symbolPixmap(model.isDetached ? QStringLiteral("smallcircle.filled.circle") : QStringLiteral("arrow.triangle.branch"),
                     12, SystemColors::secondaryLabel(colours));
    layout.font = model.isDetached ? detachedNameFont() : nameFont();
    const QFontMetricsF names(layout.font);
    // A name 240 wide is stored as 180 and shortened in the middle, which keeps both its start and
    // its end readable. A shorter name keeps its own width, rounded up.
    layout.nameWidth = std::min(std::ceil(names.horizontalAdvance(model.branch)), maximumNameWidth);
    layout.name = names.elidedText(model.branch, Qt::ElideMiddle, maximumNameWidth);
    // With a name 60 wide, counts 30 wide and a dot, the total grows 86, 122, 134 and ends at 142
    // with the trailing inset.
    layout.width = nameX + layout.nameWidth;

    QStringList counts;
    // Zero is left out: 2 ahead and 0 behind gives "↑2" alone, and 2 ahead and 1 behind gives "↑2
    // ↓1".
    if (model.ahead >= 1)
        counts.push_back(QStringLiteral("\u2191%1").arg(model.ahead));
    if (model.behind >= 1)
        counts.push_back(QStringLiteral("\u2193%1").arg(model.behind));
    if (!counts.isEmpty()) {
        layout.counts = counts.join(QLatin1Char(' '));
        layout.countsWidth = std::ceil(QFontMetricsF(countFont()).horizontalAdvance(*layout.counts));
        layout.width += layout.countsWidth + gap;
    }
    // An operation in progress takes the place of the dot, even when there are uncommitted
    // changes.
    if (model.operation) {
        layout.tag = model.operation->toUpper();
        layout.tagWidth = std::ceil(QFontMetricsF(tagFont()).horizontalAdvance(*layout.tag));
        layout.width += layout.tagWidth + gap;
    } else if (model.changes && *model.changes >= 1) {
        layout.dot = (model.conflicts >= 1 ? GitColors::conflicted() : GitColors::modified()).resolved(dark);
        // Stands for the gap plus the dot, 6 + 6. This holds because gap and dotSize are equal;
        // paintEvent advances by gap, so changing one constant alone would put the two out of
        // step.
        layout.width += 2 * dotSize;
    }
    layout.width += trailingInset;
    return layout;
}

QSize GitBranchPill::sizeHint() const
{
    const std::optional<Layout> layout = makeLayout();
    // Without a model the width is 0, so the row has no room to reserve.
    return {layout ? int(std::ceil(layout->width)) : 0, fixedHeight};
}

QString GitBranchPill::shownName() const
{
    const std::optional<Layout> layout = makeLayout();
    return layout ? layout->name : QString();
}

void GitBranchPill::paintEvent(QPaintEvent*)
{
    const std::optional<Layout> layout = makeLayout();
    if (!layout)
        return;
    const QPalette& colours = palette();
    const QColor label = colours.color(QPalette::WindowText);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor capsule = label;
    // The label colour at 6 % on a light palette and 10 % on a dark one, with 5 points more under
    // the pointer: 11 % or 15 %.
    capsule.setAlphaF(float((GitColors::isDark(colours) ? 0.1 : 0.06) + (m_hovering ? 0.05 : 0)));
    painter.setBrush(capsule);
    // The capsule keeps its height and is centred if the row makes the widget taller.
    const QRectF bounds(0, (height() - fixedHeight) / 2.0, width(), fixedHeight);
    painter.drawRoundedRect(bounds, fixedHeight / 2.0, fixedHeight / 2.0);
    const double middle = bounds.center().y();

    if (!layout->symbol.isNull()) {
        const QSizeF size = layout->symbol.deviceIndependentSize();
        // A stale model fades the symbol to half. The opacity is set back afterwards, or the texts
        // and the dot would fade with it.
        painter.setOpacity(m_model->isStale ? 0.5 : 1);
        painter.drawPixmap(QPointF(symbolSlotX + (symbolSlotWidth - size.width()) / 2, middle - size.height() / 2),
                           layout->symbol);
        painter.setOpacity(1);
    }
    // Centres a line on the capsule's middle by its font's height, so the different font sizes
    // share one axis.
    const auto text = [&](double x, double width, const QFont& font, const QColor& colour, const QString& shown) {
        const double h = QFontMetricsF(font).height();
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRectF(x, middle - h / 2, width, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    };
    text(nameX, layout->nameWidth, layout->font, label, layout->name);
    // From here x must move just as makeLayout added up the width, a gap before each part and then
    // the part, or the last one would run into the trailing inset.
    double x = nameX + layout->nameWidth;
    if (layout->counts) {
        x += gap;
        text(x, layout->countsWidth, countFont(), SystemColors::secondaryLabel(colours), *layout->counts);
        x += layout->countsWidth;
    }
    if (layout->tag) {
        x += gap;
        text(x, layout->tagWidth, tagFont(), GitColors::conflicted().resolved(GitColors::isDark(colours)), *layout->tag);
        x += layout->tagWidth;
    }
    if (layout->dot) {
        x += gap;
        // The text before left a pen set, which would draw an outline around the dot.
        painter.setPen(Qt::NoPen);
        painter.setBrush(*layout->dot);
        painter.drawEllipse(QRectF(x, middle - dotSize / 2, dotSize, dotSize));
    }
}

QString GitBranchPill::accessibilityLabel() const
{
    if (!m_model)
        return QString();
    const Model& model = *m_model;
    QStringList parts;
    parts.push_back(model.isDetached ? translated("Detached at %1", "Git: HEAD is detached at this commit").arg(model.branch)
                                     : translated("Branch %1", "Git: the current branch").arg(model.branch));
    if (model.operation)
        parts.push_back(*model.operation);
    if (model.ahead > 0)
        parts.push_back(counted(model.ahead, "%1 ahead"));
    if (model.behind > 0)
        parts.push_back(counted(model.behind, "%1 behind"));
    // An unknown count adds nothing, while a known zero is spoken as "no changes".
    if (model.changes) {
        parts.push_back(*model.changes != 0
                            ? plural(*model.changes, translated("1 change"), counted(*model.changes, "%1 changes"))
                            : translated("no changes", "Git, in an accessibility label: no uncommitted changes"));
    }
    if (model.staleReason == Model::StaleReason::failed)
        parts.push_back(translated("status failed", "Git, in an accessibility label: status could not be read"));
    else if (model.isStale)
        parts.push_back(translated("status timed out", "Git, in an accessibility label: status didn't finish in time"));
    return parts.join(QStringLiteral(", "));
}

QString GitBranchPill::toolTipText() const
{
    if (!m_model)
        return QString();
    const Model& model = *m_model;
    QStringList lines;
    lines.push_back(model.isDetached ? translated("Detached HEAD at %1").arg(model.branch)
                                     : translated("On branch %1").arg(model.branch));
    if (model.upstream)
        lines.push_back(translated("Tracking %1", "Git: the branch's upstream branch").arg(*model.upstream));
    if (model.ahead > 0 || model.behind > 0)
        lines.push_back(aheadBehind(model));
    if (model.changes)
        lines.push_back(*model.changes != 0 ? changedFiles(*model.changes)
                                            : translated("Working tree clean", "Git: no uncommitted changes"));
    if (model.staleReason == Model::StaleReason::failed)
        lines.push_back(translated("git status failed; showing the last known state"));
    else if (model.isStale)
        lines.push_back(translated("git status timed out; showing the last known state"));
    // At most one line about the index is shown. Waiting comes before refreshing, and an earlier
    // failure is mentioned just when neither is under way.
    if (model.isWaitingForGit)
        lines.push_back(translated("Waiting for another git to finish to refresh git's index"));
    else if (model.isRefreshingIndex)
        lines.push_back(translated("Refreshing git's index, whose file dates are out of date; the status follows"));
    else if (model.indexRefreshFailure)
        lines.push_back(translated("Couldn't refresh git's index: %1").arg(*model.indexRefreshFailure));
    return lines.join(QLatin1Char('\n'));
}

void GitBranchPill::updateAccessibility()
{
    setAccessibleName(accessibilityLabel());
    // Git allows < and > in branch names, so the text has to pass through plainToolTip to be shown
    // literally.
    setToolTip(m_model ? plainToolTip(toolTipText()) : QString());
}

// The caller owns the menu through `parent`. Facts are added as disabled entries, so they can be
// read but not picked; the copy commands follow after the separator.
QMenu* GitBranchPill::makeMenu(QWidget* parent)
{
    if (!m_model)
        return nullptr;
    const Model& model = *m_model;
    auto* menu = new QMenu(parent);
    const auto note = [menu](const QString& text) { menu->addAction(text)->setEnabled(false); };
    if (model.upstream) {
        QString tracking = translated("Tracking %1", "Git: the branch's upstream branch").arg(*model.upstream);
        if (model.ahead > 0 || model.behind > 0)
            tracking += QStringLiteral(" \u00B7 ") + aheadBehind(model);
        note(tracking);
    } else if (!model.isDetached) {
        // A detached HEAD has no branch that could track anything, so the missing upstream is
        // mentioned for branches alone.
        note(translated("No upstream branch"));
    }
    if (model.changes)
        note(*model.changes != 0 ? changedFiles(*model.changes)
                                 : translated("Working tree clean", "Git: no uncommitted changes"));
    if (model.stashCount > 0)
        note(plural(model.stashCount, translated("1 stash"), counted(model.stashCount, "%1 stashes")));
    menu->addSeparator();
    // The first command copies whatever the label names: copyBranch makes the same distinction by
    // isDetached. The slots read the model at the time of the pick, so a status that arrives while
    // the menu is open counts.
    connect(menu->addAction(model.isDetached ? translated("Copy Commit ID") : translated("Copy Branch Name")),
            &QAction::triggered, this, &GitBranchPill::copyBranch);
    if (!model.isDetached && model.oid)
        connect(menu->addAction(translated("Copy Commit ID")), &QAction::triggered, this, &GitBranchPill::copyCommit);
    return menu;
}

QMenu* GitBranchPill::menu() const
{
    return m_menu;
}

void GitBranchPill::showMenu()
{
    // An older menu goes first, so there is one at a time. makeMenu may return null, and then
    // m_menu is simply empty.
    delete m_menu;
    m_menu = makeMenu(this);
    if (!m_menu)
        return;
    // Closing deletes the menu, which clears the QPointer, so menu() returns null again.
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu->popup(mapToGlobal(QPoint(0, height() + 4)));
}

void GitBranchPill::handleClick()
{
    if (onClick)
        onClick(*this);
    else
        showMenu();
}

void GitBranchPill::copyBranch()
{
    if (!m_model || !m_clipboard)
        return;
    // For a detached HEAD the branch text is a short id, so the full commit id is preferred when
    // it is known.
    m_clipboard->copyText(m_model->isDetached && m_model->oid ? *m_model->oid : m_model->branch);
}

void GitBranchPill::copyCommit()
{
    if (m_model && m_model->oid && m_clipboard)
        m_clipboard->copyText(*m_model->oid);
}

void GitBranchPill::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    update();
}

void GitBranchPill::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void GitBranchPill::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

// Moving the pill to another row or window hides it first, so this covers a move as well.
void GitBranchPill::hideEvent(QHideEvent* event)
{
    // Clears the highlight without relying on a leave event, so the pill doesn't come back looking
    // hovered.
    setHovering(false);
    QAbstractButton::hideEvent(event);
}

} // namespace vf
