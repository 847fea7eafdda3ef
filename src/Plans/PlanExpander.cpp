/*
 * Turns a recipe into a list of proposed operations without changing anything on disk. expand()
 * filters the items and hands the selected ones to the branch for the recipe's action. Renaming
 * sorts them by date, collects the names already in use, renders the template and makes each
 * result unique; grouping derives a folder name per item and sorts by it. An item that gets no
 * operation is either listed as skipped with a reason or counted as unaffected. The disk is read
 * only to list the parent folders of items being renamed.
 */
#include "Plans/PlanExpander.h"

#include "AI/SearchFilter.h"
#include "AI/Terms.h"
#include "FileOps/FileOps.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/LosslessText.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <array>

#include <fcntl.h>
#include <unistd.h>

namespace vf {
namespace {

using DateSource = PlanRecipe::DateSource;
using GroupKey = PlanRecipe::GroupKey;

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("PlanExpander", text, comment);
}

// Qt's own lowercasing would turn the bytes of a name that is not UTF-8 into U+FFFD, making two
// different names compare equal.
QString lowered(const QString& text)
{
    return apply(PlanRecipe::NameTransform::lowercase, text);
}

// The item's extension as the selection sees it: the rule of PlanItem::ext, folders included.
QString selectionExtension(const PlanItem& item)
{
    if (!item.isFolder)
        return lowered(item.ext());
    // The folder is copied and flagged as a file so that ext() treats its name by the file rule;
    // the caller's item stays unchanged.
    PlanItem asFile = item;
    asFile.isFolder = false;
    return lowered(asFile.ext());
}

// The criteria must all hold, but within them kinds and extensions are alternatives: a filter for
// images plus "pdf" takes an item that is either. Every part in nameContains must occur in the
// name, while one keyword is enough.
bool selects(const SearchFilter& filter, const PlanItem& item)
{
    if (!filter.kinds.empty() || !filter.extensions.empty()) {
        const QString extension = selectionExtension(item);
        const bool ofKind = std::any_of(filter.kinds.begin(), filter.kinds.end(), [&](SearchFilter::Kind kind) {
            return kind.matches(item.contentType, item.isFolder, false, extension);
        });
        if (!ofKind && !filter.extensions.contains(extension))
            return false;
    }
    // An item of unknown size fails either size limit. Both limits are inclusive.
    if (filter.minSize && (!item.size || *item.size < *filter.minSize))
        return false;
    if (filter.maxSize && (!item.size || *item.size > *filter.maxSize))
        return false;
    if (filter.modifiedAfter && (!item.modified || *item.modified < *filter.modifiedAfter))
        return false;
    // The upper date is exclusive and the lower one inclusive, so neighbouring ranges share no
    // item: from January 1 to February 1 at midnight covers January and leaves out that last
    // instant.
    if (filter.modifiedBefore && (!item.modified || *item.modified >= *filter.modifiedBefore))
        return false;
    if (filter.nameContains.isEmpty() && filter.keywords.isEmpty())
        return true;
    const QString folded = Terms::fold(item.name);
    for (const QString& part : filter.nameContains) {
        if (!folded.contains(Terms::fold(part)))
            return false;
    }
    if (filter.keywords.isEmpty())
        return true;
    // Keywords are folded like the name and then stemmed, and the stem may occur anywhere in the
    // name.
    return std::any_of(filter.keywords.begin(), filter.keywords.end(), [&folded](const QString& keyword) {
        return folded.contains(Terms::stem(Terms::fold(keyword)));
    });
}

QString unknownCamera()
{
    return FileOps::nameText(tr("Unknown camera", "Put in a new name when a photo has no camera model"),
                             QStringLiteral("Unknown camera"));
}

QString parentName(const PlanItem& item)
{
    return losslessText(item.url.deletingLastPathComponent().lastPathComponent());
}

// A number wider than `width` is kept whole: 7 at width 2 gives "07", 123 gives "123".
QString padded(int index, int width)
{
    QString digits = QString::number(index);
    if (digits.size() < width)
        digits.prepend(QString(width - digits.size(), u'0'));
    return digits;
}

QString tokenText(const QString& token, const PlanItem& item, int index, int width, DateSource source)
{
    const auto& formatters = PlanExpander::dateFormatters();
    if (const auto formatter = formatters.find(token); formatter != formatters.end()) {
        // Falls back from the requested date to the item's best date and then to the current time.
        // When expandRename() is the caller, items without the requested date were already skipped
        // if the template has a date token, so the fallbacks serve direct calls of render().
        const QDateTime date = item.date(source).or_else([&] { return item.bestDate(); }).value_or(
            QDateTime::currentDateTime());
        return formatter->second.string(date);
    }
    if (token == u"name")
        return item.baseName();
    if (token == u"n")
        return padded(index, width);
    if (token == u"camera")
        return item.cameraModel.value_or(unknownCamera());
    if (token == u"kind")
        return item.kind;
    if (token == u"parent")
        return parentName(item);
    // An unknown token vanishes from the name, braces included.
    return {};
}

// In the order a kind wins when grouping; the first match names the folder.
constexpr std::array<SearchFilter::Kind::Value, 12> kGroupKinds {
    SearchFilter::Kind::pdf,         SearchFilter::Kind::image,       SearchFilter::Kind::movie,
    SearchFilter::Kind::audio,       SearchFilter::Kind::archive,     SearchFilter::Kind::spreadsheet,
    SearchFilter::Kind::presentation, SearchFilter::Kind::code,       SearchFilter::Kind::text,
    SearchFilter::Kind::diskImage,   SearchFilter::Kind::application, SearchFilter::Kind::document,
};

QString kindFolder(const PlanItem& item)
{
    const QString extension = lowered(item.ext());
    for (const SearchFilter::Kind kind : kGroupKinds) {
        // The item is matched as a file whatever it is; expandGroup() passes over folders for this
        // key anyway.
        if (kind.matches(item.contentType, false, false, extension))
            return FileOps::nameText(kind.title(), kind.englishTitle());
    }
    return FileOps::nameText(tr("Other", "Name of a new folder for items of no known kind"), QStringLiteral("Other"));
}

std::optional<QString> dateFolder(const PlanItem& item, GroupKey key, DateSource source)
{
    auto date = item.date(source);
    // A recipe that asks for the date taken gets no substitute, so a photo without one is reported
    // as skipped instead of being filed under some other date.
    if (!date && source != DateSource::taken)
        date = item.bestDate();
    if (!date)
        return std::nullopt;
    // Calendar fields come from local time: 23:30 UTC on December 31 falls into the next year in a
    // zone one hour ahead.
    const QDate day = date->toLocalTime().date();
    if (key == GroupKey::year)
        return QString::number(day.year());
    // Zero padding makes the names sort by time as plain text: March 7, 2024 gives "2024-03" for
    // the month and "2024-03-07" for the day.
    const QString yearMonth = QString::asprintf("%04d-%02d", day.year(), day.month());
    if (key == GroupKey::month)
        return yearMonth;
    return yearMonth + QString::asprintf("-%02d", day.day());
}

struct Grouped {
    const PlanItem* item;
    std::optional<QString> folder;
};

void expandGroup(const PlanRecipe::Group& group, const std::vector<const PlanItem*>& selected, DateSource source,
                 PlanExpander::Output& out)
{
    std::vector<Grouped> order;
    order.reserve(selected.size());
    for (const PlanItem* item : selected)
        order.push_back({item, PlanExpander::groupName(*item, group.by, source)});
    // Orders by folder and then by item name, so operations for one folder are adjacent. Items
    // without a folder compare as an empty name and come first; full ties keep their input order.
    std::stable_sort(order.begin(), order.end(), [](const Grouped& a, const Grouped& b) {
        const QString& aFolder = a.folder ? *a.folder : QString();
        const QString& bFolder = b.folder ? *b.folder : QString();
        if (const int c = QString::compare(aFolder, bFolder); c != 0)
            return c < 0;
        return QString::compare(a.item->name, b.item->name) < 0;
    });
    const bool byType = group.by == GroupKey::kind || group.by == GroupKey::extension;
    for (const Grouped& entry : order) {
        // Tested before the folder name, because groupName() gives a folder a name under these
        // keys too. Such items count as unaffected, not as skipped.
        if (byType && entry.item->isFolder) {
            ++out.unaffected;
        } else if (!entry.folder) {
            // Kind and extension always yield a name, so an absent one means either no camera or
            // no date.
            const QString reason = group.by == GroupKey::camera ? tr("No camera in its metadata")
                                                                : tr("No date available");
            out.skipped.push_back({*entry.item, reason});
        } else {
            // With `inside` set to "Trips", the group "2024-03" becomes "Trips/2024-03". The slash
            // separates levels, which is why groupName() removes slashes from camera models.
            const QString target = group.inside ? *group.inside + u'/' + *entry.folder : *entry.folder;
            out.operations.push_back({ProposedOperation::Move {entry.item->url, target}});
        }
    }
}

// Zero counts as one digit; 9 gives 1, 10 gives 2 and 100 gives 3.
int digitCount(std::size_t n)
{
    int digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Only spaces and tabs go, other white space stays. Text made of nothing else comes back empty, as
// the first loop stops at `end`.
QString trimmedOfSpaces(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

struct Dated {
    const PlanItem* item;
    std::optional<QDateTime> date;
};

// The remaining items oldest first, so counters number from the oldest; an item without the date
// counts as the most distant past.
std::vector<Dated> datedOrder(const PlanRecipe::Rename& rename, const std::vector<const PlanItem*>& selected,
                              DateSource source, PlanExpander::Output& out)
{
    // A date is required only when the template prints one. Otherwise undated items stay in and
    // are numbered first.
    const bool gated = PlanExpander::usesDate(rename.templateText);
    std::vector<Dated> order;
    order.reserve(selected.size());
    for (const PlanItem* item : selected) {
        auto date = item->date(source);
        if (gated && !date) {
            out.skipped.push_back({*item, source == DateSource::taken ? tr("No date taken in its metadata")
                                                                      : tr("No date available")});
            continue;
        }
        order.push_back({item, std::move(date)});
    }
    std::stable_sort(order.begin(), order.end(), [](const Dated& a, const Dated& b) {
        // Unequal dates include the case where just one side has none, and that side sorts first.
        // Two absent dates are equal and fall through to the name, which keeps the ordering
        // consistent for the sort.
        if (a.date != b.date) {
            if (!a.date || !b.date)
                return !a.date;
            return *a.date < *b.date;
        }
        return QString::compare(a.item->name, b.item->name) < 0;
    });
    return order;
}

} // namespace

PlanExpander::Output PlanExpander::expand(const PlanRecipe& recipe, const std::vector<PlanItem>& items, const URL&)
{
    Output out;
    // Holds pointers into `items`, valid because the vector is neither changed nor released during
    // this call. What goes into the output is copied.
    std::vector<const PlanItem*> selected;
    // An empty filter takes every item without evaluating any criterion.
    const bool everything = recipe.filter == SearchFilter {};
    for (const PlanItem& item : items) {
        if (everything || selects(recipe.filter, item))
            selected.push_back(&item);
        else
            ++out.unaffected;
    }
    std::visit(
        [&](const auto& action) {
            using A = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<A, PlanRecipe::Trash>) {
                for (const PlanItem* item : selected)
                    out.operations.push_back({ProposedOperation::Trash {item->url}});
            } else if constexpr (std::is_same_v<A, PlanRecipe::Move>) {
                for (const PlanItem* item : selected)
                    out.operations.push_back({ProposedOperation::Move {item->url, action.folder}});
            } else if constexpr (std::is_same_v<A, PlanRecipe::Group>) {
                expandGroup(action, selected, recipe.dateSource, out);
            } else {
                // Reached by the one remaining action, renaming; another type added to the variant
                // would land here and has to get its own branch first.
                expandRename(action, selected, recipe.dateSource, out);
            }
        },
        recipe.action);
    return out;
}

void PlanExpander::expandRename(const PlanRecipe::Rename& rename, const std::vector<const PlanItem*>& selected,
                                DateSource source, Output& out)
{
    const std::vector<Dated> order = datedOrder(rename, selected, source, out);
    // Counts only the items that will be renamed, with two digits at least: 7 items run from 01 to
    // 07, 120 items from 001 to 120.
    const int width = std::max(2, digitCount(order.size()));
    // Skipped items are left out on purpose: they keep their names, so occupiedNames() must see
    // those as taken.
    std::vector<PlanItem> remaining;
    remaining.reserve(order.size());
    for (const Dated& entry : order)
        remaining.push_back(*entry.item);
    auto taken = occupiedNames(remaining);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const PlanItem& item = *order[i].item;
        QString base = render(rename.templateText, item, int(i + 1), width, source);
        // Transforms run in the recipe's order, each on the previous result, and touch the base
        // name only; the extension is added afterwards.
        for (const PlanRecipe::NameTransform transform : rename.transforms)
            base = apply(transform, base);
        // Blanks are trimmed before the uniqueness check, so the name that is compared and
        // reserved is the one proposed.
        const QString name = unique(trimmedOfSpaces(base), item.ext(), item.url.deletingLastPathComponent(), taken);
        out.operations.push_back({ProposedOperation::Rename {item.url, name}});
    }
}

QString PlanExpander::DateFormatter::string(const QDateTime& date) const
{
    // The C locale's month names are the English ones, whatever the user's language.
    return QLocale::c().toString(date.toTimeZone(zone), pattern);
}

const std::map<QString, PlanExpander::DateFormatter>& PlanExpander::dateFormatters()
{
    static const std::map<QString, DateFormatter> table = [] {
        const QTimeZone zone = QTimeZone::systemTimeZone();
        // Keys are lowercase because parts() lowercases each token before it is looked up here.
        return std::map<QString, DateFormatter> {
            {QStringLiteral("date"), {QStringLiteral("yyyy-MM-dd"), zone}},
            {QStringLiteral("time"), {QStringLiteral("HH.mm.ss"), zone}},
            {QStringLiteral("datetime"), {QStringLiteral("yyyy-MM-dd HH.mm.ss"), zone}},
            {QStringLiteral("year"), {QStringLiteral("yyyy"), zone}},
            {QStringLiteral("month"), {QStringLiteral("MM"), zone}},
            {QStringLiteral("monthname"), {QStringLiteral("MMMM"), zone}},
            {QStringLiteral("day"), {QStringLiteral("dd"), zone}},
        };
    }();
    return table;
}

// Scans for brace pairs from left to right. "{Date} {n}" yields the text "", the token "date", the
// text " " and the token "n"; text parts may be empty, which adds nothing when joined.
std::vector<PlanExpander::Part> PlanExpander::parts(const QString& templateText)
{
    std::vector<Part> out;
    qsizetype at = 0;
    while (at < templateText.size()) {
        const qsizetype open = templateText.indexOf(u'{', at);
        const qsizetype close = open < 0 ? -1 : templateText.indexOf(u'}', open + 1);
        // Without a closing brace the rest is literal, opening brace included: "a{b" stays one
        // text part.
        if (close < 0) {
            out.push_back({Part::Kind::text, templateText.mid(at)});
            break;
        }
        out.push_back({Part::Kind::text, templateText.mid(at, open - at)});
        out.push_back({Part::Kind::token, lowered(templateText.mid(open + 1, close - open - 1))});
        at = close + 1;
    }
    return out;
}

QStringList PlanExpander::tokens(const QString& templateText)
{
    QStringList out;
    for (const Part& part : parts(templateText)) {
        if (part.kind == Part::Kind::token)
            out.append(part.value);
    }
    return out;
}

// Lowercases only the token names: "{Date} Trip" becomes "{date} Trip". Literal text, an unclosed
// brace included, passes through unchanged.
QString PlanExpander::normalized(const QString& templateText)
{
    QString out;
    for (const Part& part : parts(templateText))
        out += part.kind == Part::Kind::token ? u'{' + part.value + u'}' : part.value;
    return out;
}

// Decides through the same table that tokenText() formats from, so a date token added there also
// makes datedOrder() require a date.
bool PlanExpander::usesDate(const QString& templateText)
{
    const auto& formatters = dateFormatters();
    const QStringList names = tokens(templateText);
    return std::any_of(names.begin(), names.end(), [&](const QString& name) { return formatters.contains(name); });
}

QString PlanExpander::render(const QString& templateText, const PlanItem& item, int index, int width,
                             DateSource source)
{
    return render(parts(templateText), item, index, width, source);
}

QString PlanExpander::render(const std::vector<Part>& parts, const PlanItem& item, int index, int width,
                             DateSource source)
{
    QString out;
    for (const Part& part : parts)
        out += part.kind == Part::Kind::token ? tokenText(part.value, item, index, width, source) : part.value;
    const QString ext = item.ext();
    // unique() appends the extension later, so one that the template already produced is cut off
    // with its dot: "Trip.JPG" for an item with extension "jpg" becomes "Trip". Without this the
    // name would end in it twice.
    if (!ext.isEmpty() && out.endsWith(u'.' + ext, Qt::CaseInsensitive))
        out.chop(ext.size() + 1);
    return out;
}

std::optional<QString> PlanExpander::groupName(const PlanItem& item, GroupKey key, DateSource source)
{
    switch (key) {
    case GroupKey::year:
    case GroupKey::month:
    case GroupKey::day:
        return dateFolder(item, key, source);
    case GroupKey::kind:
        return kindFolder(item);
    case GroupKey::extension: {
        const QString ext = item.ext();
        // Uppercasing brings "jpg" and "JPG" into one folder.
        if (!ext.isEmpty())
            return apply(PlanRecipe::NameTransform::uppercase, ext);
        return FileOps::nameText(tr("No Extension", "Name of a new folder for items without a name extension"),
                                 QStringLiteral("No Extension"));
    }
    case GroupKey::camera: {
        if (!item.cameraModel)
            return std::nullopt;
        QString model = *item.cameraModel;
        // A slash would be read as a further folder level in the target, so "A/B:C" becomes
        // "A-B-C".
        model.replace(u'/', u'-').replace(u':', u'-');
        return FileOps::nameText(model, unknownCamera());
    }
    }
    return std::nullopt;
}

// The items' own names are gathered per folder first and then left out of the result, because a
// rename may free them: with "a" and "b" both in the batch, "a" can become "b" while "b" gets
// another name.
std::map<URL, std::set<QString>> PlanExpander::occupiedNames(const std::vector<PlanItem>& items)
{
    std::map<URL, std::set<QString>> ownNames;
    for (const PlanItem& item : items)
        ownNames[item.url.deletingLastPathComponent()].insert(lowered(item.name));
    std::map<URL, std::set<QString>> taken;
    for (const auto& [folder, own] : ownNames) {
        // The entry is created before the folder is opened, so one that fails to open or list is
        // present with an empty set.
        std::set<QString>& names = taken[folder];
        const int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const auto listed = DirectoryEntryName::names(fd);
        ::close(fd);
        if (!listed)
            continue;
        for (const std::string& bytes : *listed) {
            // Lowercased like the candidates in unique(), so names differing only in case count as
            // a collision.
            QString name = lowered(losslessText(bytes));
            if (!own.contains(name))
                names.insert(std::move(name));
        }
    }
    return taken;
}

// Returns the first free name and reserves it in `taken`, which carries the result on to later
// items of the same batch.
QString PlanExpander::unique(const QString& base, const QString& ext, const URL& folder,
                             std::map<URL, std::set<QString>>& taken)
{
    const auto named = [&](const QString& stem) { return ext.isEmpty() ? stem : stem + u'.' + ext; };
    std::set<QString>& names = taken[folder];
    QString candidate = named(base);
    // The counter goes before the extension and starts at 2: with "Trip.jpg" and "Trip 2.jpg"
    // taken, the result is "Trip 3.jpg". The loop ends because the set is finite.
    for (int k = 2; names.contains(lowered(candidate)); ++k)
        candidate = named(base + u' ' + QString::number(k));
    // Without this reservation, two items rendering to the same text would be given the same name.
    names.insert(lowered(candidate));
    return candidate;
}

} // namespace vf
