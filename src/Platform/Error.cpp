/*
 * Gives the thrown errors their text; what() is built on each class's message().
 */
#include "Platform/Error.h"

#include <QCoreApplication>

#include <cstring>

namespace vf {

const char* Error::what() const noexcept
{
    try {
        // Kept in the object, so the returned pointer stays valid until the next what().
        m_what = message().toStdString();
    } catch (...) {
        return "error";
    }
    return m_what.c_str();
}

QString Cancelled::message() const
{
    return QCoreApplication::translate("Error", "The operation was cancelled.");
}

QString PosixError::message() const
{
    return QString::fromLocal8Bit(strerrordesc_np(code) ? strerrordesc_np(code) : "Unknown error");
}

} // namespace vf
