#pragma once

#include "Views/FileKindGroup.h"
#include "Views/Treemap.h"
#include "Views/TreemapTexts.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace vf {

class ElidedLabel;
class PreviewSpinner;

// One kind in the legend: a colour swatch, its title and its total.
class LegendEntry final : public QWidget {
    Q_OBJECT
public:
    LegendEntry(FileKindGroup group, std::int64_t bytes, QWidget* parent = nullptr);

    const FileKindGroup group;
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_bytes;
};

// The strip under the map: kinds with their sizes, largest first, and a summary at the right
// that says how many items there are, what they take and how many are still being measured.
class TreemapLegendView final : public QWidget {
    Q_OBJECT
public:
    explicit TreemapLegendView(QWidget* parent = nullptr);

    using QWidget::update;

    void update(const std::vector<TreemapItem>& items, std::int64_t total, std::int64_t unmeasured, bool allocated);

    const std::vector<QPointer<LegendEntry>>& entries() const noexcept { return m_entries; }
    ElidedLabel* summary() const noexcept { return m_total; }
    PreviewSpinner* spinner() const noexcept { return m_spinner; }
    // Entries that fit the current width; the rest are hidden from the end.
    std::size_t shownEntries() const noexcept { return m_shownEntries; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutRow();

    std::vector<QPointer<LegendEntry>> m_entries;
    ElidedLabel* m_total = nullptr;
    PreviewSpinner* m_spinner = nullptr;
    std::optional<TreemapTexts::LegendShown> m_lastShown;
    std::size_t m_shownEntries = 0;
};

} // namespace vf
