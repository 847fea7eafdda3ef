#pragma once

#include "Markdown/MarkdownTable.h"

#include <QTextDocument>

#include <cstddef>
#include <memory>
#include <vector>

namespace vf {

// A loaded Markdown file, made off the main thread. The storage was moved to the main thread as
// the loader's last step and belongs to it from then on; the tables point into that storage and
// travel with it.
struct MarkdownDocument {
    std::shared_ptr<QTextDocument> storage;
    // In document order; empty for source display.
    std::vector<MarkdownTable> tables;
    std::size_t wordCount = 0;
    // The file was longer than the text reader's limit: only its first part is shown.
    bool isTruncated = false;
    // A Markdown limit was crossed: the plain source is shown in the code font.
    bool isSource = false;
    // Formulas given pictures, and those past the allowance that stay as written.
    int equations = 0;
    int equationsLeft = 0;
};

} // namespace vf
