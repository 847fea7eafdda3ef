/*
 * Builds the record of a stopped text operation and logs one warning line for it. An exception is
 * thrown again here to learn its type and text; without one the code keeps its default,
 * inputRefused.
 */
#include "Previews/WQPreviewError.h"

#include <QLoggingCategory>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(textPreviewLog, "vellfiles.textpreview")

QString demangled(const std::type_info& type)
{
    // __cxa_demangle returns a buffer from malloc, hence the free deleter. When it fails, the
    // mangled name is used.
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : type.name());
}

} // namespace

PreviewTextError WQPreviewError(const QString& operation, std::exception_ptr exception)
{
    PreviewTextError error;
    error.operation = operation;
    if (exception) {
        error.code = PreviewTextError::exceptionCaught;
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& e) {
            // std::exception is polymorphic, so typeid on the reference names the type that was
            // thrown.
            error.exceptionName = demangled(typeid(e));
            error.description = QString::fromUtf8(e.what());
        } catch (...) {
            error.exceptionName = QStringLiteral("unknown exception");
        }
        // Covers an exception with an empty text and one not derived from std::exception.
        if (error.description.isEmpty())
            error.description = error.exceptionName;
    }
    qCWarning(textPreviewLog).noquote()
        << QStringLiteral("VellFiles text preview stopped during %1 (%2 code %3%4)")
               .arg(operation, QLatin1String(PreviewTextError::domain), QString::number(error.code),
                    error.exceptionName.isEmpty() ? QString() : QStringLiteral(", ") + error.exceptionName);
    return error;
}

} // namespace vf
