#pragma once

#include "Platform/Error.h"

#include <QCoreApplication>

namespace vf {

// A failure of the container engine's interface.
class ContainerAPIError final : public Error {
public:
    enum class Code { notFound };
    explicit ContainerAPIError(Code code) : code(code) {}
    Code code;
    QString message() const override
    {
        return QCoreApplication::translate("ContainerAPIError", "The container couldn’t be found.");
    }
};

} // namespace vf
