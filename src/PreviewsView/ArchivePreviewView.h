#pragma once

#include "Archives/ArchiveKind.h"
#include "Platform/URL.h"
#include "PreviewsView/PreviewView.h"

class QTreeView;

namespace vf {

class ArchiveOutlineModel;
struct ArchiveListing;

// The contents of a zip or tar archive as a read-only outline (Name, Size, Date Modified) with
// the counts, the uncompressed total and the compressed size or a note in the footer. The
// listing comes from the confined archive worker.
class ArchivePreviewView final : public PreviewView {
    Q_OBJECT
public:
    static constexpr int narrowWidth = 440;
    static constexpr int nameMinimumWidth = 120;
    static constexpr int sizeWidth = 72;
    static constexpr int dateWidth = 150;

    ArchivePreviewView(URL url, ArchiveKind kind, QWidget* parent = nullptr);

    QTreeView* outlineView() const noexcept { return m_outline; }
    ArchiveOutlineModel* model() const noexcept { return m_model; }

    // Shows a listing as a finished load would (the outline, its expansion and the footer).
    void show(ArchiveListing listing);
    using PreviewView::show;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutColumns();

    QTreeView* m_outline;
    ArchiveOutlineModel* m_model;
};

} // namespace vf
