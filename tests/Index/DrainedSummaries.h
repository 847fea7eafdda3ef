#pragma once

#include "Index/Summarizer.h"
#include "Platform/Error.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace vf::test {

// Every value of a summary stream until it ends, and the error it ended with.
struct Drained {
    std::vector<DocumentSummary> values;
    QString error;
};

inline QCoro::Task<Drained> drain(Summarizer::Stream stream)
{
    Drained out;
    try {
        while (std::optional<DocumentSummary> value = co_await stream.next())
            out.values.push_back(std::move(*value));
    } catch (const Error& error) {
        out.error = error.message();
    }
    co_return out;
}

} // namespace vf::test
