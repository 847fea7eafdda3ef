/*
 * Searches the text with ICU and keeps the matches with the index of the current one. find()
 * rebuilds the list, highlights it and lets findNext() step to the first match; later findNext()
 * calls move through the same list without searching again. When the list is emptied the index is
 * -1, so later steps return at once.
 */
#include "PreviewsView/PreviewTextSearch.h"

#include <QLoggingCategory>

#include <unicode/ucol.h>
#include <unicode/usearch.h>

#include <memory>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(findLog, "vellfiles.textpreview")

struct CloseCollator {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
struct CloseSearch {
    void operator()(UStringSearch* search) const { usearch_close(search); }
};

const UChar* units(const QString& text)
{
    // Both types are UTF-16 units, so nothing is copied. The pointer is valid only while the
    // string lives unchanged.
    return reinterpret_cast<const UChar*>(text.utf16());
}

} // namespace

PreviewTextSearch::PreviewTextSearch(PreviewSearchableText& textView)
    : m_widget(textView.searchWidget())
    , m_textView(&textView)
{
}

std::vector<PreviewTextRange> PreviewTextSearch::occurrences(const QString& text, const QString& query,
                                                             std::size_t limit)
{
    std::vector<PreviewTextRange> found;
    if (text.isEmpty() || query.isEmpty() || limit == 0)
        return found;
    // ICU calls do nothing when handed a failed status, so it has to start as success.
    UErrorCode status = U_ZERO_ERROR;
    // The root collation at primary strength: case and accents do not count.
    std::unique_ptr<UCollator, CloseCollator> collator(ucol_open("", &status));
    if (U_FAILURE(status)) {
        qCWarning(findLog) << "no collator for find:" << u_errorName(status);
        return found;
    }
    // The strength is set before the search is opened from this collator. The collator is also
    // declared first, so that it is closed after the search that uses it.
    ucol_setStrength(collator.get(), UCOL_PRIMARY);
    std::unique_ptr<UStringSearch, CloseSearch> search(usearch_openFromCollator(
        units(query), int32_t(query.size()), units(text), int32_t(text.size()), collator.get(), nullptr, &status));
    if (U_FAILURE(status)) {
        qCWarning(findLog) << "find could not start:" << u_errorName(status);
        return found;
    }
    // Without overlap, "aa" in "aaaa" is found at 0 and 2, not at 1.
    usearch_setAttribute(search.get(), USEARCH_OVERLAP, USEARCH_OFF, &status);
    for (int32_t at = usearch_first(search.get(), &status); U_SUCCESS(status) && at != USEARCH_DONE;
         at = usearch_next(search.get(), &status)) {
        const int32_t length = usearch_getMatchedLength(search.get());
        if (length <= 0)
            break;
        found.push_back({at, length});
        if (found.size() >= limit)
            break;
    }
    return found;
}

void PreviewTextSearch::find(const QString& query)
{
    // The widget pointer clears itself when the widget dies, so it is tested before the raw text
    // pointer is used.
    if (!m_widget || m_textView->renderingError())
        return;
    PreviewSearchableText& view = *m_textView;
    const PreviewTextRange whole{0, view.textLength()};
    // Copied before the list is cleared, for the comparison with the selection below.
    std::optional<PreviewTextRange> previous;
    if (m_current >= 0 && std::size_t(m_current) < m_matches.size())
        previous = m_matches[std::size_t(m_current)];
    m_matches.clear();
    m_current = -1;
    if (query.isEmpty()) {
        // A caret where the selected match was, unless the user moved the selection meanwhile.
        if (view.highlightRanges({}, whole) && previous && view.selectedRange() == *previous)
            view.setSelectedRange({previous->location, 0});
        return;
    }
    m_matches = occurrences(view.string(), query);
    if (view.highlightRanges(m_matches, whole))
        findNext(false);
    else
        m_matches.clear();
}

void PreviewTextSearch::findNext(bool backwards)
{
    if (!m_widget || m_textView->renderingError() || m_matches.empty())
        return;
    const int count = int(m_matches.size());
    // Going back adds count - 1, which keeps the sum from going negative: with 3 matches, back
    // from 0 gives 2 % 3 = 2, and forward from 2 gives 3 % 3 = 0. After find() the index is -1, so
    // the first step lands on 0.
    m_current = (m_current + (backwards ? count - 1 : 1)) % count;
    if (m_current < 0)
        m_current = count - 1;
    if (!m_textView->revealRange(m_matches[std::size_t(m_current)])) {
        m_matches.clear();
        m_current = -1;
    }
}

} // namespace vf
