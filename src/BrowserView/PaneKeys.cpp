/*
 * Turns a key reported by a file view into an action on the pane and returns whether it was used.
 * Typing and erasing build the new filter text from the current one and share one helper, which
 * matches or cancels.
 */
#include "BrowserView/PaneKeys.h"

#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserListing.h"
#include "BrowserView/PaneOpening.h"
#include "BrowserView/PaneQuickLook.h"
#include "BrowserView/PaneRename.h"
#include "Prefs/Prefs.h"

namespace vf {

PaneKeys::PaneKeys(Parts parts) : m_parts(parts) {}

bool PaneKeys::handle(const FileViewKey& key)
{
    BrowserFiltering& filtering = m_parts.filtering;
    const QString text = filtering.currentText();
    // The listing can still hold the wanted filter: with "ab" applied and "abc" as current text,
    // Backspace gives "ab", so cancelling replaces a new match.
    const auto matched = [this, &filtering](const QString& newText) {
        if (newText == m_parts.listing.filter())
            filtering.cancel();
        else
            filtering.match(newText, false);
    };
    switch (key.kind) {
    case FileViewKey::backspace:
        if (text.isEmpty())
            return false;
        matched(text.chopped(1));
        return true;
    case FileViewKey::escape:
        if (text.isEmpty())
            return false;
        matched(QString());
        return true;
    case FileViewKey::typed:
        matched(text + key.text);
        return true;
    case FileViewKey::space:
        // Without a filter Space is the preview key.
        if (!text.isEmpty())
            matched(text + QLatin1Char(' '));
        else
            m_parts.quickLook.toggleQuickLook();
        return true;
    case FileViewKey::returnKey:
        // Runs before the filter is read, since a non-empty filter makes Return open whatever the
        // preference.
        filtering.finish();
        if (m_parts.listing.filter().isEmpty() && !m_parts.prefs.returnOpens())
            m_parts.rename.renameSelection();
        else
            m_parts.opening.openSelection();
        return true;
    case FileViewKey::tab:
        return onTab ? onTab() : false;
    }
    return false;
}

} // namespace vf
