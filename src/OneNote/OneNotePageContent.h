#pragma once

#include <QSizeF>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace vf {

// What the preview shows of one OneNote page, made by the page walk and turned into HTML by the
// page markup. Bytes of pictures and attached files are never held: only where they lie.

// A byte range of a picture or attached file inside the section file.
struct OneNoteData {
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
    friend bool operator==(const OneNoteData&, const OneNoteData&) = default;
};

enum class OneNoteNumbering { decimal, upperRoman, lowerRoman, upperLetter, lowerLetter };

// A bullet's text as the list format stores it, its first character dropped.
struct OneNoteBullet {
    QString text;
    friend bool operator==(const OneNoteBullet&, const OneNoteBullet&) = default;
};

// A list marker: a bullet, or a numbering whose number whoever renders the list counts.
using OneNoteList = std::variant<OneNoteBullet, OneNoteNumbering>;

struct OneNoteRun {
    QString text; // never empty and without U+0000 when the walk makes it
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    std::optional<QString> link; // as stored; the markup decides whether it is a web link
    friend bool operator==(const OneNoteRun&, const OneNoteRun&) = default;
};

struct OneNoteText {
    std::vector<OneNoteRun> runs;
    friend bool operator==(const OneNoteText&, const OneNoteText&) = default;
};

struct OneNoteImage {
    std::optional<OneNoteData> data; // none when the picture's data is missing or damaged
    std::optional<QSizeF> size;      // points; both sides strictly between 0 and 360,000
    std::optional<QString> altText;
    std::optional<QString> name;     // last path component only
    friend bool operator==(const OneNoteImage&, const OneNoteImage&) = default;
};

struct OneNoteFile {
    QString name; // last path component only; empty when none is usable
    std::optional<OneNoteData> data;
    friend bool operator==(const OneNoteFile&, const OneNoteFile&) = default;
};

struct OneNoteElement;
using OneNoteCell = std::vector<OneNoteElement>;
using OneNoteRow = std::vector<OneNoteCell>;

// Rows may differ in length and cells may be empty: nothing is padded.
struct OneNoteTable {
    std::vector<OneNoteRow> rows;
    friend bool operator==(const OneNoteTable& a, const OneNoteTable& b);
};

// In the order text, image, table, file.
using OneNoteContent = std::variant<OneNoteText, OneNoteImage, OneNoteTable, OneNoteFile>;

// One outline element, such as a paragraph, with the elements indented under it.
struct OneNoteElement {
    std::vector<OneNoteContent> content;
    std::optional<OneNoteList> list;
    std::vector<OneNoteElement> children;
    friend bool operator==(const OneNoteElement&, const OneNoteElement&) = default;
};

inline bool operator==(const OneNoteTable& a, const OneNoteTable& b) { return a.rows == b.rows; }

struct OneNotePageContent {
    std::vector<OneNoteElement> title; // every title outline's elements, joined in order
    // One entry per outline in page order, possibly empty; a picture or attached file placed on
    // the page itself is an entry of one element holding just that item.
    std::vector<std::vector<OneNoteElement>> outlines;
    friend bool operator==(const OneNotePageContent&, const OneNotePageContent&) = default;
};

} // namespace vf

template<>
struct std::hash<vf::OneNoteData> {
    std::size_t operator()(const vf::OneNoteData& data) const noexcept
    {
        const std::uint64_t mixed = data.offset * 0x9E3779B97F4A7C15ULL ^ data.count;
        return std::size_t(mixed ^ (mixed >> 31));
    }
};
