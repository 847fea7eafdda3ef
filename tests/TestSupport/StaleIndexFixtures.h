#pragma once

#include "TestSupport/GitFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

// Repositories whose index loses its stat data, for the store's index refresh.
namespace vf::test {

// `count` committed files of `size` bytes in folders of 20.
inline std::string committedFiles(TempTree& tree, const std::string& name, int count, std::size_t size)
{
    const std::string root = tree.folder(name);
    for (int i = 0; i < count; ++i) {
        const std::string line = "file " + std::to_string(i) + " of the fixture\n";
        std::string contents;
        while (contents.size() < size)
            contents += line;
        tree.file(name + "/d" + std::to_string(i / 20) + "/f" + std::to_string(i) + ".txt", contents);
    }
    if (git(root, {"init", "-q"}) != 0 || git(root, {"add", "."}) != 0 || git(root, {"commit", "-q", "-m", "files"}) != 0)
        return {};
    return root;
}

// Gives every file of the work tree a new modification time, contents unchanged, as a copy or a
// restore does: the index's stat data no longer matches any of them. In the past: a file younger
// than the index would be hashed by every run whatever the index says.
inline void touchAll(const std::string& root, int round)
{
    const auto when = std::chrono::system_clock::now() - std::chrono::hours(2) + std::chrono::seconds(2 * round);
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    const timespec times[2] = {{since / 1'000'000'000, since % 1'000'000'000}, {since / 1'000'000'000, since % 1'000'000'000}};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().string().find("/.git/") != std::string::npos || !entry.is_regular_file())
            continue;
        ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0) << entry.path();
    }
}

// Touches every file of a repository made by committedFiles and answers a limit for status runs
// that a run hashing every file exceeds and one with a fresh index keeps: their geometric mean, so
// that a stale run must get as many times faster as a fresh one slower for the test to mistake
// them, at least four times on a busy machine. None where the two are too close to tell apart.
// The fastest of three stale runs and the slowest of two fresh ones: a burst of load during the
// measure would otherwise set a limit that the other kind of run keeps later.
inline std::optional<double> staleIndexLimit(const std::string& root)
{
    const auto timed = [&] {
        const auto start = std::chrono::steady_clock::now();
        gitRun(root, {"--no-optional-locks", "status", "--porcelain=v2"});
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double fresh = std::max(timed(), timed());
    touchAll(root, 0);
    // Without optional locks the runs leave the index stale for the next.
    const double stale = std::min({timed(), timed(), timed()});
    if (stale < 16 * fresh)
        return std::nullopt;
    return std::sqrt(stale * fresh);
}

} // namespace vf::test
