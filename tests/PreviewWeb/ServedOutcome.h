#pragma once

#include "Platform/Error.h"
#include "Previews/PreviewError.h"

#include <cstring>
#include <string>

namespace vf::test {

// What a read gave: the served type, "unsupported", "message", "cancelled" or the POSIX error's name.
template <class Read>
std::string outcomeOf(Read&& read)
{
    try {
        return read().mime.toStdString();
    } catch (const PreviewError& error) {
        return error.kind() == PreviewError::Kind::unsupported ? "unsupported" : "message";
    } catch (const PosixError& error) {
        return strerrorname_np(error.code);
    } catch (const Cancelled&) {
        return "cancelled";
    }
}

} // namespace vf::test
