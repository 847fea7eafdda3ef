/*
 * Turns a path into a grouping key by comparing text alone: the path itself is never opened and
 * its links are not resolved. Both public overloads end in the same ordered list of rules and
 * differ only in where the home prefixes and mount points come from. The process's prefixes and
 * the removable roots are worked out once and kept, so a later change of HOME goes unnoticed,
 * while the mount points are asked for on each call.
 */
#include "Support/DiskOfPath.h"

#include "Platform/Account.h"
#include "Support/MountPoints.h"

#include <cstdlib>

#include <unistd.h>

namespace vf::DiskOfPath {

namespace {

std::string trimmedHome(std::string_view given)
{
    // An empty or relative home falls back to the account's folder. Trailing slashes go, so
    // "/home/u/" and "/home/u" give the same prefixes.
    std::string home = !given.empty() && given.front() == '/' ? std::string(given) : Account::accountHomeFolder();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

struct CloudPrefixes {
    std::string cloudStorage;      // with its trailing "/"
    std::string mobileDocuments;   // without
};

CloudPrefixes prefixesFor(std::string_view home)
{
    const std::string h = trimmedHome(home);
    return {h + "/Library/CloudStorage/", h + "/Library/Mobile Documents"};
}

const CloudPrefixes& processPrefixes()
{
    static const CloudPrefixes prefixes = [] {
        const char* home = std::getenv("HOME");
        return prefixesFor(home ? home : "");
    }();
    return prefixes;
}

bool isUnder(std::string_view path, std::string_view folder)
{
    // The slash check keeps siblings apart: "/mnt/ab" starts with "/mnt/a" but is not under it.
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

std::string keyOf(std::string_view path, const CloudPrefixes& prefixes, const std::set<std::string>& mounts)
{
    // Asked before the mount points, so a removable volume's key wins even over a deeper mount
    // inside it.
    if (auto v = volume(path))
        return *v;
    const std::string* longest = nullptr;
    for (const auto& m : mounts) {
        if (m != "/" && isUnder(path, m) && (!longest || m.size() > longest->size()))
            longest = &m;
    }
    if (longest)
        return *longest;
    if (path.starts_with(prefixes.cloudStorage)) {
        auto rest = path.substr(prefixes.cloudStorage.size());
        // With no further slash, find gives npos and the whole rest is taken: "…/CloudStorage/X"
        // and "…/CloudStorage/X/a/b" share one key.
        return prefixes.cloudStorage + std::string(rest.substr(0, rest.find('/')));
    }
    if (isUnder(path, prefixes.mobileDocuments))
        return prefixes.mobileDocuments;
    return "/";
}

} // namespace

const std::vector<std::string>& removableRoots()
{
    static const std::vector<std::string> roots = [] {
        const std::string user = Account::userName();
        if (user.empty())
            return std::vector<std::string>{};
        return std::vector<std::string>{"/media/" + user + "/", "/run/media/" + user + "/"};
    }();
    return roots;
}

std::optional<std::string> volume(std::string_view path)
{
    for (const auto& root : removableRoots()) {
        if (!path.starts_with(root))
            continue;
        const auto rest = path.substr(root.size());
        const auto name = rest.substr(0, rest.find('/'));
        // The root itself, such as "/media/u/", names no volume.
        if (name.empty())
            return std::nullopt;
        return root + std::string(name);
    }
    return std::nullopt;
}

std::string of(std::string_view path)
{
    return keyOf(path, processPrefixes(), MountPoints::recent());
}

std::string of(std::string_view path, std::string_view home, const std::set<std::string>& mounts)
{
    return keyOf(path, prefixesFor(home), mounts);
}

} // namespace vf::DiskOfPath
