#pragma once

#include <QString>

#include <cstdint>

namespace vf {

// English plural choice. Qt's "%n" forms need a translation file even for English (without one
// they print "1 items"), so every counted noun goes through here instead.
inline QString plural(std::int64_t n, const QString& one, const QString& other)
{
    return n == 1 ? one : other;
}

} // namespace vf
