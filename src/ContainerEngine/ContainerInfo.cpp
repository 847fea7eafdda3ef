/*
 * Translates container states and mount kinds between words and enumerators. One table per
 * enumeration serves both directions through two templates, so a pair added to it is read and
 * written alike. Reading ignores letter case and falls back to a catch-all value.
 */
#include "ContainerEngine/ContainerInfo.h"

#include <array>
#include <utility>

namespace vf {

namespace {

// The words must be lower-case, because lookUp() lowers its input before it compares: "Running" is
// found as "running", but a capital in the table would never match.
constexpr std::array states {
    std::pair {ContainerInfo::State::running, "running"},       std::pair {ContainerInfo::State::paused, "paused"},
    std::pair {ContainerInfo::State::restarting, "restarting"}, std::pair {ContainerInfo::State::created, "created"},
    std::pair {ContainerInfo::State::exited, "exited"},         std::pair {ContainerInfo::State::dead, "dead"},
    std::pair {ContainerInfo::State::removing, "removing"},     std::pair {ContainerInfo::State::unknown, "unknown"},
};

constexpr std::array kinds {
    std::pair {ContainerMount::Kind::bind, "bind"},
    std::pair {ContainerMount::Kind::volume, "volume"},
    std::pair {ContainerMount::Kind::tmpfs, "tmpfs"},
    std::pair {ContainerMount::Kind::other, "other"},
};

// An empty or unfamiliar word matches no row and gives the fallback, so callers have no failure to
// handle.
template <typename Table, typename Value>
Value lookUp(const Table& table, const QString& word, Value fallback)
{
    const QString lower = word.toLower();
    for (const auto& [value, text] : table)
        if (lower == QLatin1String(text))
            return value;
    return fallback;
}

// A value without a row gives an empty string, so each new enumerator needs its own.
template <typename Table, typename Value>
QString wordOf(const Table& table, Value value)
{
    for (const auto& [candidate, text] : table)
        if (candidate == value)
            return QString::fromLatin1(text);
    return {};
}

} // namespace

ContainerInfo::State containerState(const QString& word)
{
    return lookUp(states, word, ContainerInfo::State::unknown);
}

QString rawValue(ContainerInfo::State state)
{
    return wordOf(states, state);
}

ContainerMount::Kind mountKind(const QString& word)
{
    return lookUp(kinds, word, ContainerMount::Kind::other);
}

QString rawValue(ContainerMount::Kind kind)
{
    return wordOf(kinds, kind);
}

} // namespace vf
