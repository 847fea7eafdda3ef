#pragma once

#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "Support/Sha256.h"
#include "Transfers/LineDiff.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QMimeType>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace vf {

// What is read about one item of a name conflict, within fixed limits: its kind, size, file
// count, date, a digest of its contents and, for small text files, the text.
struct ItemFacts {
    URL url;
    bool isFolder = false;              // a directory that is not a package
    std::optional<QString> kind;        // always filled by a read
    std::optional<std::int64_t> bytes;  // a folder's measured total
    std::optional<std::int64_t> files;  // a measured folder's file count
    std::optional<QDateTime> modified;
    std::optional<QString> text;        // only small text files
    std::optional<Sha256::Digest> digest;   // only files read whole

    static constexpr std::int64_t contentLimit = 8'000'000;
    static constexpr std::int64_t textLimit = 1'000'000;
    static constexpr qsizetype headLength = 8'192;

    // Blocking; never fails: what cannot be read stays absent. A folder is measured until
    // `isCancelled` answers true.
    static ItemFacts read(const URL& url, const std::function<bool()>& isCancelled = nullptr);
    // read() on a thread of its own; the token stops a folder's measurement.
    static QCoro::Task<ItemFacts> load(URL url, CancelToken token = {});

    // The line difference of two texts, the existing item always the old side; none when either
    // is no text or past the limits. Texts equal up to Unicode normalisation are identical.
    // Blocking: run it off the main thread.
    static std::optional<LineDiff::Result> diff(const ItemFacts& existing, const ItemFacts& incoming);

    // Whether the bytes are text: only the first 8,192 are looked at. A NUL there is never
    // text; a text, source or JSON type is; otherwise valid UTF-8 (a cut last character allowed
    // in a full head) without control bytes other than 9-13 and 127.
    static bool isText(QByteArrayView data, const std::optional<QMimeType>& type);
};

} // namespace vf
