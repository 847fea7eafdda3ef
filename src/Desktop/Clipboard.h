#pragma once

#include "Platform/URL.h"

#include <QObject>
#include <QTimer>
#include <QUuid>

#include <chrono>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QClipboard;
class QMimeData;

namespace vf {

class NotificationCenter;

// The program's view of the desktop clipboard for files. It writes file URLs for copy or cut in
// the forms other Linux file managers read ("text/uri-list", "x-special/gnome-copied-files" and
// the KDE cut marker), reads them back for paste, remembers which of its own URLs are cut (for
// dimming), records what it last wrote, and announces every change it makes or notices. The
// change count is its own: a counter raised on every change the clipboard reports, read right
// after its own writes. Without a GUI application there is no clipboard: it reads nothing and
// writes nothing. Main thread only.
class Clipboard final : public QObject {
    Q_OBJECT
public:
    static constexpr char clipboardChanged[] = "VellFilesClipboardChanged";
    static constexpr char uriListType[] = "text/uri-list";
    static constexpr char gnomeFilesType[] = "x-special/gnome-copied-files";
    static constexpr char kdeCutType[] = "application/x-kde-cutselection";
    // The program's own reference to items, copy items included, as they are in the program.
    static constexpr char itemsType[] = "application/x-vellfiles-items";
    static constexpr std::size_t listedLimit = 200;
    static constexpr std::chrono::milliseconds monitorInterval {500};

    // What the program last wrote.
    struct Contents {
        std::int64_t changeCount = 0;
        std::int64_t count = 0;
        std::vector<URL> urls;   // the first 200
        bool isCut = false;
        bool operator==(const Contents&) const = default;
    };

    // The file URLs on the clipboard. A cut is the program's own current cut or a cut another
    // program wrote; `isForeignCut` tells the second apart, and `changeCount` is the count read with them.
    struct Reading {
        std::vector<URL> urls;
        bool isCut = false;
        bool isForeignCut = false;
        std::int64_t changeCount = 0;
    };


    // `pasteboard` may be null (no GUI application): then nothing is read or written.
    Clipboard(QClipboard* pasteboard, NotificationCenter& notifications, QObject* parent = nullptr);
    ~Clipboard() override;

    QClipboard* pasteboard() const noexcept { return m_pasteboard; }
    NotificationCenter& notifications() const noexcept { return m_notifications; }
    std::int64_t changeCount() const noexcept { return m_changeCount; }

    void write(const std::vector<URL>& urls, bool cut);
    // The files another program gets for items the program holds only as references; none while
    // they are not ready yet. Asked on the main thread, whenever another program asks.
    using Files = std::function<std::optional<std::vector<URL>>()>;
    // Puts the items on the clipboard at once as a copy: the program itself reads them back as
    // they are; other programs get what `files` gives when they ask.
    void writeReferences(const std::vector<URL>& items, Files files);
    Reading read() const;
    // Only the program's own current cut: items another program cut are not dimmed.
    bool isCut(const URL& url) const;
    void clearCut();
    bool hasFiles() const;
    void copyText(const QString& text);
    // Empties the clipboard when nothing changed it since `changeCount`; otherwise refreshes.
    bool clear(std::int64_t ifUnchanged);
    void refresh();
    QUuid monitor();
    void stopMonitoring(const QUuid& id);
    bool isMonitoring() const { return m_timer.isActive(); }
    const std::optional<Contents>& contents() const noexcept { return m_contents; }

    // The forms written for the URLs: raw path bytes percent-encoded, never through text.
    static QMimeData* mimeData(const std::vector<URL>& urls, bool cut);
    // The local file URLs of the data, and whether another program marked them as cut.
    static std::vector<URL> fileURLs(const QMimeData& data);
    static bool isMarkedCut(const QMimeData& data);

private:
    struct Cut {
        std::set<std::string> paths;
        std::int64_t changeCount = 0;
    };

    void setData(QMimeData* data);
    void post();

    QClipboard* m_pasteboard;   // the application's, which outlives every window
    NotificationCenter& m_notifications;
    std::int64_t m_changeCount = 0;
    // The count right after the program's last write: the clipboard holds the program's data
    // while the count has not moved since.
    std::optional<std::int64_t> m_written;
    std::optional<Cut> m_cut;
    std::optional<Contents> m_contents;
    std::set<QUuid> m_monitors;
    QTimer m_timer;
};

} // namespace vf
