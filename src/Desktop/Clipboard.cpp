/*
 * Turns lists of file URLs into clipboard data and back, and keeps records of the last write
 * beside a change counter. A write first replaces the clipboard data, which moves the counter,
 * then stamps the cut marks and the contents record with the new count, then posts the
 * notification. A stamp that differs from the counter means the clipboard has changed since, so
 * readers compare the two instead of trusting the records alone. The change signal only raises the
 * counter; stale records are dropped and announced by refresh(), which the timer calls while a
 * monitor is registered.
 */
#include "Desktop/Clipboard.h"

#include "Platform/NotificationCenter.h"
#include "Platform/ResumeContext.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace vf {

namespace {

QByteArray encoded(const URL& url)
{
    // The lists built from this are split at line breaks when read, so a line break in a file name
    // has to travel percent-encoded.
    return url.toQUrl().toEncoded();
}

// A file URI as other programs write it: "file:///p", "file://localhost/p" or "file:/p", the path
// percent-encoded or raw. The path's bytes are kept as they are; other hosts and schemes are not
// local files.
std::optional<URL> fileURL(QByteArray line)
{
    if (!line.startsWith("file:"))
        return std::nullopt;
    line.remove(0, 5);
    if (line.startsWith("//")) {
        // The search starts after the two slashes, so what lies before the next slash is the host.
        // "//localhost/p" finds it at 11 and leaves "/p"; "///p" finds it at 2, with an empty
        // host, and also leaves "/p".
        const qsizetype slash = line.indexOf('/', 2);
        if (slash < 0)
            return std::nullopt;
        const QByteArray host = line.mid(2, slash - 2);
        if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0)
            return std::nullopt;
        line.remove(0, slash);
    }
    if (!line.startsWith('/'))
        return std::nullopt;
    const QByteArray path = QByteArray::fromPercentEncoding(line);
    // An encoded "%00" decodes to a null byte, which no POSIX path can contain, so the line is
    // refused rather than cut short.
    if (path.contains('\0'))
        return std::nullopt;
    return URL::fileURL(std::string_view(path.constData(), std::size_t(path.size())));
}

std::vector<URL> fileURLsOf(const QByteArray& list, bool skipFirstLine)
{
    std::vector<URL> urls;
    bool first = true;
    for (QByteArray line : list.split('\n')) {
        if (std::exchange(first, false) && skipFirstLine)
            continue;
        // Lines of a URI list end in "\r\n", and splitting at "\n" leaves the "\r" behind, which
        // would otherwise become part of the file name.
        while (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (auto url = fileURL(line))
            urls.push_back(std::move(*url));
    }
    return urls;
}

// Items the program holds as references: their own list for the program, the file forms made
// only when another program asks.
class ReferencedFiles final : public QMimeData {
public:
    // The program's own list is encoded here once, while `files` is kept and called anew for each
    // request of a file form.
    ReferencedFiles(const std::vector<URL>& items, Clipboard::Files files) : m_files(std::move(files))
    {
        for (const URL& item : items)
            m_items += encoded(item) + "\r\n";
    }

    QStringList formats() const override
    {
        return {QLatin1String(Clipboard::itemsType), QLatin1String(Clipboard::uriListType),
                QLatin1String(Clipboard::gnomeFilesType)};
    }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        if (type == QLatin1String(Clipboard::itemsType))
            return m_items;
        if (type != QLatin1String(Clipboard::uriListType) && type != QLatin1String(Clipboard::gnomeFilesType))
            return {};
        // An empty function counts as not ready, since calling it would throw. Without files the
        // answer is an invalid QVariant, so the asking program gets no data and may ask again
        // later.
        const std::optional<std::vector<URL>> files = m_files ? m_files() : std::nullopt;
        if (!files || files->empty())
            return {};
        QByteArray list;
        QByteArray gnome = QByteArrayLiteral("copy");
        for (const URL& file : *files) {
            list += encoded(file) + "\r\n";
            gnome += '\n' + encoded(file);
        }
        return type == QLatin1String(Clipboard::uriListType) ? list : gnome;
    }

private:
    QByteArray m_items;
    Clipboard::Files m_files;
};

} // namespace

Clipboard::Clipboard(QClipboard* pasteboard, NotificationCenter& notifications, QObject* parent)
    : QObject(parent), m_pasteboard(pasteboard), m_notifications(notifications)
{
    if (m_pasteboard)
        connect(m_pasteboard, &QClipboard::dataChanged, this, [this] { ++m_changeCount; });
    m_timer.setInterval(monitorInterval);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        assertMainThread();
        refresh();
    });
}

Clipboard::~Clipboard() = default;

QMimeData* Clipboard::mimeData(const std::vector<URL>& urls, bool cut)
{
    QByteArray list;
    QByteArray gnome = cut ? QByteArrayLiteral("cut") : QByteArrayLiteral("copy");
    for (const URL& url : urls) {
        const QByteArray uri = encoded(url);
        list += uri + "\r\n";
        gnome += '\n' + uri;
    }
    auto* data = new QMimeData;
    data->setData(QLatin1String(uriListType), list);
    data->setData(QLatin1String(gnomeFilesType), gnome);
    if (cut)
        data->setData(QLatin1String(kdeCutType), QByteArrayLiteral("1"));
    return data;
}

std::vector<URL> Clipboard::fileURLs(const QMimeData& data)
{
    // The program's own reference comes first: the file forms of referenced items are made only
    // for other programs.
    if (data.hasFormat(QLatin1String(itemsType)))
        return fileURLsOf(data.data(QLatin1String(itemsType)), false);
    if (data.hasFormat(QLatin1String(uriListType)))
        return fileURLsOf(data.data(QLatin1String(uriListType)), false);
    if (data.hasFormat(QLatin1String(gnomeFilesType)))
        return fileURLsOf(data.data(QLatin1String(gnomeFilesType)), true);
    return {};
}

bool Clipboard::isMarkedCut(const QMimeData& data)
{
    if (data.hasFormat(QLatin1String(gnomeFilesType))) {
        const QByteArray gnome = data.data(QLatin1String(gnomeFilesType));
        const QByteArray action = gnome.left(gnome.indexOf('\n')).trimmed();
        if (action == "cut")
            return true;
    }
    // Also reached when the GNOME form is there but doesn't say "cut", so either marker is enough.
    return data.hasFormat(QLatin1String(kdeCutType)) && data.data(QLatin1String(kdeCutType)).trimmed() == "1";
}

// Takes ownership of `data`, which QClipboard then holds; null empties the clipboard. The counter
// has moved when this returns: from 7, a change signal during the call makes it 8, and without one
// it is raised to 8 here. Callers must therefore stamp their records afterwards.
void Clipboard::setData(QMimeData* data)
{
    const std::int64_t before = m_changeCount;
    if (data)
        m_pasteboard->setMimeData(data, QClipboard::Clipboard);
    else
        m_pasteboard->clear(QClipboard::Clipboard);
    // A platform that reports the change later (or never) must not leave an old cut valid.
    if (m_changeCount == before)
        ++m_changeCount;
    m_written = m_changeCount;
}

void Clipboard::post()
{
    m_notifications.post(QLatin1String(clipboardChanged), this);
}

void Clipboard::write(const std::vector<URL>& urls, bool cut)
{
    assertMainThread();
    const bool written = m_pasteboard && !urls.empty();
    // Comes before the records are made, because they need the count this leaves behind.
    if (m_pasteboard)
        setData(urls.empty() ? nullptr : mimeData(urls, cut));
    m_cut.reset();
    m_contents.reset();
    if (written) {
        if (cut) {
            Cut marks {{}, m_changeCount};
            for (const URL& url : urls)
                marks.paths.insert(url.path());
            m_cut = std::move(marks);
        }
        // Only the list is capped: for 250 URLs the record holds a count of 250 and the first 200,
        // while the cut marks cover all 250.
        const std::size_t listed = std::min(urls.size(), listedLimit);
        m_contents = Contents {m_changeCount, std::int64_t(urls.size()),
                               std::vector<URL>(urls.begin(), urls.begin() + std::ptrdiff_t(listed)), cut};
    }
    post();
}

void Clipboard::writeReferences(const std::vector<URL>& items, Files files)
{
    assertMainThread();
    if (m_pasteboard && !items.empty())
        setData(new ReferencedFiles(items, std::move(files)));
    m_cut.reset();
    m_contents.reset();
    if (m_pasteboard && !items.empty()) {
        const std::size_t listed = std::min(items.size(), listedLimit);
        m_contents = Contents {m_changeCount, std::int64_t(items.size()),
                               std::vector<URL>(items.begin(), items.begin() + std::ptrdiff_t(listed)), false};
    }
    post();
}

Clipboard::Reading Clipboard::read() const
{
    assertMainThread();
    Reading reading;
    reading.changeCount = m_changeCount;
    const QMimeData* data = m_pasteboard ? m_pasteboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data)
        return reading;
    reading.urls = fileURLs(*data);
    // Equal counts mean the data is the program's own, and its cut marks decide. Otherwise another
    // program wrote it and only the markers in the data can tell; before the first write
    // `m_written` is empty and equals no count.
    if (m_written == m_changeCount) {
        reading.isCut = m_cut && m_cut->changeCount == m_changeCount;
    } else {
        reading.isForeignCut = isMarkedCut(*data);
        reading.isCut = reading.isForeignCut;
    }
    return reading;
}

bool Clipboard::isCut(const URL& url) const
{
    // Marks expire by themselves once the counter moves, even before refresh() removes them.
    return m_cut && m_cut->changeCount == m_changeCount && m_cut->paths.contains(url.path());
}

void Clipboard::clearCut()
{
    assertMainThread();
    m_cut.reset();
    if (m_contents && m_contents->changeCount == m_changeCount) {
        // The clipboard still holds the program's cut: other programs see a copy from now on.
        if (m_contents->isCut && m_pasteboard) {
            const QMimeData* data = m_pasteboard->mimeData(QClipboard::Clipboard);
            // The URLs are read from the clipboard before setData() replaces its data, since the
            // record may list only the first 200 of them.
            setData(mimeData(data ? fileURLs(*data) : m_contents->urls, false));
            // The rewrite moved the counter, so without the new stamp the next refresh() would
            // drop this record as stale.
            m_contents->changeCount = m_changeCount;
        }
        m_contents->isCut = false;
    } else {
        m_contents.reset();
    }
    post();
}

bool Clipboard::hasFiles() const
{
    const QMimeData* data = m_pasteboard ? m_pasteboard->mimeData(QClipboard::Clipboard) : nullptr;
    return data && !fileURLs(*data).empty();
}

void Clipboard::copyText(const QString& text)
{
    assertMainThread();
    if (m_pasteboard) {
        auto* data = new QMimeData;
        data->setText(text);
        setData(data);
    }
    m_cut.reset();
    m_contents.reset();
    post();
}

bool Clipboard::clear(std::int64_t ifUnchanged)
{
    assertMainThread();
    // A caller that read count 8 must not wipe what was copied at count 9; the newer data stays
    // and only the stale records go.
    if (ifUnchanged != m_changeCount) {
        refresh();
        return false;
    }
    if (m_pasteboard)
        setData(nullptr);
    m_cut.reset();
    m_contents.reset();
    post();
    return true;
}

void Clipboard::refresh()
{
    assertMainThread();
    // Without a record there is nothing to go stale, so a change made elsewhere is announced once
    // and later ones stay silent until the program writes files again.
    if (!m_contents || m_contents->changeCount == m_changeCount)
        return;
    m_contents.reset();
    m_cut.reset();
    post();
}

QUuid Clipboard::monitor()
{
    assertMainThread();
    const QUuid id = QUuid::createUuid();
    m_monitors.insert(id);
    // Starting a running timer would restart its interval, so a later monitor must not delay the
    // check already due.
    if (!m_timer.isActive())
        m_timer.start();
    return id;
}

void Clipboard::stopMonitoring(const QUuid& id)
{
    assertMainThread();
    // The timer is shared and runs until the last id is gone; erasing an unknown id changes
    // nothing in the set.
    m_monitors.erase(id);
    if (m_monitors.empty())
        m_timer.stop();
}

} // namespace vf
