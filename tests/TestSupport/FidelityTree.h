#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vf::test {

// A tree holding what a faithful copy must keep, made with the system's own tools:
//   big        3 MiB of random bytes
//   empty      no bytes
//   sparse     64 MiB with 4 data bytes in the middle
//   dangling   a link to "nowhere/at all"
//   acl        mode 0640, ACL u:nobody:rwx,m::r-x, attribute user.xdg.comment
//   caf\xe9    a name that is not UTF-8
//   fifo       a FIFO
//   setuid     mode 4755
//   shared/    a folder with a default ACL and a file under it
//   readonly/  mode 0555, holding "inside"
// Every entry's modification time is 2001-01-01 00:00:00.123456789 UTC. Answers the reason when a
// tool (setfacl from acl, setfattr from attr) is missing or a step fails.
std::optional<std::string> makeFidelityTree(const std::string& root);

// One line per entry below `root` (root itself as "."), in byte order: type, mode, owner, group,
// modification time in nanoseconds, size of files and links, link target, and the SHA-256 of
// files by sha256sum; then the ACLs by getfacl and the `user.` attributes by getfattr. Two trees
// describe alike when a copy kept everything. Access times and folder sizes are left out.
std::string describeTree(const std::string& root);

// Bytes the file takes on its disk.
std::int64_t allocatedBytes(const std::string& path);

// Extents of a file by FIEMAP: how many, and how many are shared with another file.
struct Extents {
    int count = 0;
    int shared = 0;
};
std::optional<Extents> extentsOf(const std::string& path);

} // namespace vf::test
