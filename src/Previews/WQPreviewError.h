#pragma once

#include <QString>

#include <exception>

namespace vf {

// Why a guarded text surface stopped: a caught exception (code 1) or an input refused before the
// text system was asked (code 2), with the name of the operation.
struct PreviewTextError {
    static constexpr char domain[] = "VellFilesTextPreview";
    static constexpr int exceptionCaught = 1;
    static constexpr int inputRefused = 2;

    int code = inputRefused;
    QString operation;
    QString exceptionName;   // code 1 only
    QString description;     // code 1: the exception's text; never logged, it may quote the document

    friend bool operator==(const PreviewTextError&, const PreviewTextError&) = default;
};

// Makes the error for the operation, from the exception when one was caught, and logs the
// operation, code and exception name (nothing of the text).
PreviewTextError WQPreviewError(const QString& operation, std::exception_ptr exception = nullptr);

} // namespace vf
