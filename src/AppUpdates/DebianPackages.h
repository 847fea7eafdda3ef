#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// The distribution's package tools, asked without a shell, in the C locale, on a fixed PATH,
// within time and output limits. They answer from the local package lists (the last
// "apt update"): nothing here reaches the network. Blocking: an own thread.
namespace DebianPackages {

struct Settings {
    // Where the tools are looked up; tests put their own first.
    std::string searchPath = "/usr/bin:/bin:/usr/sbin:/sbin";
    // Options given to apt-cache before its command (tests point it at their own lists).
    std::vector<std::string> aptOptions;
    std::chrono::seconds timeout {30};
};

// The package each file belongs to, by `dpkg-query -S`: only lines naming exactly the asked
// path count; files no package owns are left out. Empty when the tool fails to run.
std::map<std::string, std::string> owners(const std::vector<std::string>& paths, const Settings& settings = {});

// The installed version of each package, by `dpkg-query -W`; unknown packages are left out.
std::map<std::string, std::string> installedVersions(const std::vector<std::string>& packages, const Settings& settings = {});

struct Policy {
    std::optional<std::string> installed;
    std::optional<std::string> candidate;
    bool operator==(const Policy&) const = default;
};

// What one `apt-cache policy` says of the packages; packages it does not know are left out.
// None when the tool fails to run or its answer cannot be read.
std::optional<std::map<std::string, Policy>> policies(const std::vector<std::string>& packages, const Settings& settings = {});
// Its reading of the tool's output.
std::optional<std::map<std::string, Policy>> parsePolicies(const std::string& output);

// The order of Debian versions (epoch, upstream version, revision; "~" before anything, even the
// end; letters before other characters): negative, zero or positive. None for a malformed version.
std::optional<int> compareVersions(const std::string& a, const std::string& b);

} // namespace DebianPackages
} // namespace vf
