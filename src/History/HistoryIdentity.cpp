/*
 * Keeps the key an item had when a change was recorded and later compares it with the item at a
 * path; without a usable key nothing matches.
 */
#include "History/HistoryIdentity.h"

#include "Files/FileIdentity.h"

namespace vf {

HistoryIdentity::HistoryIdentity(const std::optional<std::string>& key)
{
    if (key && !key->empty()) {
        m_case = Case::recorded;
        m_key = *key;
    }
}

// Keeps even an empty key as recorded, so it compares unequal to an unavailable identity.
HistoryIdentity HistoryIdentity::recorded(std::string key)
{
    HistoryIdentity identity;
    identity.m_case = Case::recorded;
    identity.m_key = std::move(key);
    return identity;
}

std::optional<std::string> HistoryIdentity::key() const
{
    if (m_case == Case::recorded && !m_key.empty())
        return m_key;
    return std::nullopt;
}

bool HistoryIdentity::matches(const std::string& path) const
{
    const auto present = key();
    return present && FileIdentity::matchesHistory(*present, path);
}

} // namespace vf
