#pragma once

#include "Model/ContentType.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

namespace vf {

// What the fallback card shows of a file: its name, type, size and date, and a picture when the
// file is one or a document the file views draw a picture of. Read without ever blocking on the file: opened non-blocking and without following
// a final link, and only regular files are read at all.
struct FallbackFacts {
    // Pictures larger than these show their type's icon instead.
    static constexpr std::int64_t byteLimit = 64 * 1024 * 1024;
    static constexpr std::uint64_t pixelLimit = 40'000'000;
    static constexpr std::uint64_t frameLimit = 256;
    // How many pictures are decoded at once in the whole program.
    static constexpr int concurrentDecodes = 2;

    QString name;
    ContentType type;
    bool isRegularFile = false;
    std::optional<std::int64_t> size;
    std::optional<QDateTime> modified;
    // Null when the card shows the type's icon.
    QImage picture;

    // Blocking: run on an own thread. `side` is the longer side of the picture in pixels.
    static FallbackFacts read(const URL& url, int side, CancelToken token = {});
};

} // namespace vf
