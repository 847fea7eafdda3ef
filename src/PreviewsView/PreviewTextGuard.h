#pragma once

#include "Previews/WQPreviewError.h"

#include <QObject>

#include <exception>
#include <functional>
#include <optional>

namespace vf {

// The retirement every guarded text surface shares: the first error is kept, nothing more is
// done, and the owner is told once, on a later turn of the event loop (the owner may tear the
// surface down in the callback, so never from inside the failing call).
class PreviewTextGuard {
public:
    using Failed = std::function<void(PreviewTextError)>;

    // `failed` is the surface's handler, cleared when called.
    PreviewTextGuard(QObject& owner, Failed& failed)
        : m_owner(&owner)
        , m_failed(&failed)
    {
    }

    const std::optional<PreviewTextError>& error() const noexcept { return m_error; }
    bool retired() const noexcept { return m_error.has_value(); }

    void retire(PreviewTextError error);
    void retireAfterException(std::exception_ptr exception, const QString& operation);
    // Refuses an input before the text system is asked: retires with code 2.
    bool refuse(const char* operation);

    // Runs the body unless retired; an exception retires under the operation's name.
    template<class Body>
    bool run(const char* operation, Body body)
    {
        if (m_error)
            return false;
        try {
            body();
        } catch (...) {
            retireAfterException(std::current_exception(), QString::fromLatin1(operation));
        }
        return !m_error;
    }

private:
    QObject* m_owner;
    Failed* m_failed;
    std::optional<PreviewTextError> m_error;
};

} // namespace vf
