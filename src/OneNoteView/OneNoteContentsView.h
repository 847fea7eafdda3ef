#pragma once

#include "OneNote/OneNoteContents.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "PreviewsView/PreviewView.h"

#include <QColor>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace vf {

// The preview of a notebook's table of contents: its sections, each with a swatch of its colour,
// and its section groups, each with a folder symbol, in the notebook's order, one native row
// each in a scroll area; the footer counts the sections. Main thread.
class OneNoteContentsView final : public PreviewView {
    Q_OBJECT
public:
    // A section's colour as a small rounded square; only outlined without a colour.
    class Swatch final : public QWidget {
    public:
        explicit Swatch(std::optional<QColor> color, QWidget* parent = nullptr);
        const std::optional<QColor>& color() const noexcept { return m_color; }
        QSize sizeHint() const override { return {side, side}; }

    protected:
        void paintEvent(QPaintEvent* event) override;

    private:
        std::optional<QColor> m_color;
    };

    static constexpr int side = 14;

    explicit OneNoteContentsView(const URL& url, QWidget* parent = nullptr);

    // The rows, top to bottom.
    QWidget* list() const noexcept { return m_list; }

    // A stored colour, red in the low byte; the top byte is ignored.
    static QColor colorOf(std::uint32_t stored);
    // "2 sections".
    static QString sectionsText(std::int64_t count);
    // The table of contents of the pinned file; unsupported when there is no file to pin or it is
    // not a table of contents.
    static QCoro::Task<OneNoteContents> read(URL url, CancelToken token);

private:
    void show(const OneNoteContents& contents);
    QWidget* row(const OneNoteContents::Entry& entry);

    QWidget* m_list;
};

} // namespace vf
