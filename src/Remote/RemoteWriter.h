#pragma once

#include "Files/FileIdentity.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>

#include <time.h>

namespace vf {

// Turns a placeholder of a server copy into the fetched file: downloads into the work folder and
// puts the complete file in the placeholder's place only when nothing changed meanwhile.
class RemoteWriter {
public:
    using Download = std::function<QCoro::Task<void>(URL temporary, std::int64_t limit)>;

    // Downloads the placeholder `into` through a file in `temporary` (made
    // 0700 when missing) and places it with the listed `mode`, unless `shouldPlace` says no, the
    // placeholder or its folder changed, or it is no placeholder any more (then without error).
    // The temporary file never stays. Throws the download's error or a FileError.
    static QCoro::Task<void> fetch(URL into, std::uint32_t mode, URL temporary,
                                   std::function<bool()> shouldPlace, Download download);

    // Marks the downloaded file, gives it its mode and times, and swaps it with the placeholder
    // while both are still the ones examined before the download; the placeholder then goes.
    // The one replacing rename of the copy tree: its own cache item, identity just checked.
    static void place(const URL& temporary, const URL& at, std::uint32_t mode, const struct timespec& modified,
                      const FileIdentity& placeholder, const FileIdentity& parent);
};

} // namespace vf
