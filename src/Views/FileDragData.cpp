/*
 * Serves a drag's URL list and adds the offered items of copies when the list is first requested.
 * The constructor stores the plain files. A request that finds offered items goes to completeList,
 * which starts ContainerDragItem::writeAll, waits in a local event loop, merges the staged copies
 * into the list in drag order and keeps the result for later requests. Failures are then shown in
 * a box that does not hold up the answer.
 */
#include "Views/FileDragData.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QUrl>

#include <memory>

namespace vf {

namespace {

const QString uriList = QStringLiteral("text/uri-list");

QByteArray line(const URL& url)
{
    // The list format ends each line with a carriage return and a line feed; full encoding keeps
    // such bytes in a name from breaking the line.
    return url.toQUrl().toEncoded(QUrl::FullyEncoded) + "\r\n";
}

} // namespace

FileDragData::FileDragData(std::vector<ContainerDragItem::Writer> writers)
    : m_writers(std::move(writers))
{
    QByteArray list;
    for (const URL& url : plainURLs())
        list += line(url);
    setData(uriList, list);
}

std::vector<URL> FileDragData::plainURLs() const
{
    std::vector<URL> urls;
    for (const ContainerDragItem::Writer& writer : m_writers) {
        if (const URL* url = std::get_if<URL>(&writer))
            urls.push_back(*url);
    }
    return urls;
}

bool FileDragData::offersItems() const
{
    for (const ContainerDragItem::Writer& writer : m_writers) {
        if (const auto* item = std::get_if<ContainerDragItem>(&writer); item && item->isOffered())
            return true;
    }
    return false;
}

QVariant FileDragData::retrieveData(const QString& mimeType, QMetaType type) const
{
    // Any request for the list can start the copying, even one made before the drop.
    // FileDrop::urls therefore takes plainURLs from this class and does not ask for the list.
    if (mimeType != uriList || !offersItems())
        return QMimeData::retrieveData(mimeType, type);
    return completeList();
}

QByteArray FileDragData::completeList() const
{
    if (m_completeList)
        return *m_completeList;
    // Asked again while the first ask still waits: what is there without waiting.
    if (m_writing)
        return QMimeData::retrieveData(uriList, QMetaType::fromType<QByteArray>()).toByteArray();
    std::vector<ContainerDragItem> offered;
    for (const ContainerDragItem::Writer& writer : m_writers) {
        if (const auto* item = std::get_if<ContainerDragItem>(&writer); item && item->isOffered())
            offered.push_back(*item);
    }
    struct Waiting {
        std::optional<std::vector<ContainerDragItem::Written>> written;
        QEventLoop* loop = nullptr;
    };
    auto waiting = std::make_shared<Waiting>();
    // Code run by the event loop can delete this object, so no member may be touched after the
    // wait until this pointer is checked.
    const QPointer<QObject> self(const_cast<FileDragData*>(this));
    m_writing = true;
    ContainerDragItem::writeAll(std::move(offered), fetch, [waiting](std::vector<ContainerDragItem::Written> written) {
        waiting->written = std::move(written);
        if (waiting->loop)
            waiting->loop->quit();
    });
    // The receiver waits for its answer; the windows go on painting and taking input meanwhile.
    if (!waiting->written) {
        QEventLoop loop;
        waiting->loop = &loop;
        loop.exec();
        // The loop also ends when the application quits, with the writes still running. A late
        // callback must not reach a loop that is gone, and the list is then made without any
        // staged copy.
        waiting->loop = nullptr;
    }
    if (!self)
        return {};
    m_writing = false;
    std::vector<ContainerDragItem::Written> written = waiting->written.value_or(std::vector<ContainerDragItem::Written> {});
    QByteArray list;
    // Counts offered items only, in step with the order they were passed to writeAll. For a plain
    // file, a failed item and a staged item, written[0] is the failure and written[1] the staged
    // copy, so the list holds the first and the last.
    std::size_t next = 0;
    for (const ContainerDragItem::Writer& writer : m_writers) {
        if (const URL* url = std::get_if<URL>(&writer)) {
            list += line(*url);
            continue;
        }
        if (!std::get<ContainerDragItem>(writer).isOffered())
            continue;
        // The placeholder's own path never leaves: an item that was not copied out is left out.
        if (next < written.size() && written[next].staged)
            list += line(*written[next].staged);
        ++next;
    }
    // Kept even when items failed, so a later request neither fetches them again nor repeats the
    // message.
    m_completeList = list;
    showFailures(written);
    return list;
}

void FileDragData::showFailures(const std::vector<ContainerDragItem::Written>& written) const
{
    QStringList sentences;
    for (const ContainerDragItem::Written& item : written) {
        if (!item.failure.isEmpty() && !sentences.contains(item.failure))
            sentences.push_back(item.failure);
    }
    if (sentences.isEmpty())
        return;
    QWidget* window = source ? source->window() : nullptr;
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), sentences.join(QStringLiteral("\n\n")),
                                QMessageBox::Ok, window);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // open returns at once, so the receiver gets its list while the box is still up; the box
    // deletes itself when closed.
    box->open();
}

} // namespace vf
