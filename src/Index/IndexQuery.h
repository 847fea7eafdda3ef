#pragma once

#include "Index/NameRegex.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vf {

// One line of the index's query language, read: name words, exclusions, path terms, kind,
// extensions, size and date bounds, scope, pattern and case switch. Nothing in it fails.
struct IndexQuery {
    enum class Kind { folder, file, image, video, audio, document, book, comic, code, archive, app };
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString& rawValue);

    // Byte strings are UTF-8.
    std::vector<std::string> terms;
    std::vector<std::string> excludedTerms;
    std::vector<std::vector<std::string>> pathTerms;
    std::set<QString> extensions;
    std::optional<Kind> kind;
    std::optional<std::int64_t> minSize;
    std::optional<std::int64_t> maxSize;
    std::optional<std::uint32_t> modifiedAfter;
    std::optional<std::uint32_t> modifiedBefore;
    std::optional<std::string> scopePath;   // bytes
    std::vector<std::string> scopeNames;
    bool includeNoise = false;
    bool includeHidden = false;
    std::shared_ptr<const NameRegex> regex;
    bool invalidRegex = false;
    bool caseSensitive = false;

    // now anchors relative dates, and its time zone is the calendar's; home is what "in:~"
    // stands for: the index's real home folder, not $HOME as typed (realHome() when none).
    static IndexQuery parse(const QString& text, const QDateTime& now = QDateTime::currentDateTime(),
                            const std::optional<std::string>& home = std::nullopt);
    static QStringList tokenize(const QString& text);
    // NFC, then case and diacritic folding without a locale (full case folding).
    static QString foldText(const QString& text);
    // The same over UTF-8 bytes; plain ASCII is only lower-cased.
    static std::string foldBytes(std::string_view bytes);
    static bool isCaseSensitive(const QString& text);
    static QString settingCase(bool sensitive, const QString& text);
    // The home folder with its links resolved, as the index keeps it.
    static std::string realHome();

    bool hasFilters() const;
    bool isEmpty() const;
    bool searchesContent() const;

    static const QSet<QString>& caseWords();
    static const QSet<QString>& noCaseWords();
    static const QSet<QString>& noiseWords();
    static const QSet<QString>& buildFolderWords();

    // Sizes and dates; the caller lower-cases first.
    using SizeRange = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;
    using DateRange = std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>;
    static std::optional<std::int64_t> bytes(const QString& text);
    static SizeRange sizeRange(const QString& text);
    static DateRange dateRange(const QString& text, const QDateTime& now);
    // The local midnight that starts the day written yyyy-MM-dd, in zone.
    static std::optional<QDateTime> day(const QString& text, const QTimeZone& zone);
    static std::optional<double> duration(const QString& text);
    // Only YYYY-MM-DDTHH:MM:SS followed by Z or ±HH:MM.
    static std::optional<QDateTime> instant(const QString& text);
};

} // namespace vf
