#pragma once

#include "NativeReaders/NativeReadError.h"

#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <expected>
#include <type_traits>

namespace vf {

Q_DECLARE_LOGGING_CATEGORY(lcNativeRead)

namespace NativeRead {

// The code-1 error for an exception caught during the operation, logged once at error level. A
// reason that is empty is replaced by the exception's name.
NativeReadError failure(const char* operation, const QString& exceptionName, const QString& reason);
// The same for the exception being handled (call inside a catch block).
NativeReadError failureOfCurrentException(const char* operation);

// The text cut to at most `maximum` UTF-16 units, never inside a surrogate pair or between a
// letter and its combining marks (so the result may be shorter than the maximum).
QString boundedText(const QString& text, quint64 maximum);

// Runs the body, turning any exception that leaves it into the code-1 error of the operation.
// The body returns a std::expected<T, NativeReadError>.
template<class Body>
auto guarded(const char* operation, Body&& body) -> std::invoke_result_t<Body>
{
    try {
        return body();
    } catch (...) {
        return std::unexpected(failureOfCurrentException(operation));
    }
}

} // namespace NativeRead
} // namespace vf
