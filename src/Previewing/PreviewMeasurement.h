#pragma once

#include "Copies/CopyProviders.h"
#include "Footprints/FileFootprint.h"
#include "Footprints/FootprintSource.h"
#include "Platform/Cancel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vf {

class PreviewItem;
class PreviewSession;

// The size line of the panel's shown item: at once the size the listing knows, then for a local
// file its measured size and space on disk; a local folder is walked (within the reader's
// bounds) only when the user asks. Items of copies, placeholders and links are never measured.
// Main thread only.
class PreviewMeasurement final : public QObject {
public:
    // Measures a pinned item, a folder with everything below it when `recursive`.
    using Read = std::function<QCoro::Task<FileFootprint>(std::shared_ptr<const FootprintSource> source,
                                                          bool recursive, CancelToken token)>;
    // Pins an item for measuring; throws as FootprintSource does. Runs on an own thread.
    using Pin = std::function<std::shared_ptr<const FootprintSource>(const URL& url)>;

    explicit PreviewMeasurement(CopyProviders copies, Read read = defaultRead(), Pin pin = defaultPin());
    ~PreviewMeasurement() override;

    // The reader's default bounds, stopped by the token.
    static Read defaultRead();
    static Pin defaultPin();

    // Follows the session's root and selection; an unchanged session, revision and selection
    // changes nothing.
    void update(const PreviewSession& session);
    // The size line, none when nothing is known.
    std::optional<QString> text() const;
    // Walks the shown folder, unless it is walked already.
    void calculate();
    void cancel();
    void close();

    bool isLoading() const noexcept { return m_isLoading; }
    bool isClosed() const noexcept { return m_isClosed; }
    std::exception_ptr error() const noexcept { return m_error; }
    // The pinned item, once pinning is done; only for a local item.
    const std::shared_ptr<const FootprintSource>& source() const noexcept { return m_source; }
    bool measuresFolder() const noexcept { return m_source && m_source->isDirectory; }

    std::function<void()> onChange;

private:
    void changed();
    void start(bool recursive);
    void pinned(std::uint64_t request, std::shared_ptr<const FootprintSource> source, std::exception_ptr error,
                bool measuresRoot);
    bool isCurrent(std::uint64_t request) const;
    static QCoro::Task<void> pinning(QPointer<PreviewMeasurement> self, std::uint64_t request, Pin pin, URL url,
                                     bool measuresRoot);
    static QCoro::Task<void> measuring(QPointer<PreviewMeasurement> self, std::uint64_t request, Read read,
                                       std::shared_ptr<const FootprintSource> source, bool recursive,
                                       CancelToken token);

    CopyProviders m_copies;
    Read m_read;
    Pin m_pin;
    bool m_isClosed = false;
    // Each cancel() moves it on, so late results of older work are dropped.
    std::uint64_t m_request = 0;
    std::unique_ptr<CancelSource> m_task;
    QPointer<const PreviewSession> m_session;
    std::int64_t m_generation = -1;
    std::weak_ptr<PreviewItem> m_item;
    bool m_hasItem = false;
    std::shared_ptr<const FootprintSource> m_source;
    std::optional<std::int64_t> m_logical;
    std::optional<FileFootprint> m_result;
    std::exception_ptr m_error;
    bool m_isLoading = false;
};

} // namespace vf
