#pragma once

#include "Copies/CopyProviders.h"
#include "Media/MediaDetails.h"
#include "Model/FileEntry.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QMimeType>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vf {

struct WQImageMetadata;

// The media facts of the one file the inspector shows, read in the background. At most one read
// is current; a result counts only for the file still shown (its token, a revision and the
// object's own life guard it). Main thread.
class InspectorMediaDetails final : public QObject {
    Q_OBJECT
public:
    // Any thread; never fails: what cannot be read is absent from the details.
    using Read = std::function<QCoro::Task<MediaDetails>(URL url, std::optional<QMimeType> contentType, CancelToken token)>;

    InspectorMediaDetails(CopyProviders copies, Read read, QObject* parent = nullptr);
    ~InspectorMediaDetails() override;

    // The single shown item, none without one. A media file that differs (URL, modification date
    // or size) from the current one starts a read; anything else cancels.
    void show(const std::optional<FileEntry>& entry);
    // Stops the read and forgets the file and its value; announces nothing.
    void cancel();

    // The file being read or shown.
    const std::optional<URL>& keyURL() const noexcept { return m_key ? m_key->url : m_noURL; }
    bool hasKey() const noexcept { return m_key.has_value(); }
    bool isReading() const noexcept { return m_reading; }
    const std::optional<MediaDetails>& value() const noexcept { return m_value; }

    // Called on the main thread each time a read delivers a value.
    std::function<void()> onChange;

    // Whether the inspector reads media facts of the entry: a regular file, not a link, not a
    // placeholder, of a picture, sound or film type.
    static bool isMedia(const FileEntry& entry, const CopyProviders& copies);

    // The reader the inspector gives: pictures from their metadata, sound and film through
    // `audiovisual` (the service container's allowance-sharing reader).
    static Read reader(Read audiovisual);
    // A picture's details from its metadata: the displayed size and the photo facts.
    static MediaDetails photoDetails(const WQImageMetadata& metadata);

private:
    struct Key {
        std::optional<URL> url;
        std::optional<FileEntry::Date> modified;
        std::optional<std::int64_t> size;
        friend bool operator==(const Key&, const Key&) = default;
    };

    static QCoro::Task<void> readFor(QPointer<InspectorMediaDetails> self, std::uint64_t revision, URL url,
                                     std::optional<QMimeType> type, Read read, CancelToken token);

    CopyProviders m_copies;
    Read m_read;
    std::optional<Key> m_key;
    std::uint64_t m_revision = 0;
    CancelSource m_task;
    bool m_reading = false;
    std::optional<MediaDetails> m_value;
    std::optional<URL> m_noURL;
};

} // namespace vf
