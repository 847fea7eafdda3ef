#pragma once

#include "Dev/GitStatus.h"

#include "TestSupport/ProgramRun.h"
#include "TestSupport/TempTree.h"

#include <QString>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// Texts read as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vf::test {

// git for building fixtures, hermetic: no system configuration, the test process's own home and
// configuration folders, a fixed identity and zone. Never the code under test's way to run git.
inline ProgramRun gitRun(const std::string& folder, const std::vector<std::string>& arguments)
{
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(name) + "=" + (value ? value : "");
    };
    std::vector<std::string> command {"/usr/bin/env", variable("HOME"), variable("XDG_CONFIG_HOME"),
                                      "GIT_CONFIG_NOSYSTEM=1", "TZ=UTC", "PATH=/usr/bin:/bin",
                                      "/usr/bin/git", "-C", folder, "-c", "user.name=t", "-c", "user.email=t@t",
                                      "-c", "init.defaultBranch=main", "-c", "advice.detachedHead=false"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(std::move(command));
}

inline int git(const std::string& folder, const std::vector<std::string>& arguments)
{
    return gitRun(folder, arguments).status;
}

// A repository with one commit of `tracked.txt` on "main".
inline std::string committedRepository(TempTree& tree, const std::string& name)
{
    const std::string root = tree.folder(name);
    tree.file(name + "/tracked.txt", "one\n");
    if (git(root, {"init", "-q"}) != 0 || git(root, {"add", "tracked.txt"}) != 0
        || git(root, {"commit", "-q", "-m", "first"}) != 0)
        return {};
    return root;
}

inline std::string canonical(const std::string& path)
{
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

} // namespace vf::test
