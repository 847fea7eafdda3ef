/*
 * Gives the failure an empty message and a fixed what() text.
 */
#include "Storage/SecureStorageFailure.h"

namespace vf::SecureStorage {

QString Failure::message() const
{
    return {};
}

const char* Failure::what() const noexcept
{
    return "sealed storage failure";
}

} // namespace vf::SecureStorage
