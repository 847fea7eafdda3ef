#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace vf {

// The status records of the file layer, all read with statx so that the birth time comes along
// where the file system keeps one. On failure the result is empty and errno tells why.
namespace FileStatus {

// The item named relative to a folder descriptor, never following a final symbolic link.
std::optional<struct statx> at(int folder, const std::string& name);
// The item at a path, never following a final symbolic link (lstat).
std::optional<struct statx> ofPath(const std::string& path);
// The item an open descriptor refers to (fstat; O_PATH descriptors included).
std::optional<struct statx> of(int fd);

std::uint64_t device(const struct statx& status) noexcept;
bool isFolder(const struct statx& status) noexcept;
bool isRegularFile(const struct statx& status) noexcept;
bool isSymbolicLink(const struct statx& status) noexcept;

// errno, or EIO when it holds no error code.
int lastError() noexcept;
// Throws vf::PosixError with lastError().
[[noreturn]] void throwLastError();
[[noreturn]] void throwError(int code);

} // namespace FileStatus

} // namespace vf
