/*
 * Turns exceptions caught around native readers into logged NativeReadError values, and shortens
 * text without splitting a visible character. A catch block calls failureOfCurrentException, which
 * finds the type name and message and hands them to failure for logging and packing.
 */
#include "NativeReaders/NativeRead.h"

#include <QTextBoundaryFinder>

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vf {

Q_LOGGING_CATEGORY(lcNativeRead, "vellfiles.nativeread")

namespace NativeRead {

namespace {

QString demangled(const char* name)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter. If it fails,
    // the raw name is used.
    std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && plain ? plain.get() : name);
}

} // namespace

NativeReadError failure(const char* operation, const QString& exceptionName, const QString& reason)
{
    const QString description = reason.isEmpty() ? exceptionName : reason;
    qCCritical(lcNativeRead, "VellFiles native reader stopped during %s: %s", operation, qUtf8Printable(description));
    NativeReadError error(NativeReadError::Domain::nativeRead, NativeReadError::exceptionCaught);
    error.description = description;
    error.operation = QString::fromUtf8(operation);
    error.exceptionName = exceptionName;
    return error;
}

// Call only while an exception is being handled: the bare throw rethrows it to learn its type, and
// with none active it ends the program.
NativeReadError failureOfCurrentException(const char* operation)
{
    try {
        throw;
    } catch (const std::exception& e) {
        return failure(operation, demangled(typeid(e).name()), QString::fromUtf8(e.what()));
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return failure(operation, type ? demangled(type->name()) : QStringLiteral("unknown exception"), {});
    }
}

QString boundedText(const QString& text, quint64 maximum)
{
    if (quint64(text.size()) <= maximum)
        return text;
    if (maximum == 0)
        return {};
    // The start of the grapheme cluster that contains index `maximum`.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(int(maximum));
    // For "a", "e", a combining accent and "b" with a maximum of 2, index 2 is the accent, so the
    // cut moves back to 1 and leaves "a".
    const qsizetype cut = finder.isAtBoundary() ? qsizetype(maximum) : finder.toPreviousBoundary();
    return text.left(cut < 0 ? 0 : cut);
}

} // namespace NativeRead
} // namespace vf
