#pragma once

#include "Platform/Cancel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class FileReadSource;
class OneStore;

// A notebook's table of contents (.onetoc2): its sections and section groups in the notebook's
// own order, each with its colour. Also what finds the table among a folder's names and puts the
// section files of a notebook in that order.
class OneNoteContents {
public:
    struct Entry {
        // As stored: a section's file name (.one) or a section group's folder name.
        QString name;
        // 24 bits, red in the low byte, blue in the third; none without a colour that fits.
        std::optional<std::uint32_t> color;

        bool isSection() const;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The largest table of contents read, checked before anything is read.
    static constexpr std::int64_t byteLimit = 1'048'576;
    static constexpr QStringView fileExtension = u"onetoc2";
    static constexpr QStringView fileName = u"Open Notebook.onetoc2";

    // Properties of the children: the root's list of them, and each one's name, colour and key.
    static constexpr std::uint32_t childrenProperty = 0x1CF6;
    static constexpr std::uint32_t nameProperty = 0x1D6B;
    static constexpr std::uint32_t colorProperty = 0x1CBE;
    static constexpr std::uint32_t orderProperty = 0x1CB9;

    OneNoteContents() = default;
    // Reads the entries of an opened store; store errors pass, a short read is malformed.
    explicit OneNoteContents(OneStore& store);

    std::vector<Entry> entries;

    // The index of the table of contents among file names: the usual name if present, else the
    // one that sorts first as the file manager sorts names; none without a .onetoc2.
    static std::optional<std::size_t> pick(const QStringList& names);
    // Each name's index among the entries, compared in lower case; none when not listed.
    std::vector<std::optional<std::size_t>> positions(const QStringList& names) const;

    // From bytes, on an own thread; tooLarge past byteLimit.
    static QCoro::Task<OneNoteContents> read(QByteArray data);
    // From the pinned file, on an own thread; tooLarge past byteLimit without opening it, the
    // source's error when the file changed, Cancelled when the token is cancelled first.
    static QCoro::Task<OneNoteContents> open(std::shared_ptr<const FileReadSource> source, CancelToken token = {});
};

} // namespace vf
