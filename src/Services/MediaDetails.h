#pragma once

#include "Platform/URL.h"

#include <QMimeType>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vf {

// The detailed media facts of a file shown by the inspector. Stand-in until media files are
// read: every read gives the empty record.
struct MediaDetails {
    bool isEmpty() const noexcept { return true; }
    friend bool operator==(const MediaDetails&, const MediaDetails&) = default;

    static QCoro::Task<MediaDetails> read(URL url, std::optional<QMimeType> contentType)
    {
        static_cast<void>(url);
        static_cast<void>(contentType);
        co_return MediaDetails{};
    }
};

} // namespace vf
