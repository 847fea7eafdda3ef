/*
 * Reads link targets and resolves them component by component as text, using lstat to find further
 * links, so that a result never climbs above the root. resolveInside() calls itself for each link
 * met, passing on the folder reached so far.
 */
#include "Files/LinkTarget.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::LinkTarget {

std::optional<std::string> read(int folder, const std::string& name)
{
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    // readlinkat cuts long targets silently, so a completely filled buffer is treated as a
    // failure.
    if (n < 0 || std::size_t(n) >= target.size())
        return std::nullopt;
    target.resize(std::size_t(n));
    return target;
}

std::optional<std::vector<std::string>> resolveInside(const std::string& target, std::vector<std::string> from,
                                                      const std::string& root, int hops, int& budget)
{
    if (hops > 31 || target.starts_with('/'))
        return std::nullopt;
    std::size_t at = 0;
    while (at <= target.size()) {
        std::size_t slash = target.find('/', at);
        if (slash == std::string::npos)
            slash = target.size();
        const std::string part = target.substr(at, slash - at);
        at = slash + 1;
        if (part.empty())
            continue;
        // The budget is shared by all nested calls. Starting at 3, two components pass and the
        // third fails; "." and ".." count, empty parts don't.
        if (--budget < 1)
            return std::nullopt;
        if (part == ".")
            continue;
        if (part == "..") {
            if (from.empty())
                return std::nullopt;
            from.pop_back();
            continue;
        }
        from.push_back(part);
        std::string full = root;
        for (const std::string& c : from)
            full += "/" + c;
        struct stat st;
        if (::lstat(full.c_str(), &st) != 0) {
            // A missing component stays in the result as a plain name, so a dangling target still
            // resolves.
            if (errno == ENOENT)
                continue;
            return std::nullopt;
        }
        if (S_ISLNK(st.st_mode)) {
            const std::optional<std::string> next = read(AT_FDCWD, full);
            if (!next)
                return std::nullopt;
            // A target counts from the folder holding the link, so the link's name comes off
            // first. With b linking to d, ../b/c from [a] gives [], [b], [d], then [d, c].
            from.pop_back();
            auto resolved = resolveInside(*next, from, root, hops + 1, budget);
            if (!resolved)
                return std::nullopt;
            from = std::move(*resolved);
        }
    }
    return from;
}

} // namespace vf::LinkTarget
