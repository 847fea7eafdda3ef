#pragma once

#include "Platform/Error.h"
#include "Previews/WQPreviewError.h"

namespace vf {

// A failure of the guarded text builder inside the Markdown renderer or a table fit (measuring
// a marker or a cell, fitting a table), carried as the builder reported it.
class MarkdownTextFailure final : public Error {
public:
    explicit MarkdownTextFailure(PreviewTextError error) : error(std::move(error)) {}
    PreviewTextError error;
    QString message() const override;
};

} // namespace vf
