/*
 * Shows the clipboard's record as a flat button and lists its paths in a popup. The button keeps
 * no copy of the record: a clipboard notification runs changed(), which closes an open popup and
 * fills the button again from the current contents. A click refreshes the clipboard first, then
 * gives the popup its own copy of the contents, so the list stays as it was while the popup is up.
 * Clear goes back to the clipboard with the change count of that copy.
 */
#include "WindowView/ClipboardIndicator.h"

#include "Icons/SymbolPixmap.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Plural.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace vf {

namespace {

// The listed paths, one row each, cut to their first 4096 characters.
class PathList final : public QAbstractListModel {
public:
    PathList(const std::vector<URL>& urls, QObject* parent) : QAbstractListModel(parent)
    {
        // The paths are formatted once here, so painting and tooltips only look them up.
        m_paths.reserve(qsizetype(urls.size()));
        for (const URL& url : urls)
            m_paths.push_back(url.displayPath().left(ClipboardInspection::pathLimit));
    }

    // A valid parent is a row of the list, and rows have no children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_paths.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_paths.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return m_paths.at(index.row());
        return {};
    }

private:
    QStringList m_paths;
};

} // namespace

ClipboardIndicator::ClipboardIndicator(Clipboard& clipboard, QWidget* parent)
    : QPushButton(parent), m_clipboard(clipboard)
{
    setFlat(true);
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // The status text beside it gives way first.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, &ClipboardIndicator::inspect);
    m_clipboard.notifications().observe(
        QLatin1String(Clipboard::clipboardChanged), this, [this](const Notification&) { changed(); }, &m_clipboard);
    // The clipboard may already hold a record, so the first fill doesn't wait for a notification.
    updateContents();
}

ClipboardIndicator::~ClipboardIndicator() = default;

// The count is the record's total, not the number of URLs it lists: with 500 items and 200 URLs
// the title still says 500. The popup's heading uses the same text.
QString ClipboardIndicator::title(const Clipboard::Contents& contents)
{
    const QString count =
        plural(contents.count, tr("1 item"), tr("%1 items").arg(QLocale().toString(qlonglong(contents.count))));
    return (contents.isCut ? tr("Cut") : tr("Copied")) + QStringLiteral(": ") + count;
}

void ClipboardIndicator::updateContents()
{
    const std::optional<Clipboard::Contents>& contents = m_clipboard.contents();
    if (!contents) {
        // The old text and icon stay behind the hidden button; the next record replaces them
        // before it shows again.
        setVisible(false);
        return;
    }
    const QString text = title(*contents);
    m_symbol = contents->isCut ? QStringLiteral("scissors") : QStringLiteral("doc.on.clipboard");
    setText(text);
    const QPixmap image = symbolPixmap(m_symbol, 12, palette().color(QPalette::ButtonText));
    setIcon(image.isNull() ? QIcon() : QIcon(image));
    setToolTip(tr("Clipboard"));
    setAccessibleName(toolTip());
    setAccessibleDescription(text);
    setVisible(true);
}

void ClipboardIndicator::changed()
{
    if (m_popover)
        m_popover->close();
    // The closed popup is deleted later, by the event loop, so the pointer would not be null yet.
    m_popover = nullptr;
    updateContents();
}

void ClipboardIndicator::inspect()
{
    m_clipboard.refresh();
    // Read after the refresh, so the checks and the popup use the refreshed record.
    const std::optional<Clipboard::Contents>& contents = m_clipboard.contents();
    if (!contents || !window() || window() == this)
        return;
    if (m_popover)
        m_popover->close();
    // Being a Qt::Popup it is a window of its own although the button is its parent, so move()
    // below takes global coordinates.
    auto* popover = new ClipboardInspection(*contents, m_clipboard, this);
    m_popover = popover;
    // The height must be final before it is used: with the button's top at 800 and a height of
    // 200, the popup starts at 600.
    popover->adjustSize();
    // Above the button: the status line is at the window's bottom.
    const QPoint top = mapToGlobal(QPoint(0, 0));
    popover->move(top.x(), top.y() - popover->height());
    popover->show();
}

// The heading reads m_contents, not the moved-from parameter; this relies on m_contents being
// declared before m_heading.
ClipboardInspection::ClipboardInspection(Clipboard::Contents contents, Clipboard& clipboard, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_contents(std::move(contents))
    , m_clipboard(clipboard)
    , m_heading(new QLabel(ClipboardIndicator::title(m_contents), this))
    , m_table(new QTableView(this))
    , m_clearButton(new QPushButton(tr("Clear"), this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    m_heading->setTextFormat(Qt::PlainText);
    QFont headingFont = m_heading->font();
    headingFont.setPixelSize(12);
    headingFont.setWeight(QFont::DemiBold);
    m_heading->setFont(headingFont);

    // A view doesn't own its model, so the table is made its parent.
    m_table->setModel(new PathList(m_contents.urls, m_table));
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
    m_table->setShowGrid(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setWordWrap(false);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setFrameShape(QFrame::NoFrame);
    // Five paths give 5 × 24 = 120 in height; thirteen would give 312 and are held at 300, with
    // the rest scrolled.
    m_table->setFixedSize(tableWidth,
                          std::min(rowHeight * int(m_contents.urls.size()), tableMaxHeight));

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(10);
    stack->addWidget(m_heading, 0, Qt::AlignLeft);
    stack->addWidget(m_table, 0, Qt::AlignLeft);
    // With 500 items and 200 URLs the line says 200; when all are listed, m_shown stays null.
    if (std::int64_t(m_contents.urls.size()) < m_contents.count) {
        m_shown = new QLabel(tr("Showing first ") + QLocale().toString(qlonglong(m_contents.urls.size())), this);
        m_shown->setTextFormat(Qt::PlainText);
        stack->addWidget(m_shown, 0, Qt::AlignLeft);
    }
    stack->addWidget(m_clearButton, 0, Qt::AlignLeft);
    connect(m_clearButton, &QPushButton::clicked, this, &ClipboardInspection::clear);
}

void ClipboardInspection::clear()
{
    // Disabled before the call, so a second click can't ask again.
    m_clearButton->setEnabled(false);
    // The change count names the record this popup shows, which need not be the current one.
    m_clipboard.clear(m_contents.changeCount);
}

} // namespace vf
