#pragma once

#include "Platform/URL.h"

#include <vector>

namespace vf {

class CopyProviders;

// Items of read-only copies handed to other programs as ordinary files: each copy item is
// exported once into a staging folder of its own name under the set's clipboard staging folder.
namespace LazyCopies {

// The URLs for the clipboard, in the given order: items no provider holds as they are, copy
// items as their staged exports. A fetched file shares its bytes with the copy (a clone, else a
// hard link), never a second copy; a folder is exported. A copy item that still holds a
// placeholder, or that cannot be staged, is left out; nothing is reported. Blocking: run it off
// the main thread.
std::vector<URL> stageForClipboard(const std::vector<URL>& items, const CopyProviders& copies);

// A copy item, already fetched, copied out by the set's exporter into a staging folder of its
// own: the staged URL, an ordinary item that shares nothing with the copy. Throws PosixError
// when there is no staging folder or exporter, or whatever the export throws (which leaves
// nothing behind). Blocking: run it off the main thread.
URL stageForDrag(const URL& item, const CopyProviders& copies);

} // namespace LazyCopies

} // namespace vf
