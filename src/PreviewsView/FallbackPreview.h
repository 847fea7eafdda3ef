#pragma once

#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "Previews/FallbackFacts.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;

namespace vf {

class ElidedLabel;

// The theme's icon for a content type (a plain text icon for none).
QIcon typeIcon(ContentType type);

// The card shown for a file without a rich preview: its picture (a photo, a drawing or a
// document's thumbnail made off the main thread within limits, else its type's icon), name, kind,
// size and date. The compact
// style (the inspector's) shows picture, name and kind only. Main thread only.
class FallbackPreview final : public QWidget {
    Q_OBJECT
public:
    enum class Style { normal, compact };
    enum class Picture { none, loading, decoded, icon };

    explicit FallbackPreview(Style style, QWidget* parent = nullptr);
    ~FallbackPreview() override;

    // Shows the file, or nothing; a file still loading for an earlier call is dropped. `name`
    // replaces the file's own name (a folder the user knows by another name).
    void setFile(const std::optional<URL>& url, const std::optional<QString>& name = std::nullopt);
    void reload();
    // Stops loading for good; the card shows nothing new afterwards.
    void closeCard();

    Style style() const noexcept { return m_style; }
    // The name, kind and date under the picture; a host that shows them itself hides them.
    void setCaptionShown(bool shown);
    bool isCaptionShown() const noexcept { return m_captionShown; }
    bool isClosed() const noexcept { return m_closed; }
    const std::optional<URL>& file() const noexcept { return m_url; }
    Picture picture() const noexcept { return m_picture; }
    // The picture as decoded (before it is fitted to the card).
    const QImage& decodedPicture() const noexcept { return m_facts.picture; }
    QString nameText() const;
    QString kindText() const;
    QString dateText() const;

Q_SIGNALS:
    void pictureChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static QCoro::Task<void> loadFacts(QPointer<FallbackPreview> card, qint64 revision, CancelToken token, URL url,
                                       int side);
    void apply(FallbackFacts facts);
    void showPicture();
    int pictureSide() const;

    Style m_style;
    std::optional<URL> m_url;
    std::optional<QString> m_shownName;
    FallbackFacts m_facts;
    Picture m_picture = Picture::none;
    QLabel* m_image;
    ElidedLabel* m_name;
    QLabel* m_kind;
    QLabel* m_date;
    CancelSource m_cancel;
    qint64 m_revision = 0;
    bool m_closed = false;
    bool m_captionShown = true;
};

} // namespace vf
