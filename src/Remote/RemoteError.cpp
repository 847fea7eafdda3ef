/*
 * Turns failures into sentences for the user: message() for the kinds of this layer, messageOf()
 * for a caught exception of any type.
 */
#include "Remote/RemoteError.h"

#include <QCoreApplication>

namespace vf {

QString RemoteError::message() const
{
    switch (kind) {
    case Kind::exists:
        return QCoreApplication::translate("RemoteError", "“%1” is already there.").arg(text);
    case Kind::refused:
        return text;
    case Kind::unknownServer:
        return QCoreApplication::translate("RemoteError", "That server isn’t saved in VellFiles anymore.");
    case Kind::noSecret:
        return QCoreApplication::translate(
            "RemoteError", "There’s no secret key for this bucket in your keyring. Edit the server to add it.");
    }
    // Reached only by a value outside the enum; without a default case the compiler can warn about
    // a kind that was forgotten.
    return {};
}

QString RemoteError::messageOf(const std::exception_ptr& error)
{
    try {
        // An exception_ptr can only be examined by throwing it again, and it must not be null.
        // Error is caught first, so its own message is preferred to what().
        std::rethrow_exception(error);
    } catch (const Error& known) {
        return known.message();
    } catch (const std::exception& other) {
        return QString::fromLocal8Bit(other.what());
    } catch (...) {
        return {};
    }
}

} // namespace vf
