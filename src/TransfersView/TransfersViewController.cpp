/*
 * Builds and updates the list of transfer jobs, with one row widget per job. loadView() creates
 * the widgets and subscribes to the queue; from then on reload() matches rows to jobs, reorders
 * the layout when needed and sets the height of the list. Rows outside the visible strip are put
 * in a stale set and have repainting turned off; limitRepaints() catches them up when scrolling or
 * a new layout brings them into sight. The view belongs to whoever shows it, so its deletion
 * resets the widget pointers and a later view() builds anew.
 */
#include "TransfersView/TransfersViewController.h"

#include "Platform/Spawn.h"
#include "Platform/NotificationCenter.h"
#include "Queue/TransferQueue.h"
#include "Support/OwnThread.h"
#include "Transfers/TransferEngine.h"
#include "TransfersView/TransferRowView.h"
#include "TransfersView/TransfersToolbarItem.h"
#include "Theme/SystemColors.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <unordered_set>

namespace vf {

namespace {

// The context name and the comment are both part of the key under which a translation is found, so
// changing either one loses the existing translation.
QString localized(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("TransfersViewController", text, comment);
}

QLabel* makeLabel(const QString& text, int pixels, QFont::Weight weight, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from guessing at markup in the string.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

// Shows the items that still exist selected in the desktop's file manager, else opens the folder.
QCoro::Task<void> revealOutside(std::vector<URL> created, URL destination)
{
    // The existence checks touch the disk and may block, so they run through OwnThread::run. The
    // parameters of this coroutine are taken by value because the caller has gone on by the time
    // it resumes; references would dangle.
    auto work = [created] {
        std::vector<URL> there;
        for (const URL& item : created) {
            if (TransferEngine::exists(item))
                there.push_back(item);
        }
        return there;
    };
    const std::vector<URL> there = co_await OwnThread::run(std::move(work));
    if (!there.empty()) {
        QStringList uris;
        // The file manager expects URIs, so special bytes are percent-encoded: a space travels as
        // "%20".
        for (const URL& item : there)
            uris << item.toQUrl().toString(QUrl::FullyEncoded);
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("ShowItems"));
        call << uris << QString();
        // send() queues the message and does not wait for an answer. The folder is opened instead
        // when no item is left or the message could not be queued.
        if (QDBusConnection::sessionBus().send(call))
            co_return;
    }
    QDesktopServices::openUrl(destination.toQUrl());
}

} // namespace

TransfersViewController::TransfersViewController(TransferQueue& queue, QObject* parent)
    : QObject(parent)
    , m_queue(queue)
{
}

// Rows that outlive the controller in a view held elsewhere find it gone through their closures.
TransfersViewController::~TransfersViewController() = default;

QWidget* TransfersViewController::view()
{
    if (!m_view)
        loadView();
    // m_view is a QPointer and becomes null by itself when the owner deletes the view, which is
    // what makes the next call build a new one.
    return m_view;
}

void TransfersViewController::loadView()
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("transfers"));
    root->setFixedWidth(width);
    m_view = root;
    m_rows.clear();
    // Whoever shows the view may delete it, rows and all; the next use builds it again.
    connect(root, &QObject::destroyed, this, [this] {
        // The rows die with the view, so each container holding raw row pointers has to be emptied
        // here; a later reload would otherwise use deleted widgets.
        m_rows.clear();
        m_arranged.clear();
        m_stale.clear();
        m_listStack = nullptr;
        m_scrollView = nullptr;
        m_emptyView = nullptr;
        m_clearButton = nullptr;
    });

    auto* title = makeLabel(TransfersToolbarItem::localizedLabel(), 13, QFont::DemiBold,
                            root->palette().color(QPalette::WindowText), root);
    m_clearButton = new QPushButton(localized("Clear", "Transfers popover: remove finished jobs from the list"), root);
    m_clearButton->setToolTip(localized("Remove finished transfers from the list"));
    QFont small = m_clearButton->font();
    small.setPixelSize(11);
    m_clearButton->setFont(small);
    connect(m_clearButton, &QPushButton::clicked, this, &TransfersViewController::clearFinished);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 12, 8);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_clearButton);

    auto* separator = new QFrame(root);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    QPalette line = separator->palette();
    line.setColor(QPalette::WindowText, SystemColors::separator(root->palette()));
    separator->setPalette(line);

    auto* document = new QWidget;
    m_listStack = new QVBoxLayout(document);
    m_listStack->setContentsMargins(0, 0, 0, 0);
    m_listStack->setSpacing(0);
    m_listStack->setAlignment(Qt::AlignTop);
    m_scrollView = new QScrollArea(root);
    m_scrollView->setWidget(document);
    // The inner widget takes the viewport's width, so rows wrap at the width they are really shown
    // in; only vertical scrolling is left.
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->viewport()->setAutoFillBackground(false);
    document->setAutoFillBackground(false);

    m_emptyView = new QWidget(root);
    m_emptyView->setObjectName(QStringLiteral("emptyView"));
    auto* empty = new QVBoxLayout(m_emptyView);
    empty->setSpacing(3);
    empty->setContentsMargins(0, 0, 0, 0);
    auto* none = makeLabel(localized("No Transfers"), 13, QFont::Medium, SystemColors::secondaryLabel(root->palette()),
                           m_emptyView);
    auto* hint = makeLabel(localized("Copies and moves you start appear here."), 11, QFont::Normal,
                           SystemColors::tertiaryLabel(root->palette()), m_emptyView);
    none->setAlignment(Qt::AlignHCenter);
    hint->setAlignment(Qt::AlignHCenter);
    empty->addWidget(none);
    empty->addWidget(hint);

    // The empty state lies over the list, centred on it.
    auto* listArea = new QGridLayout;
    listArea->setContentsMargins(0, 0, 0, 0);
    listArea->addWidget(m_scrollView, 0, 0);
    // Sharing cell 0,0 with the scroll area puts the empty state on top of it without taking room
    // of its own.
    listArea->addWidget(m_emptyView, 0, 0, Qt::AlignCenter);

    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(separator);
    layout->addLayout(listArea);
    // A starting height that reload() compares against and replaces once it knows the rows.
    m_scrollView->setFixedHeight(emptyHeight);
    connect(m_scrollView->verticalScrollBar(), &QScrollBar::valueChanged, this, &TransfersViewController::limitRepaints);
    // The range changes when the list is laid out or resized, which can bring other rows into
    // sight without any scrolling.
    connect(m_scrollView->verticalScrollBar(), &QScrollBar::rangeChanged, this, &TransfersViewController::limitRepaints);

    m_queue.notifications().observe(QString::fromLatin1(TransferQueue::kDidChange), this,
                                    [this](const Notification&) { queueChanged(); }, &m_queue);
    reload();
}

void TransfersViewController::queueChanged()
{
    // Only while the popover shows the list.
    if (m_view && m_view->isVisible())
        reload();
}

// Works in a fixed order: find or make rows, drop those without a job, rebuild the layout if the
// order differs, update visible rows, then set the height. The layout is touched only for a new
// order or height, so a plain progress change costs just the rows in sight.
void TransfersViewController::reload()
{
    if (!m_view)
        return;
    const std::vector<std::shared_ptr<QueueJob>> jobs = m_queue.displayJobs();
    std::vector<TransferRowView*> ordered;
    ordered.reserve(jobs.size());
    for (const auto& job : jobs) {
        const auto found = m_rows.find(job.get());
        // makeRow() also enters the new row in m_rows, so after this loop the map holds a row for
        // each listed job and perhaps some for jobs that are gone.
        ordered.push_back(found != m_rows.end() ? found->second : makeRow(job));
    }
    // Rows whose jobs left the list go; usually none did.
    if (ordered.size() != m_rows.size()) {
        std::vector<const QueueJob*> present;
        present.reserve(jobs.size());
        for (const auto& job : jobs)
            present.push_back(job.get());
        // Sorted once so that each row is looked up by binary search, which keeps the sweep quick
        // for long lists.
        std::ranges::sort(present);
        for (auto it = m_rows.begin(); it != m_rows.end();) {
            if (std::ranges::binary_search(present, it->first)) {
                ++it;
                continue;
            }
            // The row leaves the stale set, the layout and m_arranged before it is deleted, since
            // limitRepaints() follows the pointers in both containers.
            m_stale.erase(it->second);
            m_listStack->removeWidget(it->second);
            std::erase(m_arranged, it->second);
            delete it->second;
            it = m_rows.erase(it);
        }
    }
    // Removed rows have already left m_arranged, so a pure removal compares equal here: A, B, C
    // without B gives A, C on both sides. Only new rows or a changed order lead to a rebuild.
    const bool rearranged = ordered != m_arranged;
    if (rearranged) {
        // takeAt() hands over the layout item, not the widget; deleting it leaves the row itself
        // alive to be added again.
        while (QLayoutItem* item = m_listStack->takeAt(0))
            delete item;
        for (TransferRowView* row : ordered)
            m_listStack->addWidget(row);
        m_arranged = ordered;
    }

    // Rows in sight follow their jobs now; the others when they come into sight (a list of a
    // thousand jobs changes every quarter second while they run).
    const QRect seen = sight();
    for (TransferRowView* row : ordered) {
        // After a rebuild the rows still have their old geometry, so it cannot tell which are in
        // sight, and all of them are updated.
        if (rearranged || row->geometry().intersects(seen)) {
            row->update();
            m_stale.erase(row);
        } else {
            m_stale.insert(row);
        }
    }
    for (std::size_t i = 0; i < ordered.size(); ++i)
        ordered[i]->setShowsSeparator(i + 1 < ordered.size());

    m_emptyView->setVisible(jobs.empty());
    m_clearButton->setEnabled(m_queue.hasFinishedJobs());

    // Only the rows up to the cap count: more scroll.
    int height = emptyHeight;
    if (!jobs.empty()) {
        int sum = 0;
        for (TransferRowView* row : ordered) {
            // A row whose text wraps knows its height only for a given width; the others go by
            // their size hint.
            const int fitting = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
            sum += std::max(fitting, row->minimumHeight());
            // Adding stops at the cap, so a long list is not measured to its end. With rows 60
            // high the eighth brings the sum to 480, and the list gets 440.
            if (sum >= maximumListHeight)
                break;
        }
        height = std::min(sum, maximumListHeight);
    }
    if (rearranged) {
        // Until the new layout is done nobody knows which rows will be visible, so none may stay
        // blocked from painting.
        for (TransferRowView* row : ordered)
            row->setUpdatesEnabled(true);
        // Once the list is laid out again, rows out of sight stop repainting.
        QMetaObject::invokeMethod(this, &TransfersViewController::limitRepaints, Qt::QueuedConnection);
    } else {
        limitRepaints();
    }
    // A fixed height sets minimum and maximum alike, so both are compared to see whether it would
    // change.
    const bool resized = m_scrollView->minimumHeight() != height || m_scrollView->maximumHeight() != height;
    if (resized)
        m_scrollView->setFixedHeight(height);
    // The popover takes the view's new size; a reload that changed no row's place or the height
    // leaves the layout alone.
    if (rearranged || resized) {
        // A visible window around the view is resized as a whole; otherwise the view alone is, and
        // whoever shows it later sizes the window.
        if (QWidget* window = m_view->window(); window && window != m_view && window->isVisible())
            window->adjustSize();
        else
            m_view->adjustSize();
    }
}

QRect TransfersViewController::sight() const
{
    const int top = m_scrollView->verticalScrollBar()->value();
    // The scroll bar's value is the distance scrolled, so a value of 500 with a viewport 440 high
    // covers the rows between y 500 and 939. Row geometry uses the same coordinates.
    return {0, top, m_scrollView->viewport()->width(), m_scrollView->viewport()->height()};
}

void TransfersViewController::limitRepaints()
{
    // The scroll bar's signals can arrive while the widgets are not all there.
    if (!m_view || !m_scrollView)
        return;
    // Rows out of sight are not repainted: with a long list a change of every row would
    // otherwise cost the GUI thread a repaint request per row. Rows coming into sight catch up.
    const QRect seen = sight();
    for (TransferRowView* row : m_arranged) {
        const bool inSight = row->geometry().intersects(seen);
        // erase() returns 1 only for a row that missed an update, so a row that is current is not
        // brought up to date again on each scroll step.
        if (inSight && m_stale.erase(row))
            row->update();
        // Turning updates on makes Qt schedule a repaint, so a row updated just above while
        // blocked still gets drawn. The comparison spares rows whose state stays the same.
        if (row->updatesEnabled() != inSight)
            row->setUpdatesEnabled(inSight);
    }
}

std::vector<TransferRowView*> TransfersViewController::shownRows() const
{
    std::vector<TransferRowView*> shown;
    if (!m_listStack)
        return shown;
    // Reads the layout itself and not m_arranged, so the result is what really stands in the list.
    for (int i = 0; i < m_listStack->count(); ++i) {
        if (auto* row = qobject_cast<TransferRowView*>(m_listStack->itemAt(i)->widget()))
            shown.push_back(row);
    }
    return shown;
}

int TransfersViewController::listHeight() const noexcept
{
    return m_scrollView ? m_scrollView->height() : 0;
}

void TransfersViewController::clearFinished()
{
    m_queue.clearFinished();
}

TransferRowView* TransfersViewController::makeRow(const std::shared_ptr<QueueJob>& job)
{
    auto* row = new TransferRowView(job);
    // The row's callbacks hold a QPointer, so they do nothing, or answer false, once the
    // controller is gone.
    const QPointer<TransfersViewController> self(this);
    row->onReveal = [self](QueueJob& shown) {
        if (self)
            self->reveal(shown);
    };
    // Only waiting jobs move; asking the queue about the others would only cost time.
    row->canOrder = [self](QueueJob& shown, TransferOrder order) {
        // The state test comes first and short-circuits the call to the queue.
        return self && shown.state() == TransferState::queued && self->m_queue.canReorder(&shown, order);
    };
    row->onOrder = [self](QueueJob& shown, TransferOrder order) {
        if (self)
            self->m_queue.reorder(&shown, order);
    };
    m_rows[job.get()] = row;
    ++m_rowsMade;
    return row;
}

void TransfersViewController::reveal(QueueJob& job)
{
    // A handler set from outside replaces the desktop's file manager altogether; the two are never
    // both used.
    if (onReveal) {
        onReveal(job);
        return;
    }
    spawn(revealOutside(job.createdItems(), job.destination()), "TransfersViewController.reveal");
}

} // namespace vf
