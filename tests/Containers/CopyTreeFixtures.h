#pragma once

#include "ContainerEngine/ContainerInfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <sys/stat.h>

namespace vf::test {

// A container as the engine lists it: the id is 64 of the one character, so tests tell them apart.
inline ContainerInfo container(const QString& name, char id = 'a', std::optional<QString> project = std::nullopt)
{
    ContainerInfo info;
    info.id = QString(64, QLatin1Char(id));
    info.name = name;
    if (project)
        info.compose = ComposeLabels {.project = *project};
    return info;
}

// The item itself, not a link's target; a missing one fails the test that asked.
inline struct stat lstatOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

} // namespace vf::test
