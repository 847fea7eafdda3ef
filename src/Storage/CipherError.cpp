/*
 * Hands out the stored reason as a QString, read as UTF-8.
 */
#include "Storage/CipherError.h"

namespace vf {

QString CipherError::message() const
{
    return QString::fromStdString(reason);
}

} // namespace vf
