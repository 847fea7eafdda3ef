#pragma once

#include <QString>

// Slash-separated server paths, taken apart and put together as exact text: nothing is
// percent-encoded, "." and ".." are not resolved.
namespace vf::RemotePath {

// "/" + name under the root, else parent + "/" + name (a parent ending in "/" doubles it).
QString join(const QString& parent, const QString& name);
// The last non-empty piece; the path itself when it has none ("" and "/").
QString name(const QString& path);
// One final "/" dropped, then everything before the last "/"; "/" when nothing is left.
QString parent(const QString& path);

} // namespace vf::RemotePath
