/*
 * Shows an archive's contents as an outline with totals in the footer. The constructor sets up the
 * tree view and hands load() a job that lists the archive and a handler for its result; show()
 * then fills the model, opens the first folders and writes the footer. The name column gets its
 * width from layoutColumns(), which runs after a listing arrives and on each resize.
 */
#include "PreviewsView/ArchivePreviewView.h"

#include "Platform/Plural.h"
#include "Previews/ArchiveLister.h"
#include "PreviewsView/ArchiveOutlineModel.h"
#include "PreviewsView/PreviewFooter.h"
#include "Support/Format.h"

#include <QHeaderView>
#include <QLocale>
#include <QPointer>
#include <QTreeView>
#include <QVBoxLayout>

namespace vf {

ArchivePreviewView::ArchivePreviewView(URL url, ArchiveKind kind, QWidget* parent)
    : PreviewView(parent)
    , m_outline(new QTreeView(contentView()))
    , m_model(new ArchiveOutlineModel(this))
{
    // Set before the header is adjusted: its sections come from the model's columns, and
    // resizeSection needs them to exist.
    m_outline->setModel(m_model);
    // Lets the view measure one row for the whole tree, which counts in an archive with many
    // entries.
    m_outline->setUniformRowHeights(true);
    m_outline->setIndentation(14);
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_outline->setFrameShape(QFrame::NoFrame);
    m_outline->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Without sideways scrolling, layoutColumns() has to fit the columns to the viewport.
    m_outline->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_outline->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_outline->setIconSize(QSize(16, 16));
    m_outline->setTextElideMode(Qt::ElideMiddle);
    QHeaderView* header = m_outline->header();
    header->setSectionsMovable(false);
    // A stretched last section would give the spare width to the date, while layoutColumns() means
    // it for the name.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(56);
    header->resizeSection(ArchiveOutlineModel::size, sizeWidth);
    header->resizeSection(ArchiveOutlineModel::date, dateWidth);
    auto* layout = new QVBoxLayout(contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outline);

    // Held weakly, so a listing that arrives after the view is gone is dropped.
    QPointer<ArchivePreviewView> self(this);
    load<ArchiveListing>([url = std::move(url), kind](CancelToken token) { return ArchiveLister::list(url, kind, token); },
                         nullptr, [self](ArchiveListing listing) {
                             if (self)
                                 self->show(std::move(listing));
                         });
}

void ArchivePreviewView::show(ArchiveListing listing)
{
    m_model->setRoot(listing.root);
    // The chain of single folders opens, then one level below it when little is shown.
    const ArchiveNode* reached = &m_model->root();
    // If the root holds only folder a, and a only folder b, then a opens and after it b. A file,
    // an empty folder or a second entry ends the chain.
    while (reached->children.size() == 1 && reached->children.front()->isDirectory) {
        reached = reached->children.front().get();
        m_outline->expand(m_model->index(reached));
    }
    // Adds the top rows to those of the folder reached: one folder with 11 entries gives 12, and
    // its subfolders open. Without a chain the folder reached is the root and its rows count
    // twice, so 6 entries still open but 7 make 14 and stay shut.
    if (m_model->root().children.size() + reached->children.size() <= 12) {
        for (const auto& child : reached->children) {
            if (child->isDirectory)
                m_outline->expand(m_model->index(child.get()));
        }
    }
    QStringList parts;
    // The file count appears even at zero, the folder count only above it.
    parts << plural(listing.files, tr("%1 file").arg(QLocale().toString(listing.files)),
                    tr("%1 files", "plural").arg(QLocale().toString(listing.files)));
    if (listing.folders > 0)
        parts << plural(listing.folders, tr("%1 folder").arg(QLocale().toString(listing.folders)),
                        tr("%1 folders", "plural").arg(QLocale().toString(listing.folders)));
    parts << Format::bytes(listing.uncompressed);
    std::optional<QString> note = listing.note;
    // The listing's own note comes first; the compressed size only fills an empty place.
    if (!note && listing.compressed)
        note = tr("%1 compressed", "Archive size on disk; placeholder: a size, e.g. 12 MB").arg(Format::bytes(*listing.compressed));
    footer()->show(parts, note, std::nullopt);
    layoutColumns();
}

void ArchivePreviewView::resizeEvent(QResizeEvent* event)
{
    PreviewView::resizeEvent(event);
    layoutColumns();
}

void ArchivePreviewView::layoutColumns()
{
    const bool narrow = width() < narrowWidth;
    m_outline->setColumnHidden(ArchiveOutlineModel::date, narrow);
    // The outline takes its new size now, not at the next layout pass.
    contentView()->layout()->activate();
    QHeaderView* header = m_outline->header();
    // Uses the sections' present widths, so a column the user has dragged keeps its size. In a
    // viewport of 500, with 80 for the size and 140 for the date, the name gets 280.
    const int available = m_outline->viewport()->width() - header->sectionSize(ArchiveOutlineModel::size)
        - (narrow ? 0 : header->sectionSize(ArchiveOutlineModel::date));
    // In a very small view the remainder can be negative; the minimum then applies.
    header->resizeSection(ArchiveOutlineModel::name, std::max(available, nameMinimumWidth));
}

} // namespace vf
