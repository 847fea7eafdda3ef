#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// The SFTP peers the tests talk to: OpenSSH's sftp-server run directly as the client's program,
// and the fake peer that relays to it and misbehaves on command.
namespace vf::test {

inline const std::string sftpServer = "/usr/lib/openssh/sftp-server";

#define VF_REQUIRE_SFTP_SERVER()                                                                     \
    if (::access(vf::test::sftpServer.c_str(), X_OK) != 0)                                           \
    GTEST_SKIP() << "OpenSSH's sftp-server is not installed (scripts/setup installs openssh-sftp-server)"

// The arguments that start the fake peer in front of sftp-server with `serverArguments`.
inline std::vector<std::string> fakePeerArguments(const std::string& log, const std::vector<std::string>& quirks,
                                                  const std::vector<std::string>& serverArguments = {})
{
    std::vector<std::string> arguments {"--log", log};
    for (const std::string& quirk : quirks) {
        arguments.push_back("--quirk");
        arguments.push_back(quirk);
    }
    arguments.push_back("--");
    arguments.push_back(sftpServer);
    arguments.insert(arguments.end(), serverArguments.begin(), serverArguments.end());
    return arguments;
}

// The request log's lines that begin with `type`.
inline std::vector<std::string> loggedRequests(const std::string& log, const std::string& type)
{
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line == type || line.starts_with(type + " "))
            lines.push_back(line);
    }
    return lines;
}

} // namespace vf::test
