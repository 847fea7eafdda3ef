#pragma once

#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <vector>

namespace vf {

// One document the content index found.
struct SemanticHit {
    URL url;
};

// Stand-in for the index of file contents: nothing is indexed, so a content search finds nothing.
class SemanticIndex {
public:
    virtual ~SemanticIndex() = default;

    // The documents best matching the text, best first, at most `limit`.
    virtual QCoro::Task<std::vector<SemanticHit>> search(QString text, int limit)
    {
        static_cast<void>(text);
        static_cast<void>(limit);
        co_return std::vector<SemanticHit>();
    }
};

} // namespace vf
