#pragma once

#include <string>

namespace vf::Platform {

// Moves or renames an item without ever replacing what is at the destination: 0, or the error
// number (EEXIST when something is there, EXDEV across file systems, which callers hand to a copy).
//
// renameat2(RENAME_NOREPLACE) decides atomically. File systems that do not know the flag (NFS,
// CIFS, some FUSE) answer EINVAL; there the destination name is reserved first, with an O_EXCL
// file or a folder made by mkdir, and the item is renamed over that reservation, which is removed
// again when the rename fails while it is still the empty reservation. `supportsExclusiveRename`
// false takes that road at once. The same path twice answers EEXIST: callers test for it first.
int renameExclusive(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                    bool supportsExclusiveRename = true);
int renameExclusive(const std::string& from, const std::string& to, bool supportsExclusiveRename = true);

// Swaps the two items atomically (renameat2 RENAME_EXCHANGE; a file and a folder swap too): 0, or
// the error number (ENOENT when one is gone; EINVAL where the file system cannot swap).
int exchange(const std::string& first, const std::string& second);

// The same, throwing the error as a PosixError.
void moveItem(const std::string& from, const std::string& to);

} // namespace vf::Platform
