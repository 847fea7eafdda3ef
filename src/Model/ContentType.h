#pragma once

#include <QMimeType>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

namespace vf {

// A content type kept for the life of the process: copying or comparing one copies or compares a
// pointer, and its description is asked of the database once.
class ContentType {
public:
    ContentType() noexcept = default;   // none
    static ContentType of(const QMimeType& type);   // none for an invalid type
    static ContentType of(const std::optional<QMimeType>& type);
    static ContentType named(const QString& name);
    // The type the database gives a file of this name (by its globs alone), the same answer as
    // the database's; most names are answered from a memo keyed by their longest suffix from a dot
    // that a glob could match, so the database is asked once per suffix. Any thread.
    static ContentType forFileName(std::string_view name);
    // The same straight from the database, bypassing the memo.
    static ContentType forFileNameUncached(std::string_view name);
    // Whether one of the database's globs that look at more than a name's text from its first dot
    // ("Makefile", "README*", "*~") could match the name: such names are never memoised.
    static bool stemPatternCouldMatch(std::string_view name);
    // Starts building, on the CPU pool, the table of the database's globs and having the database
    // read its caches and the description of its fallback type, once per process, so that the
    // first name asked finds them ready. Any thread; returns at once.
    static void prepare();
    // The patterns of the shared MIME cache's globs files (globs2) of every folder the database
    // reads, from which the table above is built; none when the database does not read every
    // folder from such a cache, and the table is then built from each type's own patterns.
    static std::optional<QStringList> globsFilePatterns();

    explicit operator bool() const noexcept { return m_record != nullptr; }
    // Valid types only.
    const QMimeType& mimeType() const noexcept;
    const QString& name() const noexcept;
    // The database's description of the type, "" for none.
    const QString& comment() const noexcept;
    // The type the database falls back to for names it does not know.
    bool isDefault() const noexcept;
    std::optional<QMimeType> optional() const;

    friend bool operator==(ContentType a, ContentType b) noexcept { return a.m_record == b.m_record; }

    struct Record;

private:
    explicit ContentType(const Record* record) noexcept
        : m_record(record)
    {
    }
    const Record* m_record = nullptr;
};

} // namespace vf
