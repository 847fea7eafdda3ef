#pragma once

#include "Platform/Error.h"

#include <string>

namespace vf {

// A sealed box that does not authenticate or cannot be taken apart, as the cipher reports it.
class CipherError final : public Error {
public:
    explicit CipherError(std::string reason) : reason(std::move(reason)) {}
    std::string reason;
    QString message() const override;
};

} // namespace vf
