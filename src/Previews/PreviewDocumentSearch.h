#pragma once

#include <QString>

namespace vf {

// What a preview's find covers.
enum class PreviewSearchScope { document, page };

// The find field's placeholder and accessibility label, and its tool tip.
QString label(PreviewSearchScope scope);
QString hint(PreviewSearchScope scope);

// The find interface a preview offers its host.
class PreviewDocumentSearch {
public:
    virtual ~PreviewDocumentSearch() = default;
    virtual PreviewSearchScope searchScope() const { return PreviewSearchScope::document; }
    // Replaces the current search with a new one.
    virtual void find(const QString& query) = 0;
    // Moves the current match forwards or backwards, wrapping at both ends.
    virtual void findNext(bool backwards) = 0;
};

} // namespace vf
