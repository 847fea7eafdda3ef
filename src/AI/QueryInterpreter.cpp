/*
 * Reads a plain-English search request into a filter, first by grammar rules and then, where words
 * are left over, with the help of a language model. parse runs the rule passes, and interpret
 * decides whether their result is enough. If it is not, askModel sends the request with
 * instructions and a schema, decode turns the structured answer into a second filter, and merge
 * fills the gaps of the first. The functions keep no changing state; time, calendar and model come
 * in as arguments. The rule reading is complete before the model is asked, so there is a result to
 * return when the model fails.
 */
#include "AI/QueryInterpreter.h"

#include "AI/AIModel.h"
#include "AI/Deadline.h"
#include "AI/Parser.h"

#include <QJsonArray>

namespace vf {

QString QueryInterpretation::rawValue(Source source)
{
    return source == Source::rules ? QStringLiteral("rules") : QStringLiteral("rulesAndModel");
}

namespace QueryInterpreter {

// The order of the passes is part of the grammar: each one blanks the text it used, so an earlier
// pass wins wherever two could match the same words. collectLeftovers has to come last, because
// whatever is still unblanked then counts as not understood.
QueryInterpretation parse(const QString& text, const QDateTime& now, const Calendar& calendar)
{
    Parser parser(text, Dates{now, calendar});
    parser.operators();
    parser.sizes();
    parser.relativeDates();
    parser.calendarDates();
    parser.kindsPass();
    parser.names();
    parser.content();
    parser.quoted();
    parser.collectLeftovers();
    QueryInterpretation interpretation;
    interpretation.filter = parser.filter;
    // The leftovers serve twice: as keywords they take part in matching file names, and as
    // unrecognized they tell interpret that the model has something to add.
    interpretation.filter.keywords = parser.leftovers;
    interpretation.source = QueryInterpretation::Source::rules;
    interpretation.unrecognized = parser.leftovers;
    return interpretation;
}

QString instructions(const QDateTime& now, const Calendar& calendar, const QLocale& locale)
{
    // The date depends on the zone: 23:30 UTC on 3 June is already 4 June in a calendar two hours
    // ahead, and "today" must mean the user's day.
    const QDate day = now.toTimeZone(calendar.timeZone).date();
    const QString weekday = locale.dayName(day.dayOfWeek(), QLocale::LongFormat);
    // Zero padding keeps the form fixed whatever the locale, so 3 June 2025 becomes 2025-06-03.
    const QString iso = QStringLiteral("%1-%2-%3")
                            .arg(day.year(), 4, 10, QLatin1Char('0'))
                            .arg(day.month(), 2, 10, QLatin1Char('0'))
                            .arg(day.day(), 2, 10, QLatin1Char('0'));
    return QStringList{
        QStringLiteral("You turn a request to find files on a computer into a search filter. Today is ") + weekday
            + QStringLiteral(", ") + iso + QStringLiteral("."),
        QStringLiteral("Fill only what the request asks for and leave everything else empty. Topics go in "
                       "contentQuery; words that must appear in the file name go in nameContains."),
        QStringLiteral("Example: \"big videos from last month\" \u2192 kinds [movie], minSize \"100 MB\", dateRange lastMonth."),
        QStringLiteral("Example: \"notes about the Lisbon trip\" \u2192 kinds [document], contentQuery \"Lisbon trip\"."),
    }.join(QLatin1Char('\n'));
}

namespace {

// These strings are the choices the schema offers and also the names dateRange compares with. A
// name added here needs a branch there, or choosing it would set no range of its own.
const QStringList& dateRanges()
{
    static const QStringList ranges = {"today",     "yesterday", "thisWeek", "lastWeek",
                                       "thisMonth", "lastMonth", "thisYear", "lastYear"};
    return ranges;
}

Dates::Range dateRange(const QString& name, const Dates& dates)
{
    using Component = Calendar::Component;
    if (name == u"today")
        return dates.today();
    if (name == u"yesterday")
        return dates.yesterday();
    if (name == u"thisWeek")
        return dates.current(Component::weekOfYear);
    if (name == u"lastWeek")
        return dates.previous(Component::weekOfYear);
    if (name == u"thisMonth")
        return dates.current(Component::month);
    if (name == u"lastMonth")
        return dates.previous(Component::month);
    if (name == u"thisYear")
        return dates.current(Component::year);
    if (name == u"lastYear")
        return dates.previous(Component::year);
    return {};
}

bool containsFolded(const QStringList& list, const QString& text)
{
    return list.contains(text, Qt::CaseInsensitive);
}

} // namespace

GenerationSchema schema()
{
    QStringList kinds;
    for (const SearchFilter::Kind kind : SearchFilter::Kind::allCases())
        kinds.append(kind.rawValue());
    // Each property is marked optional, which keeps it out of the schema's "required" list, so the
    // model can leave out what the request does not mention.
    const auto optionalField = [](const QString& name, const QString& description, const DynamicGenerationSchema& s) {
        return Schema::field(name, description, s, true);
    };
    const DynamicGenerationSchema root = Schema::object(
        QStringLiteral("FileSearch"), QStringLiteral("A search for files"),
        {
            optionalField("kinds", "Kinds of item the request asks for", Schema::array(Schema::choice("Kind", kinds))),
            optionalField("extensions", "File extensions without the dot", Schema::array(Schema::string())),
            optionalField("minSize", "Smallest size, such as 100 MB", Schema::string()),
            optionalField("maxSize", "Largest size, such as 1 GB", Schema::string()),
            optionalField("dateRange", "When the files were modified", Schema::choice("DateRange", dateRanges())),
            optionalField("nameContains", "Words that must appear in the file name", Schema::array(Schema::string())),
            optionalField("contentQuery", "What the documents are about", Schema::string()),
        });
    return Schema::root(root);
}

SearchFilter decode(const GeneratedContent& content, const QDateTime& now, const Calendar& calendar)
{
    SearchFilter filter;
    // A property missing from the answer reads as a default GeneratedContent, so the code below
    // needs no separate check for presence.
    const auto field = [&content](const char* name) { return content[QString::fromLatin1(name)].value_or(GeneratedContent()); };
    // A kind name that fromRawValue does not know is skipped, and the rest of the answer still
    // counts.
    for (const QString& raw : field("kinds").strings()) {
        if (const auto kind = SearchFilter::Kind::fromRawValue(raw))
            filter.kinds.insert(*kind);
    }
    for (QString extension : field("extensions").strings()) {
        extension = extension.toLower();
        // Extensions are kept lower-case and without a dot, the form SearchFilter::matches
        // compares with: ".PDF" becomes "pdf", and a lone "." becomes empty and is dropped.
        while (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        if (!extension.isEmpty())
            filter.extensions.insert(extension);
    }
    // The size arrives as text and goes through the same reader the rules use. Text it cannot read
    // leaves the bound unset.
    if (const auto text = field("minSize").meaningfulString())
        filter.minSize = Parser::size(*text);
    if (const auto text = field("maxSize").meaningfulString())
        filter.maxSize = Parser::size(*text);
    if (const auto name = field("dateRange").meaningfulString()) {
        const Dates::Range range = dateRange(*name, Dates{now, calendar});
        filter.modifiedAfter = range.start;
        filter.modifiedBefore = range.end;
    }
    for (const QString& name : field("nameContains").strings()) {
        // Only exact repeats are dropped here; merge compares without regard to case when it adds
        // these words to those of the rules.
        if (!filter.nameContains.contains(name))
            filter.nameContains.append(name);
    }
    filter.contentQuery = field("contentQuery").meaningfulString();
    return filter;
}

QueryInterpretation merge(const QueryInterpretation& rules, const SearchFilter& model)
{
    QueryInterpretation merged = rules;
    SearchFilter& filter = merged.filter;
    if (filter.kinds.empty())
        filter.kinds = model.kinds;
    if (filter.extensions.empty())
        filter.extensions = model.extensions;
    if (!filter.minSize)
        filter.minSize = model.minSize;
    if (!filter.maxSize)
        filter.maxSize = model.maxSize;
    // The two ends are taken over together or not at all. If the rules found only a start, adding
    // the model's end could join halves of two different ranges, even one that ends before it
    // begins.
    if (!filter.modifiedAfter && !filter.modifiedBefore) {
        filter.modifiedAfter = model.modifiedAfter;
        filter.modifiedBefore = model.modifiedBefore;
    }
    // Unlike the other fields, name words are added even when the rules found some. Each one
    // narrows the search, since a file name must contain them all.
    for (const QString& name : model.nameContains) {
        if (!containsFolded(filter.nameContains, name))
            filter.nameContains.append(name);
    }
    if (!filter.contentQuery)
        filter.contentQuery = model.contentQuery;

    // A leftover the model put into a name or topic is no longer a required word.
    QStringList placed = model.nameContains;
    if (model.contentQuery)
        placed.append(*model.contentQuery);
    // Joining the placed texts lets one substring test cover them all. With the topic "Lisbon
    // trip", the leftover "trip" is dropped while "budget" stays a keyword.
    const QString placedText = placed.join(QLatin1Char(' '));
    QStringList keywords;
    for (const QString& word : rules.unrecognized) {
        if (!placedText.contains(word, Qt::CaseInsensitive))
            keywords.append(word);
    }
    // Both lists are replaced together, so keywords and unrecognized stay equal, as parse leaves
    // them.
    filter.keywords = keywords;
    merged.unrecognized = keywords;
    merged.source = QueryInterpretation::Source::rulesAndModel;
    return merged;
}

// The arguments are taken by value because a coroutine outlives the call that starts it:
// references could dangle once it suspends. The shared pointer likewise keeps the model alive
// until the answer is in.
QCoro::Task<SearchFilter> askModel(QString text, QDateTime now, Calendar calendar, std::shared_ptr<LanguageModel> model,
                                   CancelToken cancel)
{
    LanguageModelRequest request;
    request.instructions = instructions(now, calendar);
    request.prompt = QStringLiteral("Request: ") + text;
    request.options = GenerationOptions::greedy(220);
    request.schema = schema();
    request.includeSchemaInPrompt = true;
    // Named before the await: g++ 12 mishandles temporaries of an await.
    QCoro::Task<GeneratedContent> answer = model->streamResponse(std::move(request), {}, std::move(cancel));
    const GeneratedContent content = co_await std::move(answer);
    co_return decode(content, now, calendar);
}

QCoro::Task<QueryInterpretation> interpret(QString text, QDateTime now, Calendar calendar, bool allowModel,
                                           double timeout, std::shared_ptr<LanguageModel> model)
{
    QueryInterpretation rules = parse(text, now, calendar);
    // The null test on model must stand before isAvailable, which dereferences it. With no words
    // left over, the model is not asked at all.
    if (!allowModel || rules.unrecognized.isEmpty() || !model || !AIModel::isAvailable(*model))
        co_return rules;
    // Declared outside the try block so that it outlives it: still empty after an exception, it
    // selects the plain rule reading below.
    std::optional<SearchFilter> answer;
    // The closure captures copies and passes them on by value, so the task it returns does not
    // depend on the closure or on this function's variables.
    const auto asking = [text, now, calendar, model](CancelToken token) {
        return askModel(text, now, calendar, model, std::move(token));
    };
    try {
        QCoro::Task<SearchFilter> bounded = Deadline::run(timeout, asking);
        answer = co_await std::move(bounded);
    } catch (...) {
        // Any failure or the deadline: the rule reading stands.
    }
    if (!answer)
        co_return rules;
    co_return merge(rules, *answer);
}

} // namespace QueryInterpreter

} // namespace vf
