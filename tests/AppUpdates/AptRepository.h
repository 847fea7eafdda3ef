#pragma once

#include "AppUpdates/DebianPackages.h"

#include "TestSupport/ProgramRun.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vf::test {

// A repository of its own read by the real apt-get update, and a status file: demo-viewer is
// installed at 1:1.0~rc1-1 with 1:1.0-2 on offer, same-viewer at 2.0-1 with the same on offer.
// Nothing leaves the machine. The settings point apt-cache at it.
inline void makeAptRepository(TempTree& tree, DebianPackages::Settings& settings)
{
    const std::string r = tree.root();
    for (const char* folder : {"lists/partial", "repo", "etc/apt/sources.list.d", "etc/apt/preferences.d", "cache/archives/partial"})
        tree.folder(folder);
    const char stanza[] = "Architecture: all\nMaintainer: Demo <demo@example.com>\nDescription: demo\n";
    tree.file("status", std::string("Package: demo-viewer\nStatus: install ok installed\nVersion: 1:1.0~rc1-1\n") + stanza
                            + "\nPackage: same-viewer\nStatus: install ok installed\nVersion: 2.0-1\n" + stanza);
    tree.file("repo/Packages", std::string("Package: demo-viewer\nVersion: 1:1.0-2\nFilename: ./demo.deb\nSize: 10\n") + stanza
                                   + "\nPackage: same-viewer\nVersion: 2.0-1\nFilename: ./same.deb\nSize: 10\n" + stanza);
    tree.file("etc/apt/sources.list", "deb [trusted=yes] file:" + r + "/repo ./\n");
    for (const std::string& option : std::vector<std::string> {
             "Dir::State::status=" + r + "/status", "Dir::State::Lists=" + r + "/lists", "Dir::Etc=" + r + "/etc/apt",
             "Dir::Etc::SourceList=" + r + "/etc/apt/sources.list", "Dir::Etc::SourceParts=" + r + "/etc/apt/sources.list.d",
             "Dir::Cache=" + r + "/cache", "Dir::Etc::Preferences=" + r + "/etc/apt/preferences",
             "Dir::Etc::PreferencesParts=" + r + "/etc/apt/preferences.d", "APT::Architecture=amd64", "Debug::NoLocking=1"}) {
        settings.aptOptions.push_back("-o");
        settings.aptOptions.push_back(option);
    }
    std::vector<std::string> update {"apt-get"};
    update.insert(update.end(), settings.aptOptions.begin(), settings.aptOptions.end());
    update.push_back("update");
    const ProgramRun done = runProgram(update);
    ASSERT_EQ(done.status, 0) << done.output;
}

} // namespace vf::test
