/*
 * Shows the items a transfer failed on as rows of name, folder and reason, and puts the same list
 * on the clipboard as text. The constructor takes over the items and builds the rows once; asText
 * goes through the kept items again, and both use shownName, so a name reads the same in either
 * place.
 */
#include "TransfersView/TransferFailuresWindow.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>

namespace vf {

namespace {

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("TransferFailuresWindow", text, comment);
}

QString shownName(const FailedItem& item)
{
    // With 12 files, Photos becomes "Photos (and its 12 items)", the number written as the locale
    // does; with 1 or fewer the name stands alone.
    if (item.files > 1)
        return tr("%1 (and its %2 items)").arg(item.name, QLocale().toString(item.files));
    return item.name;
}

} // namespace

TransferFailuresWindow::TransferFailuresWindow(const QString& jobTitle, std::vector<FailedItem> items, QWidget* parent)
    : QDialog(parent, Qt::Window)
    , m_items(std::move(items))
{
    setObjectName(QStringLiteral("transferFailures"));
    // Closing deletes the window, so it has to be created with new and not used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Failures: %1", "Window title: the items a transfer couldn’t carry out").arg(jobTitle));

    auto* heading = new QLabel(jobTitle, this);
    // Otherwise QLabel guesses the format and could render a title containing tags as rich text.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("failureList"));
    m_list->setRootIsDecorated(false);
    // Equal heights spare the view from measuring each row, which matters in a long list.
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels({tr("Name"), tr("Folder"), tr("Reason")});
    QList<QTreeWidgetItem*> rows;
    rows.reserve(qsizetype(m_items.size()));
    for (const FailedItem& item : m_items) {
        auto* row = new QTreeWidgetItem({shownName(item), item.folder, item.reason});
        // The tooltip shows the full text where a column is too narrow for it.
        for (int column = 0; column < 3; ++column)
            row->setToolTip(column, row->text(column));
        rows << row;
    }
    // The tree takes ownership of the rows here.
    m_list->addTopLevelItems(rows);
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnWidth(0, 200);
    m_list->setColumnWidth(1, 260);

    auto* copy = new QPushButton(tr("Copy as Text"), this);
    copy->setObjectName(QStringLiteral("copyAsText"));
    connect(copy, &QPushButton::clicked, this, &TransferFailuresWindow::copyAsText);
    auto* close = new QPushButton(tr("Close"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(720, 380);
}

QString TransferFailuresWindow::asText() const
{
    QStringList lines;
    for (const FailedItem& item : m_items)
        lines << tr("%1 in %2: %3", "A failed item, its folder and the reason").arg(shownName(item), item.folder, item.reason);
    // The last line ends in a newline too, so text pasted after it starts on its own line.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void TransferFailuresWindow::copyAsText() const
{
    QApplication::clipboard()->setText(asText());
}

} // namespace vf
