/*
 * Looks up the user's home folder and login name, preferring HOME for the folder but the account's
 * entry for the name. Nothing is cached, so each call reads the environment or the entry again.
 */
#include "Platform/Account.h"

#include <cstdlib>
#include <optional>

#include <pwd.h>
#include <unistd.h>

namespace vf::Account {

namespace {

struct Entry {
    std::string home;
    std::string name;
};

std::optional<Entry> accountEntry()
{
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // Without a usable hint the buffer starts at 16384 bytes and can double six times, to 1048576.
    std::string buffer(static_cast<std::size_t>(hint > 0 ? hint : 16384), '\0');
    passwd entry{};
    passwd* found = nullptr;
    // Directory services can need more room than the hint: grow on ERANGE.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found)
        return std::nullopt;
    // Copied into strings, because the fields point into the local buffer.
    return Entry{found->pw_dir ? found->pw_dir : "", found->pw_name ? found->pw_name : ""};
}

} // namespace

std::string accountHomeFolder()
{
    const auto entry = accountEntry();
    return entry && !entry->home.empty() ? entry->home : std::string("/");
}

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    return accountHomeFolder();
}

std::string userName()
{
    if (const auto entry = accountEntry(); entry && !entry->name.empty())
        return entry->name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

} // namespace vf::Account
