#pragma once

#include "Platform/Error.h"

namespace vf::SecureStorage {

// No key, not a sealed file, damaged, truncated or incompletely written. Carries no message.
class Failure final : public Error {
public:
    QString message() const override;
    const char* what() const noexcept override;
};

} // namespace vf::SecureStorage
