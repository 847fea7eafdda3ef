#pragma once

#include "Platform/Error.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMimeType>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace vf {

class FileEntry;

// The structured form of a search: kinds of item, extensions, size and date bounds, name parts,
// what documents are about, and the words no rule understood. A plain value.
struct SearchFilter {
    // A kind of item a search may ask for; the raw value is the case's name.
    class Kind {
    public:
        enum Value : std::uint8_t {
            folder,
            document,
            pdf,
            text,
            image,
            movie,
            audio,
            archive,
            code,
            spreadsheet,
            presentation,
            application,
            diskImage,
            book,
            comic,
        };
        static constexpr std::size_t count = 15;

        constexpr Kind(Value value) noexcept
            : m_value(value)
        {
        }
        constexpr Value value() const noexcept { return m_value; }
        friend constexpr bool operator==(Kind, Kind) noexcept = default;
        friend constexpr auto operator<=>(Kind, Kind) noexcept = default;

        // In declaration order, the order of chips and menus.
        static const std::array<Kind, count>& allCases();
        // Exactly the fifteen raw values, case-sensitive.
        static std::optional<Kind> fromRawValue(const QString& rawValue);
        QString rawValue() const;
        // Translated; also the name of a folder a plan groups items of this kind into.
        QString title() const;
        QString englishTitle() const;
        // Translated, for use inside a sentence.
        QString noun() const;
        // The name of the symbol image of chips and menus.
        QString symbol() const;

        // Whether an item is of this kind: by its content type first (the type of its extension
        // when it has none), then by the lower-cased extension. Any thread.
        bool matches(const std::optional<QMimeType>& type, bool isDirectory, bool isPackage,
                     const QString& extension) const;

    private:
        Value m_value;
    };

    // One shown condition: a symbol name and a short text.
    struct Chip {
        QString symbol;
        QString text;
        friend bool operator==(const Chip&, const Chip&) = default;
    };

    // A stored filter that cannot be read; nothing of it is kept.
    class DecodingError final : public Error {
    public:
        enum class Code { keyNotFound, typeMismatch, dataCorrupted };
        DecodingError(Code code, QString key)
            : code(code)
            , key(std::move(key))
        {
        }
        Code code;
        QString key;
        QString message() const override;
    };

    std::set<Kind> kinds;
    std::set<QString> extensions;   // lower case, without the dot
    std::optional<std::int64_t> minSize;   // bytes, inclusive
    std::optional<std::int64_t> maxSize;   // bytes, inclusive
    std::optional<QDateTime> modifiedAfter;   // inclusive
    std::optional<QDateTime> modifiedBefore;   // exclusive
    QStringList nameContains;
    std::optional<QString> contentQuery;
    QStringList keywords;

    friend bool operator==(const SearchFilter&, const SearchFilter&) = default;
    bool isEmpty() const;

    std::vector<Chip> chips() const;
    // The chips' texts joined by " · ".
    QString summary() const;
    std::optional<QString> dateDescription() const;
    // A size as conditions write it: the program's byte count ("1 MB", not "1.0 MB").
    static QString fileSize(std::int64_t bytes);
    // The debug form; "(everything)" for the empty filter.
    QString description() const;

    // Whether an item passes every condition; contentQuery is never tested here. Any thread.
    bool matches(const QString& name, const std::optional<QMimeType>& contentType, bool isDirectory, bool isPackage,
                 std::optional<std::int64_t> size, const std::optional<QDateTime>& modified) const;
    bool matches(const FileEntry& entry) const;

    // The stored form: dates as seconds since 1 January 2001 UTC.
    QJsonObject encoded() const;
    // Throws DecodingError.
    static SearchFilter decoded(const QJsonObject& object);
};

std::size_t qHash(SearchFilter::Kind kind, std::size_t seed = 0) noexcept;
std::size_t qHash(const SearchFilter::Chip& chip, std::size_t seed = 0) noexcept;
std::size_t qHash(const SearchFilter& filter, std::size_t seed = 0) noexcept;

} // namespace vf

template <>
struct std::hash<vf::SearchFilter::Kind> {
    std::size_t operator()(vf::SearchFilter::Kind kind) const noexcept { return kind.value(); }
};
template <>
struct std::hash<vf::SearchFilter> {
    std::size_t operator()(const vf::SearchFilter& filter) const noexcept { return vf::qHash(filter); }
};
