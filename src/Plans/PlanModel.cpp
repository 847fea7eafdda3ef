/*
 * Holds the behaviour of the values a plan is built from: the items it starts with, the operations
 * proposed for them, and the steps and totals shown to the user. Names and dates are derived from
 * an item's stored fields on each call, and nothing here reads the disk. Hashes are built field by
 * field, with optional fields mixed in through shared helpers. Kinds and sources have two texts
 * each: a fixed raw value that can be read back, and a translated title meant only for display.
 */
#include "Plans/PlanModel.h"

#include "Platform/LosslessText.h"
#include "Platform/Plural.h"

#include <QCoreApplication>
#include <QHashFunctions>
#include <QLocale>

#include <algorithm>

namespace vf {
namespace {

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("Plan", text, comment);
}

// The number is put in after the form is chosen, written by the user's locale: 1200 renames read
// "1,200 renames" in US English.
QString counted(std::int64_t n, const char* one, const char* other, const char* comment)
{
    return plural(n, tr(one, comment), tr(other, comment)).arg(QLocale().toString(qlonglong(n)));
}

template<class T>
std::size_t hashOptional(std::size_t seed, const std::optional<T>& value)
{
    // Whether there is a value is mixed in first, so an absent size and a size of 0 feed different
    // data into the hash.
    seed = qHashMulti(seed, value.has_value());
    return value ? qHashMulti(seed, *value) : seed;
}

std::size_t hashOptionalURL(std::size_t seed, const std::optional<URL>& url)
{
    seed = qHashMulti(seed, url.has_value());
    return url ? qHashMulti(seed, url->hash()) : seed;
}

// The dot that starts the extension: not the first character, not the last.
qsizetype extensionDot(const QString& name)
{
    // "archive.tar.gz" gives 11, the last dot, so its extension is "gz". ".bashrc" (dot at 0),
    // "notes." (dot at the end) and a name without a dot give -1.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 || dot + 1 == name.size() ? -1 : dot;
}

} // namespace

// The URL is stored in standardized form, so comparing and hashing items work on that form and not
// on the spelling passed in.
PlanItem::PlanItem(URL url_, QString name_, bool isFolder_, QString kind_, std::optional<QMimeType> contentType_,
                   std::optional<std::int64_t> size_, std::optional<QDateTime> created_,
                   std::optional<QDateTime> modified_, std::optional<QDateTime> captureDate_,
                   std::optional<QString> cameraModel_)
    : url(url_.lexicallyStandardized())
    , name(std::move(name_))
    , isFolder(isFolder_)
    , kind(std::move(kind_))
    , contentType(std::move(contentType_))
    , size(size_)
    , created(std::move(created_))
    , modified(std::move(modified_))
    , captureDate(std::move(captureDate_))
    , cameraModel(std::move(cameraModel_))
{
}

// Returned without its dot and in the case it has in the name. A folder has none, even when its
// name contains a dot.
QString PlanItem::ext() const
{
    if (isFolder)
        return {};
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// Together with the extension this covers the whole name: "a.b.txt" splits into "a.b" and "txt". A
// folder such as "Photos.old" keeps its full name.
QString PlanItem::baseName() const
{
    if (isFolder)
        return name;
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? name : name.left(dot);
}

std::optional<QDateTime> PlanItem::bestDate() const
{
    if (captureDate)
        return captureDate;
    // The earlier date wins: a copy made today of a file last changed a year ago gets the date of
    // a year ago. With one date missing the other is used, and with both missing the result is
    // empty.
    if (created && modified)
        return std::min(*created, *modified);
    return created ? created : modified;
}

// Only the best source falls back to other dates. The other three return their own field, so
// asking for the date taken gives nothing for an item without one.
std::optional<QDateTime> PlanItem::date(PlanRecipe::DateSource source) const
{
    switch (source) {
    case PlanRecipe::DateSource::taken:
        return captureDate;
    case PlanRecipe::DateSource::created:
        return created;
    case PlanRecipe::DateSource::modified:
        return modified;
    case PlanRecipe::DateSource::best:
        return bestDate();
    }
    return std::nullopt;
}

bool operator==(const PlanItem& a, const PlanItem& b)
{
    // A field added to the item belongs here too. The hash may leave a field out, but must never
    // use one that this comparison ignores, or equal items could hash differently.
    return a.url == b.url && a.name == b.name && a.isFolder == b.isFolder && a.kind == b.kind
        && a.contentType == b.contentType && a.size == b.size && a.created == b.created && a.modified == b.modified
        && a.captureDate == b.captureDate && a.cameraModel == b.cameraModel;
}

std::size_t PlanItem::hash() const noexcept
{
    std::size_t seed = qHashMulti(0, url.hash(), name, isFolder, kind);
    seed = hashOptional(seed, contentType);
    seed = hashOptional(seed, size);
    seed = hashOptional(seed, created);
    seed = hashOptional(seed, modified);
    seed = hashOptional(seed, captureDate);
    return hashOptional(seed, cameraModel);
}

std::size_t ProposedOperation::hash() const noexcept
{
    // The kind of operation goes in first, so that different operations on the same URL start from
    // different seeds.
    const std::size_t seed = qHashMulti(0, operation.index());
    return std::visit(
        [seed](const auto& op) -> std::size_t {
            using Op = std::decay_t<decltype(op)>;
            // Alternatives without a branch of their own are hashed by their URL alone. A new one
            // with more fields would still compile, but those fields would not count in the hash.
            if constexpr (std::is_same_v<Op, Rename>)
                return qHashMulti(seed, op.url.hash(), op.to);
            else if constexpr (std::is_same_v<Op, Move>)
                return qHashMulti(seed, op.url.hash(), op.into);
            else if constexpr (std::is_same_v<Op, CreateFolder>)
                return qHashMulti(seed, op.path);
            else
                return qHashMulti(seed, op.url.hash());
        },
        operation);
}

QString PlanStep::beforeName() const
{
    // A step without a source shows the name of its destination; with neither, the text is empty.
    const std::optional<URL>& url = source ? source : destination;
    return url ? losslessText(url->lastPathComponent()) : QString();
}

QString PlanStep::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::rename:
        return QStringLiteral("rename");
    case Kind::move:
        return QStringLiteral("move");
    case Kind::createFolder:
        return QStringLiteral("createFolder");
    case Kind::trash:
        return QStringLiteral("trash");
    }
    return {};
}

std::optional<PlanStep::Kind> PlanStep::kindFromRawValue(const QString& raw)
{
    // Goes through the same function that writes the values, so the two directions agree. A new
    // kind has to be added to this list to be read back. The match is exact: "Rename" is not
    // "rename".
    for (const Kind kind : {Kind::rename, Kind::move, Kind::createFolder, Kind::trash}) {
        if (raw == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

QString PlanStep::title(Kind kind)
{
    switch (kind) {
    case Kind::rename:
        return tr("Rename", "Kind of plan step, read by screen readers: rename an item");
    case Kind::move:
        return tr("Move", "Kind of plan step, read by screen readers: move an item");
    case Kind::createFolder:
        return tr("New folder", "Kind of plan step, read by screen readers: create a folder");
    case Kind::trash:
        return tr("Move to Trash", "Kind of plan step, read by screen readers: move an item to the Trash");
    }
    return {};
}

std::size_t PlanStep::hash() const noexcept
{
    std::size_t seed = qHashMulti(0, id, int(kind));
    seed = hashOptionalURL(seed, source);
    seed = hashOptionalURL(seed, destination);
    seed = qHashMulti(seed, isEnabled);
    seed = hashOptional(seed, problem);
    return hashOptional(seed, note);
}

QString Plan::rawValue(Source source)
{
    return source == Source::rules ? QStringLiteral("Built-in rules") : QStringLiteral("Apple Intelligence");
}

// Accepts raw values only. The title of the model source differs from its raw value, so a title
// cannot be read back here.
std::optional<Plan::Source> Plan::sourceFromRawValue(const QString& raw)
{
    for (const Source source : {Source::rules, Source::model}) {
        if (raw == rawValue(source))
            return source;
    }
    return std::nullopt;
}

QString Plan::title(Source source)
{
    // This system's model goes by what it is, never by a platform's feature name.
    if (source == Source::model)
        return tr("On-device model", "Badge: the plan was made by the on-device model");
    return tr("Built-in rules", "Badge: the plan was made by VellFiles’s rules, not by AI");
}

std::vector<PlanStep> Plan::enabledSteps() const
{
    // These are copies in plan order; changing them leaves the plan as it was.
    std::vector<PlanStep> enabled;
    std::ranges::copy_if(steps, std::back_inserter(enabled), &PlanStep::isEnabled);
    return enabled;
}

// Counted in place: a preview of 100,000 renames asks on every change.
int Plan::changeCount() const
{
    // Three enabled renames, one enabled new folder and one disabled move count as 3, while the
    // summary still mentions the folder.
    return int(std::ranges::count_if(
        steps, [](const PlanStep& s) { return s.isEnabled && s.kind != PlanStep::Kind::createFolder; }));
}

QString Plan::summary() const
{
    // Disabled steps are not counted, and do not appear as skipped either; that number comes from
    // the excluded list alone.
    const auto count = [this](PlanStep::Kind kind) {
        return std::int64_t(
            std::ranges::count_if(steps, [kind](const PlanStep& s) { return s.isEnabled && s.kind == kind; }));
    };
    QStringList parts;
    if (const auto n = count(PlanStep::Kind::rename))
        parts << counted(n, "%1 rename", "%1 renames", "plural; noun: how many items a plan renames");
    if (const auto n = count(PlanStep::Kind::move))
        parts << counted(n, "%1 move", "%1 moves", "plural; noun: how many items a plan moves");
    if (const auto n = count(PlanStep::Kind::createFolder))
        parts << counted(n, "%1 new folder", "%1 new folders", "plural");
    // The else belongs to the Trash count, but it looks at all the parts gathered so far, so "No
    // changes" appears only when no kind has an enabled step. Skipped steps are added afterwards,
    // which can give "No changes · 2 skipped".
    if (const auto n = count(PlanStep::Kind::trash))
        parts << counted(n, "%1 to Trash", "%1 to Trash", "plural; how many items a plan moves to the Trash");
    else if (parts.isEmpty())
        parts << tr("No changes");
    if (!excluded.empty())
        parts << counted(std::int64_t(excluded.size()), "%1 skipped", "%1 skipped",
                         "plural; how many steps of a plan were left out");
    return parts.join(QStringLiteral(" · "));
}

} // namespace vf
