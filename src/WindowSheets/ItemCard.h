#pragma once

#include "Platform/URL.h"
#include "WindowSheets/ItemFacts.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;

namespace vf {

// An image drawn to fit its bounds keeping its aspect; a real thumbnail (a picture) gets rounded
// corners and an outline, an icon is drawn plainly.
class ThumbnailView final : public QWidget {
public:
    explicit ThumbnailView(QWidget* parent = nullptr);
    const QImage& image() const noexcept { return m_image; }
    bool isPicture() const noexcept { return m_isPicture; }
    void setImage(QImage image);
    void setPicture(bool picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    bool m_isPicture = false;
};

// A small capsule with a word in a tint.
class PillView final : public QWidget {
public:
    PillView(const QString& text, const QColor& tint, QWidget* parent = nullptr);
    QString text() const;
    const QColor& tint() const noexcept { return m_tint; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label;
    QColor m_tint;
};

// One item of a conflict on a card: caption, image, name, size and date lines and pills saying
// how it compares with the other item. Main thread only.
class ItemCard final : public QWidget {
public:
    static constexpr int imageSide = 96;

    struct Pill {
        QString text;
        QColor tint;
        friend bool operator==(const Pill&, const Pill&) = default;
    };

    ItemCard(const QString& caption, URL url, const QIcon& icon, QWidget* parent = nullptr);

    const URL& url() const noexcept { return m_url; }
    // Fills the size and date lines and the pills; may be called again.
    void show(const ItemFacts& facts, const ItemFacts& other);
    // A real thumbnail in place of the icon.
    void setThumbnail(const QImage& image);

    // The texts of the lines and pills, worked out alone.
    static QString sizeLine(const ItemFacts& facts, const ItemFacts& other);
    static QString dateLine(const ItemFacts& facts);
    static std::vector<Pill> pills(const ItemFacts& facts, const ItemFacts& other);

    QString captionText() const;
    QString nameText() const { return m_name; }
    QString sizeText() const { return m_size; }
    QString dateText() const { return m_date; }
    std::vector<Pill> shownPills() const;
    ThumbnailView* imageView() const noexcept { return m_imageView; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    URL m_url;
    QLabel* m_captionLabel;
    ThumbnailView* m_imageView;
    QLabel* m_nameLabel;
    QLabel* m_sizeLabel;
    QLabel* m_dateLabel;
    QWidget* m_pillHolder;
    QHBoxLayout* m_pills;
    QString m_name;
    QString m_size = QStringLiteral(" ");
    QString m_date = QStringLiteral(" ");
};

namespace Thumbnails {
// The picture of a file at a square of `side` points at the screen's scale (2 without a screen),
// read on a thread of its own; none for a file that is no image or cannot be read.
QCoro::Task<std::optional<QImage>> image(URL url, int side);
} // namespace Thumbnails

} // namespace vf
