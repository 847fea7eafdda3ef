#pragma once

#include "Plans/PlanRecipe.h"
#include "Platform/URL.h"

#include <QDateTime>
#include <QMimeType>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vf {

// One selected item as plans see it. `name` holds the bytes on disk losslessly (losslessText), so
// a name that is not UTF-8 comes back byte for byte from what is done to its text.
struct PlanItem {
    PlanItem(URL url, QString name, bool isFolder, QString kind, std::optional<QMimeType> contentType,
             std::optional<std::int64_t> size, std::optional<QDateTime> created, std::optional<QDateTime> modified,
             std::optional<QDateTime> captureDate, std::optional<QString> cameraModel);

    URL url;   // always lexically standardized
    QString name;
    bool isFolder = false;
    QString kind;
    std::optional<QMimeType> contentType;
    std::optional<std::int64_t> size;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
    std::optional<QDateTime> captureDate;
    std::optional<QString> cameraModel;

    const URL& id() const noexcept { return url; }
    // Empty for a folder, else the text after the name's last dot (none for ".bashrc" or "a.").
    QString ext() const;
    // The name without its extension and dot; a folder keeps its whole name.
    QString baseName() const;
    // The capture date, else the earlier of creation and modification.
    std::optional<QDateTime> bestDate() const;
    std::optional<QDateTime> date(PlanRecipe::DateSource source) const;

    // Blocking read of one item's facts; none when it is gone or unreadable.
    static std::optional<PlanItem> read(const URL& url);
    // The items that can be read, in the given order, one after another off the calling thread.
    static QCoro::Task<std::vector<PlanItem>> load(std::vector<URL> urls);
    // Blocking: the capture date and camera model of a picture's metadata.
    static std::pair<std::optional<QDateTime>, std::optional<QString>> exif(const URL& url);

    friend bool operator==(const PlanItem&, const PlanItem&);
    std::size_t hash() const noexcept;
};

// An operation as the expander or the model proposes it, before it is checked.
struct ProposedOperation {
    struct Rename {
        URL url;
        QString to;
        friend bool operator==(const Rename&, const Rename&) = default;
    };
    struct Move {
        URL url;
        QString into;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct CreateFolder {
        QString path;
        friend bool operator==(const CreateFolder&, const CreateFolder&) = default;
    };
    struct Trash {
        URL url;
        friend bool operator==(const Trash&, const Trash&) = default;
    };

    std::variant<Rename, Move, CreateFolder, Trash> operation;

    friend bool operator==(const ProposedOperation&, const ProposedOperation&) = default;
    std::size_t hash() const noexcept;
};

// One checked step of a plan.
struct PlanStep {
    enum class Kind : std::uint8_t { rename, move, createFolder, trash };

    int id = 0;
    Kind kind = Kind::rename;
    std::optional<URL> source;
    std::optional<URL> destination;
    bool isEnabled = true;
    std::optional<QString> problem;   // present exactly on refused steps
    std::optional<QString> note;

    // The name shown before the change: the source's, else the destination's.
    QString beforeName() const;

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString& raw);
    // Read by screen readers for a step's kind.
    static QString title(Kind kind);

    friend bool operator==(const PlanStep&, const PlanStep&) = default;
    std::size_t hash() const noexcept;
};

// A reviewable plan.
struct Plan {
    enum class Source : std::uint8_t { rules, model };

    QString instruction;
    Source source = Source::rules;
    QString interpretation;
    URL baseFolder;
    std::vector<PlanStep> steps;
    std::vector<PlanStep> excluded;
    int unaffected = 0;

    // The raw values are the badge words themselves.
    static QString rawValue(Source source);
    static std::optional<Source> sourceFromRawValue(const QString& raw);
    // The review sheet's badge; the model's feature name is a name, never translated.
    static QString title(Source source);

    std::vector<PlanStep> enabledSteps() const;
    // Enabled steps other than new folders: those change what the user picked.
    int changeCount() const;
    // "2 renames · 1 new folder · 3 skipped".
    QString summary() const;
};

} // namespace vf

template<>
struct std::hash<vf::PlanItem> {
    std::size_t operator()(const vf::PlanItem& item) const noexcept { return item.hash(); }
};
template<>
struct std::hash<vf::ProposedOperation> {
    std::size_t operator()(const vf::ProposedOperation& op) const noexcept { return op.hash(); }
};
template<>
struct std::hash<vf::PlanStep> {
    std::size_t operator()(const vf::PlanStep& step) const noexcept { return step.hash(); }
};
