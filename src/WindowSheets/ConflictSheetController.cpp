/*
 * Asks the user what to do when a copied or moved item meets one of the same name, and hands the
 * answer back to a waiting coroutine. The resolver made by `sheet` calls `resolve`, which reads
 * names and icons, builds the controller and awaits `run`. The constructor already starts the
 * slower details, so the cards and the line comparison fill in while the question is open.
 * Buttons, Escape, cancellation and loss of the panel meet in `finish`, which answers the one-shot
 * that `run` waits on. Code that resumes after a wait holds guarded pointers and checks them
 * again, because the panel or the controller may have gone meanwhile.
 */
#include "WindowSheets/ConflictSheetController.h"

#include "Icons/IconCache.h"
#include "Model/FileEntry.h"
#include "Platform/PostTo.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"
#include "WindowSheets/DiffView.h"
#include "WindowSheets/ItemCard.h"
#include "WindowSheets/SheetFont.h"
#include "WindowSheets/SheetPresenter.h"
#include "Theme/SystemColors.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

namespace vf {
namespace {

using namespace std::chrono_literals;

// The 48 is the left and right margin of 24 each in `buildContent`, so the two must change
// together: a sheet 620 wide leaves 572 for the content.
constexpr int kContentWidth = ConflictSheetController::width - 48;

// One function shared by every sheet, returned by reference so that `setDiffer` can replace it.
// `loadFacts` copies it before moving to another thread, so a later replacement does not touch a
// comparison already running.
ConflictSheetController::Differ& differ()
{
    static ConflictSheetController::Differ shared = &ItemFacts::diff;
    return shared;
}

// File names end up in this text. Plain text format keeps a name containing markup from being
// rendered as such, and the fixed width lets the label work out the height of its wrapped lines.
QLabel* wrappingLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setFixedWidth(kContentWidth);
    return label;
}

// Changes the text colour in the label's own palette and leaves its other colours as they were.
void tintText(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// A check mark in a filled green circle, 12 points wide.
QPixmap checkmark(qreal scale)
{
    constexpr int side = 12;
    // The pixmap is sized in device pixels but drawn in points: at scale 2 it holds 24 × 24
    // pixels, while the coordinates below still run from 0 to 12. The ratio has to be set before
    // the painter opens for that to hold.
    QPixmap pixmap(QSize(side, side) * scale);
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap has undefined contents, so the corners outside the circle need clearing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::green());
    painter.drawEllipse(QRectF(0, 0, side, side));
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF tick[] = {{3.3, 6.2}, {5.2, 8.1}, {8.8, 4.2}};
    painter.drawPolyline(tick, 3);
    return pixmap;
}

// Resumes after the delay, on this thread's event loop.
auto sleepFor(std::chrono::milliseconds delay)
{
    // The timer's function shares ownership of the one-shot, so it can still answer when the
    // waiting coroutine has gone before the delay is over.
    auto shot = std::make_shared<OneShot<bool>>();
    auto start = [shot, delay] { QTimer::singleShot(delay, [shot] { shot->answer(true); }); };
    return OneShot<bool>::wait(shot, std::move(start));
}

} // namespace

// An empty function restores the standard comparison, so the stored one can be called without a
// check. The change applies to every sheet whose comparison has not started yet.
void ConflictSheetController::setDiffer(Differ made)
{
    differ() = made ? std::move(made) : Differ(&ItemFacts::diff);
}

// The window is held weakly and may close between conflicts. The icon cache is held by reference
// and must outlive the returned resolver.
ConflictResolver ConflictSheetController::sheet(QWidget* window, IconCache& icons)
{
    QPointer<QWidget> weak(window);
    return ConflictResolver{
        [weak, &icons](TransferConflict conflict) { return resolve(weak, icons, std::move(conflict)); }};
}

QCoro::Task<ConflictResolution> ConflictSheetController::resolve(QPointer<QWidget> window, IconCache& icons,
                                                                 TransferConflict conflict)
{
    // Taken now because `conflict` is moved into the controller below.
    const CancelToken token = conflict.cancel;
    std::optional<Facts> facts = co_await read(conflict, icons, token);
    // Missing facts and a cancelled job both end as stop, before a panel is built.
    if (!facts || token.isCancelled())
        co_return ConflictResolution{ConflictDecision::stop, false};
    // The controller has no parent; this frame owns it until `run` has returned, and its
    // destructor then deletes the panel.
    const auto controller = std::make_unique<ConflictSheetController>(std::move(conflict), std::move(*facts));
    const ConflictResolution resolution = co_await controller->run(window);
    co_return resolution;
}

// The conflict and the token come by value because a coroutine's reference parameters could dangle
// once it suspends; `icons` is a reference and must stay alive throughout. The result is empty
// when the disk read gave nothing or an icon is missing.
QCoro::Task<std::optional<ConflictSheetController::Facts>> ConflictSheetController::read(TransferConflict conflict,
                                                                                         IconCache& icons,
                                                                                         CancelToken token)
{
    // Works on its own copy of the conflict, since it runs on another thread. Looking at the disk
    // there keeps a slow volume from blocking the interface.
    auto disk = [conflict] {
        Facts facts;
        facts.folderName = conflict.existing.deletingLastPathComponent().displayName();
        facts.existingIsFolder = FileEntry::readOpening(conflict.existing) == FileEntry::Opening::folder;
        facts.canMerge = conflict.canMerge();
        return facts;
    };
    // Requested before the icons are awaited and collected after them, so the two can overlap.
    auto onDisk = OwnThread::runUnlessCancelled(token, std::move(disk));
    // Kept as locals because the vector is moved away and these strings are the keys for finding
    // the icons afterwards.
    const std::string existingPath = conflict.existing.path();
    const std::string sourcePath = conflict.source.path();
    std::vector<std::string> paths{existingPath, sourcePath};
    const std::optional<std::unordered_map<std::string, QIcon>> found =
        co_await icons.currentIcons(std::move(paths), token);
    std::optional<Facts> facts = co_await std::move(onDisk);
    // Both keys are checked first because `at` throws for one that is absent.
    if (!facts || !found || !found->contains(existingPath) || !found->contains(sourcePath))
        co_return std::nullopt;
    facts->existingIcon = found->at(existingPath);
    facts->incomingIcon = found->at(sourcePath);
    co_return facts;
}

ConflictSheetController::ConflictSheetController(TransferConflict conflict, Facts facts, QObject* parent)
    : QObject(parent)
    , m_conflict(std::move(conflict))
    , m_facts(std::move(facts))
{
    // Created without a parent, so the destructor has to delete it. The window hints ask for a
    // title bar without the usual close button.
    m_panel = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_panel->setWindowTitle(QString());
    m_existingCard = new ItemCard(tr("Existing", "Conflict sheet: over the item already there"), m_conflict.existing,
                                  m_facts.existingIcon);
    m_incomingCard = new ItemCard(tr("Incoming", "Conflict sheet: over the item being copied or moved"),
                                  m_conflict.source, m_facts.incomingIcon);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the panel to its layout's size hint: the user cannot resize it, and it grows when
    // details arrive.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(buildContent());
    // Escape, and closing the panel any other way, is Stop.
    connect(m_panel, &QDialog::rejected, this, &ConflictSheetController::stop);
    // A panel that goes with its window answers stop.
    connect(m_panel, &QObject::destroyed, this, [this] {
        // Only its QObject part is left now: nothing may call into it as a dialog.
        m_panel.clear();
        // `loadFacts` and `showDiff` test these pointers before drawing, so clearing them turns
        // late results into no-ops.
        m_existingCard = m_incomingCard = nullptr;
        m_applyToAll = nullptr;
        m_diffSection = nullptr;
        // With the panel and the check box cleared, `finish` hides nothing and reads no box: the
        // answer is stop, without applying to the rest.
        finish(ConflictDecision::stop);
    });
    // Comes last because the loads take pointers to the cards and the comparison needs the section
    // made in `buildContent`.
    loadDetails();
}

// Disconnects before deleting, otherwise the panel's `destroyed` signal would call `finish` on a
// controller that is being torn down.
ConflictSheetController::~ConflictSheetController()
{
    m_loads.cancel();
    if (m_panel) {
        disconnect(m_panel, nullptr, this, nullptr);
        delete m_panel.data();
    }
}

QWidget* ConflictSheetController::buildContent()
{
    auto* content = new QWidget;
    content->setFixedWidth(width);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 22, 24, 20);
    stack->setSpacing(6);
    stack->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    const QString name = m_conflict.existing.displayName();
    m_heading = wrappingLabel(tr("An item named “%1” already exists in “%2”.").arg(name, m_facts.folderName),
                              sheetFont(15, QFont::DemiBold), content);
    stack->addWidget(m_heading);
    const bool copying = m_conflict.mode == TransferMode::copy;
    QString sentence;
    if (copying)
        sentence = m_facts.existingIsFolder
                       ? tr("Replace it with the one you’re copying? The existing folder will be moved to the Trash.")
                       : tr("Replace it with the one you’re copying? The existing item will be moved to the Trash.");
    else
        sentence = m_facts.existingIsFolder
                       ? tr("Replace it with the one you’re moving? The existing folder will be moved to the Trash.")
                       : tr("Replace it with the one you’re moving? The existing item will be moved to the Trash.");
    m_message = wrappingLabel(sentence, sheetFont(12), content);
    tintText(m_message, SystemColors::secondaryLabel(m_message->palette()));
    stack->addWidget(m_message);
    // The layout adds its own spacing of 6, so 16 - 6 gives a gap of 16 in total. The section's
    // bottom margin of 18 - 6 works the same way.
    stack->addSpacing(16 - 6);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    // The cards were made without a parent; from here the content widget owns them.
    m_existingCard->setParent(content);
    m_incomingCard->setParent(content);
    cards->addWidget(m_existingCard, 1, Qt::AlignTop);
    cards->addWidget(m_incomingCard, 1, Qt::AlignTop);
    // Two cards and the gap of 12 fill the content width: (572 - 12) / 2 = 280 each.
    const int cardWidth = (kContentWidth - 12) / 2;
    m_existingCard->setFixedWidth(cardWidth);
    m_incomingCard->setFixedWidth(cardWidth);
    stack->addLayout(cards);
    stack->addSpacing(16 - 6);

    // Hidden until a difference is shown; its space after it goes with it.
    m_diffSection = new QWidget(content);
    m_diffSection->setFixedWidth(kContentWidth);
    m_diffLayout = new QVBoxLayout(m_diffSection);
    m_diffLayout->setContentsMargins(0, 0, 0, 18 - 6);
    m_diffLayout->setSpacing(6);
    m_diffLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_diffSection->hide();
    stack->addWidget(m_diffSection);

    stack->addWidget(buildButtons());
    return content;
}

// Builds a button for each of the five decisions, hiding Merge when it does not apply, so `button`
// finds one even for a choice that is not on offer.
QWidget* ConflictSheetController::buildButtons()
{
    auto* area = new QWidget;
    area->setFixedWidth(kContentWidth);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    m_applyToAll = new QCheckBox(tr("Apply to all %1 conflicts", "plural").arg(m_conflict.remaining), area);
    m_applyToAll->setFont(sheetFont(12));
    // Offered from two remaining conflicts on; `finish` applies the same limit when it reads the
    // box.
    m_applyToAll->setVisible(m_conflict.remaining >= 2);
    column->addWidget(m_applyToAll);
    if (m_conflict.remaining < 2)
        m_applyToAll->hide();

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    const auto button = [this, area](const QString& title, ConflictDecision decision, void (ConflictSheetController::*action)()) {
        auto* made = new QPushButton(title, area);
        // Return belongs to Replace alone, whatever has the focus.
        made->setAutoDefault(false);
        connect(made, &QPushButton::clicked, this, action);
        // The decision's numeric value is the index, so a new decision also needs room in
        // `m_buttons`.
        m_buttons[int(decision)] = made;
        return made;
    };
    QPushButton* stopButton = button(tr("Stop"), ConflictDecision::stop, &ConflictSheetController::stop);
    stopButton->setToolTip(m_conflict.mode == TransferMode::copy ? tr("Cancel the whole copy (Esc)")
                                                                 : tr("Cancel the whole move (Esc)"));
    row->addWidget(stopButton);
    row->addStretch(1);
    row->addWidget(button(tr("Skip"), ConflictDecision::skip, &ConflictSheetController::skip));
    row->addWidget(button(tr("Keep Both"), ConflictDecision::keepBoth, &ConflictSheetController::keepBoth));
    QPushButton* mergeButton = button(tr("Merge"), ConflictDecision::merge, &ConflictSheetController::merge);
    mergeButton->setToolTip(
        tr("Add what’s missing and merge the folders; where both have the same item, the newer one is kept"));
    mergeButton->setVisible(m_facts.canMerge);
    if (!m_facts.canMerge)
        mergeButton->hide();
    row->addWidget(mergeButton);
    QPushButton* replaceButton = button(tr("Replace"), ConflictDecision::replace, &ConflictSheetController::replace);
    // Takes back what the helper switched off: in a dialog, a focused auto-default button would
    // otherwise take over Return.
    replaceButton->setAutoDefault(true);
    replaceButton->setDefault(true);
    row->addWidget(replaceButton);
    column->addLayout(row);
    return area;
}

QPushButton* ConflictSheetController::button(ConflictDecision decision) const
{
    return m_buttons[int(decision)];
}

QString ConflictSheetController::heading() const
{
    return m_heading ? m_heading->text() : QString();
}

QString ConflictSheetController::message() const
{
    return m_message ? m_message->text() : QString();
}

// Three independent loads, so a slow thumbnail does not hold back the facts. They share the token
// of `m_loads`, which `finish` and the destructor cancel.
void ConflictSheetController::loadDetails()
{
    const QPointer<ConflictSheetController> self(this);
    spawn(loadFacts(self, m_conflict.existing, m_conflict.source, m_loads.token()), "ConflictSheet::facts");
    spawn(loadThumbnail(QPointer<ItemCard>(m_existingCard), m_loads.token()), "ConflictSheet::thumbnail");
    spawn(loadThumbnail(QPointer<ItemCard>(m_incomingCard), m_loads.token()), "ConflictSheet::thumbnail");
}

// Fills the cards first and compares the contents second, so sizes and dates need not wait for the
// comparison. It is static and takes a guarded pointer because the controller may be destroyed at
// either wait.
QCoro::Task<void> ConflictSheetController::loadFacts(QPointer<ConflictSheetController> self, URL existing, URL source,
                                                      CancelToken token)
{
    auto existingLoad = ItemFacts::load(existing, token);
    auto sourceLoad = ItemFacts::load(source, token);
    const ItemFacts existingFacts = co_await std::move(existingLoad);
    const ItemFacts sourceFacts = co_await std::move(sourceLoad);
    if (!self || token.isCancelled() || !self->m_existingCard || !self->m_incomingCard)
        co_return;
    // Each card gets its own facts first and the other item's second, so the order is swapped
    // between the two calls.
    self->m_existingCard->show(existingFacts, sourceFacts);
    self->m_incomingCard->show(sourceFacts, existingFacts);
    self->resize();
    // Captures copies, because the comparison runs on another thread and may outlast this
    // controller.
    auto compare = [compute = differ(), existingFacts, sourceFacts] { return compute(existingFacts, sourceFacts); };
    const std::optional<LineDiff::Result> result = co_await OwnThread::run(std::move(compare));
    // Without a result the section stays hidden and the sheet shows just the cards.
    if (!self || token.isCancelled() || !result)
        co_return;
    self->showDiff(*result);
}

QCoro::Task<void> ConflictSheetController::loadThumbnail(QPointer<ItemCard> card, CancelToken token)
{
    if (!card)
        co_return;
    // The card can be deleted during this wait, hence the second check of `card` before the image
    // is set.
    const std::optional<QImage> image = co_await Thumbnails::image(card->url(), ItemCard::imageSide);
    if (image && card && !token.isCancelled())
        card->setThumbnail(*image);
}

void ConflictSheetController::showDiff(const LineDiff::Result& result)
{
    if (!m_diffSection)
        return;
    // Empties the section so that a second call replaces the earlier result. Deleting a layout
    // item does not delete its widget, and the widgets in a nested row belong to the section, so
    // both levels are cleared by hand. Spacers have a null widget, which `delete` accepts.
    while (QLayoutItem* item = m_diffLayout->takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* part = inner->takeAt(0)) {
                delete part->widget();
                delete part;
            }
        }
        delete item->widget();
        delete item;
    }
    auto* heading = new QLabel(result.isIdentical()
                                   ? tr("Contents", "Conflict sheet: heading over the files’ contents")
                                   : tr("Changes", "Conflict sheet: heading over the line differences"),
                               m_diffSection);
    heading->setFont(sheetFont(11, QFont::DemiBold));
    tintText(heading, SystemColors::secondaryLabel(heading->palette()));
    // Identical files get the heading on a line of its own with the check mark below; otherwise
    // heading and counts share one row above the line view.
    if (result.isIdentical()) {
        m_diffLayout->addWidget(heading);
        auto* row = new QHBoxLayout;
        row->setSpacing(5);
        auto* mark = new QLabel(m_diffSection);
        mark->setPixmap(checkmark(m_diffSection->devicePixelRatioF()));
        auto* same = new QLabel(tr("Both files have identical contents."), m_diffSection);
        same->setFont(sheetFont(12));
        tintText(same, SystemColors::secondaryLabel(same->palette()));
        row->addWidget(mark);
        row->addWidget(same);
        row->addStretch(1);
        m_diffLayout->addLayout(row);
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(heading);
        auto* summary = new QLabel(DiffView::summary(result.added, result.removed), m_diffSection);
        // The summary is passed as markup, built from the two counts; as plain text its tags would
        // show.
        summary->setTextFormat(Qt::RichText);
        summary->setFont(DiffView::summaryFont());
        row->addWidget(summary);
        row->addStretch(1);
        m_diffLayout->addLayout(row);
        auto* box = new DiffBox(new DiffView(result.rows), m_diffSection);
        box->setFixedWidth(kContentWidth);
        m_diffLayout->addWidget(box);
    }
    // Shown before resizing, because a hidden widget takes no part in the layout's size.
    m_diffSection->show();
    resize();
}

void ConflictSheetController::resize()
{
    if (!m_panel)
        return;
    // The layout fixes the size: the width stays 620 and the top-left corner stays where it is.
    m_panel->layout()->activate();
    m_panel->adjustSize();
    // Sent once when the cards are filled and again when a comparison is shown.
    Q_EMIT detailsShown();
}

QCoro::Task<ConflictResolution> ConflictSheetController::run(QPointer<QWidget> window)
{
    const CancelToken token = m_conflict.cancel;
    // Waits while another sheet is attached to the window. If the window closes meanwhile, the
    // loop ends and the question is presented with a null window.
    while (window && SheetPresenter::hasAttachedSheet(SheetPresenter::windowOf(window))) {
        co_await sleepFor(sheetPoll);
        if (token.isCancelled())
            co_return ConflictResolution{ConflictDecision::stop, false};
    }
    // Covers a job cancelled before the first pass, when the loop did not run at all.
    if (token.isCancelled())
        co_return ConflictResolution{ConflictDecision::stop, false};
    // Must exist before the cancel handler is registered and the panel shown: `finish` drops an
    // answer that nobody waits for.
    m_continuation = std::make_shared<OneShot<ConflictResolution>>();
    // The posted function may run after the controller has gone, so it checks this pointer rather
    // than relying on `this`.
    const QPointer<ConflictSheetController> self(this);
    // The job's cancellation may come from any thread: the closing is posted here.
    const CancelToken::Registration registration = token.onCancel([this, self] {
        postTo(this, [self] {
            if (self)
                self->finish(ConflictDecision::stop);
        });
    });
    // If the panel was destroyed before the one-shot existed, its stop answer reached nobody; the
    // missing panel is noticed here and stop is given again.
    auto present = [self, window] {
        if (!self)
            return;
        if (self->m_panel)
            SheetPresenter::presentDialog(self->m_panel, window, Qt::NonModal);
        else
            self->finish(ConflictDecision::stop);
    };
    const ConflictResolution resolution = co_await OneShot<ConflictResolution>::wait(m_continuation, std::move(present));
    co_return resolution;
}

// The single way out of the sheet, and callable more than once: the first call takes the
// continuation, later ones find it null and answer nothing. A call before `run` has set one still
// cancels the loads and hides the panel.
void ConflictSheetController::finish(ConflictDecision decision)
{
    m_loads.cancel();
    if (m_panel)
        m_panel->hide();
    // With one conflict left this is false even if the box is checked; with three left and the box
    // checked, Skip answers `{skip, true}`.
    const bool all = m_applyToAll && m_applyToAll->isChecked() && m_conflict.remaining > 1;
    if (const auto continuation = std::exchange(m_continuation, nullptr)) {
        m_answered = true;
        // Comes last and through a local pointer: once answered, `run` can return and `resolve`
        // then destroys this controller, so no member may be used afterwards.
        continuation->answer(ConflictResolution{decision, all});
    }
}

// This and the next four take no arguments, so `buildButtons` can connect them by member pointer
// and they can be called without a click.
void ConflictSheetController::replace()
{
    finish(ConflictDecision::replace);
}

void ConflictSheetController::keepBoth()
{
    finish(ConflictDecision::keepBoth);
}

void ConflictSheetController::merge()
{
    finish(ConflictDecision::merge);
}

void ConflictSheetController::skip()
{
    finish(ConflictDecision::skip);
}

// Reached from the Stop button and from the dialog's `rejected` signal. It asks for the whole copy
// or move to end, whereas `skip` concerns the item.
void ConflictSheetController::stop()
{
    finish(ConflictDecision::stop);
}

} // namespace vf
