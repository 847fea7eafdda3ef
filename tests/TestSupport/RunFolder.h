#pragma once

#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/TempTree.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {

// One private folder for a whole test process: its temporary files (TMPDIR) and its runtime
// folder, where the archive service it starts on demand listens. At exit the service is stopped
// and the folder goes with all in it.
// - Children that die on purpose (death tests) never run exit handlers: what they made lands
//   here, not in the shared temporary folder.
// - Every program of every build on the machine would otherwise share one service for the
//   user, and a test would be answered by workers of another build (a sanitizer build's, or one
//   being relinked).
// - Its home and XDG folders are here too: no test reads or writes the user's own (their Trash,
//   settings, caches), and a test that points one of them elsewhere for a while replaces a
//   variable already set. Adding one makes the C library move the whole environment, which
//   crashes a thread reading it at that moment.
// The removal is the first exit handler, so it runs last: stores flushed at exit may make their
// folders again before their own handlers remove them. Forked children skip it, and a death
// test's child, which executes the test program again, keeps its parent's folder.
inline void useRunFolder(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("--gtest_internal_run_death_test"))
            return;
    }
    static TempTree* folder = new TempTree;
    static const pid_t owner = ::getpid();
    // Open to all like /tmp itself: tests run children as another user, which make their own
    // folders here.
    ::chmod(folder->root().c_str(), 01777);
    const std::string runtime = folder->folder("runtime");
    ::chmod(runtime.c_str(), 0700);
    ::setenv("TMPDIR", folder->root().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // A child a test starts (it runs a disabled case) has its folders from its parent, which may
    // hand it others on purpose: they stay.
    bool child = false;
    for (int i = 1; i < argc; ++i)
        child = child || std::string_view(argv[i]) == "--gtest_also_run_disabled_tests";
    for (const auto& [variable, name] : {std::pair {"HOME", "home"}, {"XDG_CONFIG_HOME", "config"},
                                         {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
                                         {"XDG_STATE_HOME", "state"}}) {
        if (child && ::getenv(variable))
            continue;
        const std::string made = folder->folder(name);
        ::chmod(made.c_str(), 0700);
        ::setenv(variable, made.c_str(), 1);
    }
    // The system's folders stay the system's: unset means these defaults.
    ::setenv("XDG_DATA_DIRS", "/usr/local/share/:/usr/share/", 0);
    ::setenv("XDG_CONFIG_DIRS", "/etc/xdg", 0);
    std::atexit([] {
        if (::getpid() != owner)
            return;
        ArchiveRuntime::stopService(folder->path("runtime/vellfiles/archive-service"));
        delete folder;
    });
}

} // namespace vf::test
