#pragma once

#include "Records/Workspace.h"

#include <QByteArray>

#include <optional>
#include <vector>

// The stored session of windows (the value of "lastSession"): a JSON array of workspaces, one
// per window. Both directions cut the windows to the same fixed limits, so whatever wrote the
// value, what is read back is bounded.
namespace vf::SessionStorage {

// The largest value that is written or read.
constexpr qsizetype byteLimit = 4'194'304;

// The value to store; when the windows do not fit even without their histories, nothing.
std::optional<QByteArray> encode(const std::vector<Workspace>& windows);
// The windows to reopen; nothing when the value is too large or not a JSON array. An element
// that does not read as a workspace is dropped on its own.
std::optional<std::vector<Workspace>> decode(const QByteArray& data);

} // namespace vf::SessionStorage
