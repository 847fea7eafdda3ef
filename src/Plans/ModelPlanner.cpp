/*
 * Builds one prompt from a request and its file items, sends it to a language model with an answer
 * schema, and reads the structured answer back as a rule, a list of operations or Unsupported.
 * plan() runs the steps in order: instructions() and prompt() write the text, ask() attaches
 * schema() and calls the model under the deadline, and decode() interprets what returns. The
 * schema's field names and choice words are the strings the decoders look up, so the two sides
 * must change together. Item numbers link them too: listing() counts from 1 in the request's
 * order, and decodeOperation() maps a number back through the same vector and the same cap. No
 * state is kept here between calls.
 */
#include "Plans/ModelPlanner.h"

#include "AI/Deadline.h"
#include "AI/GenerationOptions.h"
#include "AI/SearchFilter.h"
#include "Platform/LosslessText.h"
#include "Platform/URL.h"
#include "Support/Format.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace vf::ModelPlanner {

namespace {

using Kind = SearchFilter::Kind;

// Days the model may shift a date bound by, either way: a thousand years.
constexpr std::int64_t maxDays = 365'000;
// The range the schema gives the model for day counts, about a hundred years. Decoding clamps to
// the wider maxDays instead, so an answer of 50,000 is still taken as it stands.
constexpr std::int64_t maxGuidedDays = 36'500;

QString isoDate(const QDateTime& date, const Calendar& calendar)
{
    return calendar.date(date).toString(Qt::ISODate);
}

// Taken from the enum's own cases, so a new Kind is offered to the model without an edit here, and
// decodeFilter() reads the same raw values back.
QStringList kindWords()
{
    QStringList words;
    for (const Kind kind : Kind::allCases())
        words.append(kind.rawValue());
    return words;
}

DynamicGenerationSchema matchSchema()
{
    const std::pair<std::int64_t, std::int64_t> days {1, maxGuidedDays};
    return Schema::object(
        QStringLiteral("Match"), QStringLiteral("Which of the listed items the plan applies to; leave empty for all"),
        {
            Schema::field("kinds", std::nullopt, Schema::array(Schema::choice("ItemKind", kindWords()), std::nullopt, 4)),
            Schema::field("extensions", QStringLiteral("Without the dot"), Schema::array(Schema::string(), std::nullopt, 6)),
            Schema::field("nameContains", std::nullopt, Schema::array(Schema::string(), std::nullopt, 3)),
            Schema::field("olderThanDays", std::nullopt, Schema::integer(days), true),
            Schema::field("newerThanDays", std::nullopt, Schema::integer(days), true),
        });
}

// The model names an item by its number, so the URL of an operation comes from the request and not
// from text the model wrote. One shape serves all three operations: newName counts for a rename
// and folder for a move, and decodeOperation() drops an entry that lacks the one it needs.
DynamicGenerationSchema operationSchema()
{
    return Schema::object(
        QStringLiteral("Operation"), std::nullopt,
        {
            Schema::field("item", QStringLiteral("The item's number in the list"),
                          Schema::integer(std::pair<std::int64_t, std::int64_t> {1, maxListedItems})),
            Schema::field("op", std::nullopt, Schema::choice("OperationKind", {"rename", "move", "trash"})),
            Schema::field("newName", QStringLiteral("For rename: the full new name including the extension"),
                          Schema::string(), true),
            Schema::field("folder", QStringLiteral("For move: destination folder name, relative to the current folder"),
                          Schema::string(), true),
        });
}

// The content's property, or empty content that reads as absent everywhere.
GeneratedContent property(const GeneratedContent& content, const char* name)
{
    return content[QString::fromLatin1(name)].value_or(GeneratedContent());
}

// Trims dots and spaces at both ends and lowercases the rest; inner dots stay. " .Tar.GZ " becomes
// "tar.gz".
QString strippedExtension(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto strip = [](QChar c) { return c == u'.' || c == u' '; };
    while (begin < end && strip(text[begin]))
        ++begin;
    // Stopping at begin covers text made of nothing but dots and spaces: for "..." begin is
    // already 3, so the result is empty and the caller skips it.
    while (end > begin && strip(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toLower();
}

std::optional<QDateTime> daysBefore(const GeneratedContent& days, const QDateTime& now, const Calendar& calendar)
{
    const auto n = days.integer();
    if (!n)
        return std::nullopt;
    // Clamping comes before the minus sign, because negating the smallest 64-bit value would
    // overflow. 30 gives the moment 30 days before now, 400,000 counts as 365,000, and a negative
    // count lands in the future.
    return calendar.adding(Calendar::Component::day, -std::clamp(*n, -maxDays, maxDays), now);
}

SearchFilter decodeFilter(const GeneratedContent& content, const QDateTime& now, const Calendar& calendar)
{
    SearchFilter filter;
    const auto match = content[QStringLiteral("match")];
    // An answer without a match object leaves the filter as constructed, which goes with the
    // schema's "leave empty for all".
    if (!match)
        return filter;
    for (const QString& raw : property(*match, "kinds").strings()) {
        if (const auto kind = Kind::fromRawValue(raw))
            filter.kinds.insert(*kind);
    }
    for (const QString& raw : property(*match, "extensions").strings()) {
        // A lone dot says nothing; an empty extension would pick out only extensionless names.
        if (const QString extension = strippedExtension(raw); !extension.isEmpty())
            filter.extensions.insert(extension);
    }
    filter.nameContains = property(*match, "nameContains").strings();
    // "Older than" is an upper bound on the modification date and "newer than" a lower one. With
    // olderThanDays 7 and newerThanDays 30, the filter spans from 30 days ago to 7 days ago.
    filter.modifiedBefore = daysBefore(property(*match, "olderThanDays"), now, calendar);
    filter.modifiedAfter = daysBefore(property(*match, "newerThanDays"), now, calendar);
    return filter;
}

// Gives nothing when the word is unknown or a part the action needs is missing, and decode() turns
// that into Unsupported. The folder is required for a move but optional for a group, where its
// absence is passed on in the recipe. "explicit" has no branch, since decode() handles it first.
std::optional<PlanRecipe::Action> decodeAction(const QString& action, const GeneratedContent& content,
                                               const std::optional<QString>& folder)
{
    if (action == u"rename") {
        if (const auto templateText = property(content, "template").meaningfulString())
            return PlanRecipe::Rename {*templateText, {}};
    } else if (action == u"move") {
        if (folder)
            return PlanRecipe::Move {*folder};
    } else if (action == u"group") {
        const auto raw = property(content, "groupBy").string();
        if (const auto key = raw ? groupKeyFromRawValue(*raw) : std::nullopt)
            return PlanRecipe::Group {*key, folder};
    } else if (action == u"trash") {
        return PlanRecipe::Trash {};
    }
    return std::nullopt;
}

std::optional<ProposedOperation> decodeOperation(const GeneratedContent& element, const std::vector<PlanItem>& items)
{
    const auto number = property(element, "item").integer();
    const auto listed = std::min<std::int64_t>(std::int64_t(items.size()), maxListedItems);
    // Tested as signed 64-bit numbers before the cast below, so zero or a negative number cannot
    // wrap into a huge index. With 60 items, 40 is accepted and means items[39], while 41 is
    // refused because the model was not shown that item.
    if (!number || *number < 1 || *number > listed)
        return std::nullopt;
    const URL& url = items[std::size_t(*number - 1)].url;
    const auto op = property(element, "op").string();
    if (!op)
        return std::nullopt;
    if (*op == u"rename") {
        if (const auto name = property(element, "newName").meaningfulString())
            return ProposedOperation {ProposedOperation::Rename {url, *name}};
    } else if (*op == u"move") {
        if (const auto folder = property(element, "folder").meaningfulString())
            return ProposedOperation {ProposedOperation::Move {url, *folder}};
    } else if (*op == u"trash") {
        return ProposedOperation {ProposedOperation::Trash {url}};
    }
    return std::nullopt;
}

Answer decodeExplicit(const GeneratedContent& content, const std::vector<PlanItem>& items)
{
    Explicit answer;
    for (const GeneratedContent& element : property(content, "operations").array()) {
        if (auto operation = decodeOperation(element, items))
            answer.operations.push_back(std::move(*operation));
    }
    // Entries that could not be read were skipped above and the rest keep their order. When none
    // is left the answer is Unsupported, so an Explicit returned from here has at least one
    // operation.
    if (answer.operations.empty())
        return Unsupported {};
    answer.summary = property(content, "summary").meaningfulString().value_or(QCoreApplication::translate(
        "ModelPlanner", "Custom plan", "What a request was understood as, when the model didn’t say"));
    return answer;
}

QString line(const PlanItem& item, int number, const Calendar& calendar)
{
    // The name is converted to displayable text for the prompt. That form need not lead back to
    // the file, because operations refer to the number in front of it.
    QStringList pieces {QString::number(number) + QStringLiteral(". ") + displayString(bytesOfLossless(item.name)),
                        item.isFolder ? QStringLiteral("folder") : item.kind};
    // Tests whether a size is known, not its value, so an empty file still shows its size. Each
    // unknown detail below is likewise left out of the line.
    if (item.size)
        pieces.append(Format::bytes(*item.size));
    if (item.captureDate) {
        // Converted to the calendar's zone because the date printed beside it also comes from that
        // calendar; in another zone the pair could describe different moments around midnight.
        const QTime time = item.captureDate->toTimeZone(calendar.timeZone).time();
        pieces.append(QStringLiteral("taken ") + isoDate(*item.captureDate, calendar) + u' '
                      + QLocale().toString(time, QLocale::ShortFormat));
    }
    if (item.created)
        pieces.append(QStringLiteral("created ") + isoDate(*item.created, calendar));
    if (item.modified)
        pieces.append(QStringLiteral("modified ") + isoDate(*item.modified, calendar));
    if (item.cameraModel)
        pieces.append(QStringLiteral("camera ") + *item.cameraModel);
    return pieces.join(QStringLiteral(", "));
}

QCoro::Task<GeneratedContent> ask(LanguageModelRequest request, std::shared_ptr<LanguageModel> model, CancelToken cancel)
{
    // Built inside the limit: a schema that cannot be built fails the request like the model would.
    request.schema = schema();
    // The parameters are held by value in this coroutine's frame, so the shared pointer keeps the
    // model alive until its answer has arrived.
    QCoro::Task<GeneratedContent> answer = model->streamResponse(std::move(request), {}, std::move(cancel));
    co_return co_await std::move(answer);
}

} // namespace

// One flat object covers all the kinds of answer: action decides which of the other fields
// decode() looks at, and the rest are ignored. A new action word needs a branch in decode() or
// decodeAction(), or it ends as Unsupported.
GenerationSchema schema()
{
    const DynamicGenerationSchema root = Schema::object(
        QStringLiteral("FilePlan"), std::nullopt,
        {
            Schema::field("action",
                          QStringLiteral("rename/move/group/trash apply one rule to all matching items; explicit lists "
                                         "operations one by one; unsupported if the request isn't about renaming, "
                                         "moving, grouping or deleting files"),
                          Schema::choice("PlanAction", {"rename", "move", "group", "trash", "explicit", "unsupported"})),
            Schema::field("template",
                          QStringLiteral("For rename: new name pattern without extension, using {date} {time} {year} "
                                         "{month} {day} {name} {n} {camera}"),
                          Schema::string(), true),
            Schema::field("dateSource", QStringLiteral("Which date {date}, {year} and group-by-date use"),
                          Schema::choice("DateSource", {"taken", "created", "modified", "best"})),
            Schema::field("groupBy", std::nullopt,
                          Schema::choice("GroupKey", {"year", "month", "day", "kind", "extension", "camera"}), true),
            Schema::field("folder", QStringLiteral("For move: destination folder; for group: optional parent folder"),
                          Schema::string(), true),
            Schema::field("match", std::nullopt, matchSchema(), true),
            Schema::field("operations", QStringLiteral("Only for explicit"),
                          Schema::array(operationSchema(), std::nullopt, maxListedItems)),
            Schema::field("summary", QStringLiteral("One short sentence describing the plan"), Schema::string()),
        });
    return Schema::root(root);
}

// The date stated here is request.now, the same moment decode() later counts day limits back from.
// Of the base folder the text carries just the last path component.
QString instructions(const PlanGenerator::Request& request, const Calendar& calendar)
{
    return QStringLiteral("You plan file operations in a Linux file manager. Today is ") + isoDate(request.now, calendar)
         + QStringLiteral(". The user selected the numbered items below in the folder “")
         + displayString(request.baseFolder.lastPathComponent())
         + QStringLiteral("” and gave an instruction. Prefer one rule (rename/move/group/trash) that applies to every "
                          "matching item; use explicit only when items need different treatment. Never invent items. "
                          "Folder paths are relative to the current folder unless the user named another place.");
}

QString listing(const std::vector<PlanItem>& items, const QDateTime&, const Calendar& calendar)
{
    QStringList lines;
    const int listed = std::min<int>(int(items.size()), maxListedItems);
    for (int i = 0; i < listed; ++i)
        lines.append(line(items[std::size_t(i)], i + 1, calendar));
    if (int(items.size()) > listed)
        lines.append(QStringLiteral("…and %1 more items like these.").arg(int(items.size()) - listed));
    return lines.join(u'\n');
}

QString prompt(const PlanGenerator::Request& request, const Calendar& calendar)
{
    return QStringLiteral("Items:\n") + listing(request.items, request.now, calendar) + QStringLiteral("\n\nInstruction: ")
         + request.instruction;
}

Answer decode(const GeneratedContent& content, const std::vector<PlanItem>& items, const QDateTime& now,
              const Calendar& calendar)
{
    const auto rawSource = property(content, "dateSource").string();
    // A missing or unknown date source does not spoil the answer; it falls back to best in the
    // recipe below. A missing action does, since nothing else says what to do.
    const auto source = rawSource ? dateSourceFromRawValue(*rawSource) : std::nullopt;
    const auto action = property(content, "action").string();
    if (!action)
        return Unsupported {};
    // Must come before decodeAction(), which would reject the word. The match filter and date
    // source are not applied to explicit operations.
    if (*action == u"explicit")
        return decodeExplicit(content, items);
    auto decoded = decodeAction(*action, content, property(content, "folder").meaningfulString());
    if (!decoded)
        return Unsupported {};
    // For example, action "move" with folder "Old" and olderThanDays 30 gives a Move to "Old", a
    // filter with modifiedBefore set 30 days before now, and the best date source.
    return PlanRecipe {std::move(*decoded), decodeFilter(content, now, calendar), source.value_or(PlanRecipe::DateSource::best)};
}

QCoro::Task<Answer> plan(PlanGenerator::Request request, std::shared_ptr<LanguageModel> model, double seconds)
{
    // Read once and used for both the prompt and the decoding, so a change of the system's time
    // zone during the wait cannot make them disagree.
    const Calendar calendar = Calendar::current();
    LanguageModelRequest asked;
    asked.instructions = instructions(request, calendar);
    asked.prompt = prompt(request, calendar);
    asked.options = GenerationOptions::greedy(maxResponseTokens);
    asked.includeSchemaInPrompt = true;
    // Captures its own copies of the request and the model pointer, and hands the deadline's token
    // on, so that passing the limit cancels the model's work.
    const auto asking = [asked, model](CancelToken token) { return ask(asked, model, std::move(token)); };
    QCoro::Task<GeneratedContent> bounded = Deadline::run(seconds, asking);
    // A failure or an expired limit is thrown from here and leaves plan() before any decoding.
    const GeneratedContent content = co_await std::move(bounded);
    // The items are needed again after the wait, which is why the request is taken by value: the
    // numbers in the answer refer to exactly this list in this order.
    co_return decode(content, request.items, request.now, calendar);
}

} // namespace vf::ModelPlanner
