/*
 * Turns one rename mode and its fields into a new name per item, then has those names validated as
 * a plan of renames. names() sets the extension aside where the mode keeps it, runs the mode on
 * the rest and joins the two again. plan() pairs the results with the items by index, so names()
 * must return exactly one name per item, in order. One RegexBudget lives for a whole names() call,
 * so a slow pattern fails the batch and not a single name.
 */
#include "Plans/RenameRules.h"

#include "Plans/PlanExpander.h"
#include "Plans/PlanGenerator.h"
#include "Plans/PlanValidator.h"
#include "Plans/RegexBudget.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>

namespace vf {
namespace {

QString tr(const char* text, const char* comment)
{
    // The rules are no QObject and have no tr() of their own, so the translation context is given
    // here by name.
    return QCoreApplication::translate("RenameRules", text, comment);
}

RenameRules::Problem invalidPattern()
{
    return {tr("That regular expression isn’t valid.", "Batch rename: the pattern does not compile")};
}

RenameRules::Problem tooSlow()
{
    return {tr("That regular expression takes too long on these names.",
               "Batch rename: the pattern ran past its time budget")};
}

using Regex = RegexBudget::Regex;

const UChar* units(const QString& text) { return RegexBudget::units(text); }

// Every match of `regex` in `name` replaced through the engine's "$1" templates; none when the
// budget ran out. The output is built from pieces of the input, so lone surrogates (bytes that
// were not UTF-8) in untouched parts and in copied groups come through as they were.
std::optional<QString> replaced(URegularExpression* regex, const QString& name, const QString& replacement,
                                RegexBudget& budget)
{
    // ICU calls do nothing when they are handed a failed status, so one variable runs through the
    // loop and is judged after it.
    UErrorCode status = U_ZERO_ERROR;
    // ICU keeps a pointer to the text and makes no copy, so `name` must stay unchanged until the
    // loop ends. The call also resets the search position, which lets one compiled pattern serve
    // name after name.
    uregex_setText(regex, units(name), int32_t(name.size()), &status);
    const int32_t length = int32_t(name.size());
    const int32_t templateLength = int32_t(replacement.size());
    QString out;
    int32_t lastEnd = 0;
    std::vector<UChar> piece;
    while (U_SUCCESS(status) && uregex_findNext(regex, &status)) {
        const int32_t start = uregex_start(regex, 0, &status);
        // The gap before the match plus the template with each reference ("$n", two units at
        // least) expanded to at most the whole name: the engine cannot need more.
        piece.resize(std::size_t(start - lastEnd + templateLength + (templateLength / 2 + 1) * length + 1));
        // Worked size: for "ab12", a pattern matching "12" and the template "<$0>", the buffer
        // gets 2 + 4 + (2 + 1) * 4 + 1 = 19 units, and "ab<12>" needs 6. The engine moves the
        // pointer and lowers the capacity as it writes, so both are set afresh for each match.
        UChar* dest = piece.data();
        int32_t capacity = int32_t(piece.size());
        const int32_t written = uregex_appendReplacement(regex, units(replacement), templateLength, &dest,
                                                         &capacity, &status);
        if (U_FAILURE(status))
            break;
        out.append(reinterpret_cast<const QChar*>(piece.data()), written);
        lastEnd = uregex_end(regex, 0, &status);
    }
    // Tested before the general failure below: a stopped match is a failed status too, and would
    // otherwise pass for a name that stays as it is.
    if (budget.passed() || status == U_REGEX_STOPPED_BY_CALLER)
        return std::nullopt;
    if (U_FAILURE(status))
        return name;   // a template naming a group the pattern lacks: the name stays as it is
    // Without a match lastEnd is still 0, and this copies the whole name.
    out += name.mid(lastEnd);
    return out;
}

int digits(long long number)
{
    // Starts at 1, so 0 counts as one digit; 100 is divided twice and gives 3.
    int count = 1;
    while (number >= 10) {
        number /= 10;
        ++count;
    }
    return count;
}

} // namespace

const std::array<RenameRules::Mode, 4>& RenameRules::allModes()
{
    static constexpr std::array<Mode, 4> all {Mode::replace, Mode::add, Mode::format, Mode::changeCase};
    return all;
}

std::optional<RenameRules::Mode> RenameRules::modeFromRawValue(int raw)
{
    // Relies on changeCase having the highest value and on no gaps below it; a mode added after it
    // needs this bound and allModes() changed.
    if (raw < 0 || raw > int(Mode::changeCase))
        return std::nullopt;
    return Mode(raw);
}

QString RenameRules::title(Mode mode)
{
    switch (mode) {
    case Mode::replace:
        return tr("Replace Text", "Batch rename rule");
    case Mode::add:
        return tr("Add Text", "Batch rename rule");
    case Mode::format:
        return tr("Format", "Batch rename rule: name items from a pattern like “{name} {n}”");
    case Mode::changeCase:
        return tr("Change Case", "Batch rename rule");
    }
    return {};
}

int RenameRules::clampedStart(int start) noexcept { return std::clamp(start, startMin, startMax); }

bool RenameRules::changesExtensions() const noexcept { return includeExtension && mode != Mode::format; }

std::expected<std::vector<QString>, RenameRules::Problem> RenameRules::names(const std::vector<PlanItem>& items) const
{
    const int start = clampedStart(startNumber);
    RegexBudget budget(regexBudget);
    Regex regex;
    if (mode == Mode::replace && useRegex && !find.isEmpty()) {
        regex = budget.compiled(find, !matchCase);
        if (!regex)
            return std::unexpected(invalidPattern());
    }
    // The width of the last number in the batch: 5 items from 8 end at 12, so the width is 2. The
    // sum is made in long long so a large count can't overflow int.
    const int width = digits(items.empty() ? start : start + (long long)(items.size()) - 1);
    // The format is split once for the whole batch.
    const std::vector<PlanExpander::Part> format =
        mode == Mode::format ? PlanExpander::parts(templateText) : std::vector<PlanExpander::Part>();
    const bool wholeNames = changesExtensions();
    std::vector<QString> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PlanItem& item = items[i];
        const QString ext = item.ext();
        const bool keepsExt = !wholeNames && !ext.isEmpty();
        const QString base = keepsExt ? item.baseName() : item.name;
        QString result;
        switch (mode) {
        case Mode::replace:
            // Replacing an empty text would insert the replacement before every character, so an
            // empty search leaves the name alone.
            if (find.isEmpty()) {
                result = base;
            } else if (regex) {
                const auto done = replaced(regex.get(), base, replacement, budget);
                if (!done)
                    return std::unexpected(tooSlow());
                result = *done;
            } else {
                // QString::replace() works in place, hence the copy of `base`.
                result = QString(base).replace(find, replacement, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
            }
            break;
        case Mode::add:
            result = addAtEnd ? base + addition : addition + base;
            break;
        case Mode::format:
            result = PlanExpander::render(format, item, start + int(i), width, PlanRecipe::DateSource::best);
            break;
        case Mode::changeCase:
            result = apply(transform, base);
            break;
        }
        // The dot is added only when an extension was set aside: "photo" and "jpg" with "_x" added
        // at the end give "photo_x.jpg".
        out.push_back(keepsExt ? result + u'.' + ext : result);
    }
    return out;
}

std::expected<Plan, RenameRules::Problem> RenameRules::plan(const std::vector<PlanItem>& items,
                                                           const URL& baseFolder) const
{
    auto newNames = names(items);
    if (!newNames)
        return std::unexpected(newNames.error());
    std::vector<ProposedOperation> operations;
    operations.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        operations.push_back({ProposedOperation::Rename {items[i].url, (*newNames)[i]}});
    const QString label = title(mode);
    // The last argument comes from the same changesExtensions() that names() went by, so the names
    // and their validation agree on extensions.
    return PlanValidator::validate(operations, label, items, baseFolder, Plan::Source::rules, label, true,
                                   !changesExtensions());
}

} // namespace vf
