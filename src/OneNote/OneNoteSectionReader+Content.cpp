// A page's content, apart from the listing: what lists pages or reads bytes links without the walk.
#include "OneNote/OneNoteSectionReader.h"

#include "OneNote/PageWalk.h"

namespace vf {

OneNotePageContent OneNoteSectionReader::content(const OneNotePage& page)
{
    m_store.resetSpent();
    const std::optional<Revision> revision = revisionOf(page.space);
    if (!revision)
        throw OneStoreError(OneStoreError::Case::malformed);
    return PageWalk(m_store, *revision, m_layout.fileData, m_limits).page();
}

} // namespace vf
