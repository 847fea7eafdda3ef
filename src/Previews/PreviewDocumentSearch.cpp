/*
 * Gives the translated label and tool tip for a preview's find field, worded by whether the search
 * covers the whole document or only the current page.
 */
#include "Previews/PreviewDocumentSearch.h"

#include <QCoreApplication>

namespace vf {

QString label(PreviewSearchScope scope)
{
    return scope == PreviewSearchScope::document ? QCoreApplication::translate("PreviewSearch", "Find")
                                                 : QCoreApplication::translate("PreviewSearch", "Find on This Page");
}

QString hint(PreviewSearchScope scope)
{
    return scope == PreviewSearchScope::document
        ? QCoreApplication::translate("PreviewSearch", "Find text in this document.")
        : QCoreApplication::translate("PreviewSearch", "Find text on the current page only.");
}

} // namespace vf
