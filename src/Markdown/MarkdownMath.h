#pragma once

#include "Markdown/MarkdownAttributes.h"
#include "Platform/Cancel.h"

#include <QString>
#include <QStringView>
#include <QTextCharFormat>
#include <QVariant>
#include <QVariantMap>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

class QTextDocument;

namespace vf::MarkdownMath {

// A formula's dictionary on its placeholder and on its picture.
inline constexpr int sourceKey = MarkdownAttributes::mathSource;

inline constexpr std::size_t sourceByteLimit = 8192;
inline constexpr std::size_t originalByteLimit = 8208;
// Steps of work one prepare() may spend per UTF-16 unit of its input.
inline constexpr long long workPerUnit = 8;
// Tokens come from the private use area, each absent from the text it stands in.
inline constexpr char16_t firstToken = 0xE000;
inline constexpr char16_t lastToken = 0xF8FF;

struct Equation {
    QString source;     // the TeX between the delimiters
    QString original;   // as written, delimiters included: shown until drawn, and copied
    bool display = false;

    // "source", "original" and "display" ("1" or "0"), all strings.
    QVariantMap attribute() const;
    // The equation a property value describes: exactly those three string entries within the
    // byte limits and "display" "0" or "1"; none for anything else.
    static std::optional<Equation> fromAttribute(const QVariant& attribute);

    friend bool operator==(const Equation&, const Equation&) = default;
};

struct Prepared {
    struct Formula {
        QChar token;
        Equation equation;
        friend bool operator==(const Formula&, const Formula&) = default;
    };

    QString text;                    // the input with each formula found replaced by its token
    std::vector<Formula> equations;  // in text order
    int leftAsSource = 0;            // formulas found past the limit, kept in `text` as written

    // Puts each formula back into the parsed runs of `text`: the first run holding its token is
    // split there and the token becomes the formula's original in a run of the same format plus
    // the formula's dictionary and a new asset ID. Tokens the parser dropped are skipped. `Runs`
    // is a sequence (std::vector, QList) of copyable elements with `QString text` and
    // `QTextCharFormat format`.
    template<class Runs>
    void restore(Runs& runs) const;
};

// Sets aside at most `limit` formulas of the text behind tokens the inline parser leaves alone,
// and counts the formulas past them.
// Never fails: a spent allowance or a cancelled task ends the search with what was found.
Prepared prepare(const QString& text, int limit, const CancelToken& cancel = {});

// The format of a formula placeholder: `around` with the formula's dictionary and a new asset ID.
QTextCharFormat placeholderFormat(QTextCharFormat around, const Equation& equation);

// The text of the document ranges (position, length) with formula pictures turned back into
// their source and diagram pictures into Mermaid fences, ranges joined by line feeds; none when
// a range is bad or holds no formula picture (the usual copy then applies).
std::optional<QString> copiedText(const QTextDocument& document, const std::vector<std::pair<int, int>>& ranges);

// The work allowance of one prepare(), shared by its pass and the scans it starts.
struct Work {
    long long left = 0;
    CancelToken cancel;
    // Spends one step; false when none was left or the task is cancelled.
    bool spend();
};

// The end of the literal span (code span, autolink or tag, escape, link destination, image)
// starting at `at`, or none.
std::optional<qsizetype> literalEnd(QStringView text, qsizetype at, Work& work);
// The formula starting at the dollar sign at `at` and the position after it, or none.
std::optional<std::pair<Equation, qsizetype>> equation(QStringView text, qsizetype at, Work& work);

template<class Runs>
void Prepared::restore(Runs& runs) const
{
    for (const Formula& formula : equations) {
        for (qsizetype index = 0; index < static_cast<qsizetype>(runs.size()); ++index) {
            auto& run = runs[static_cast<std::size_t>(index)];
            const qsizetype at = run.text.indexOf(formula.token);
            if (at < 0)
                continue;
            auto shown = run;
            shown.text = formula.equation.original;
            shown.format = placeholderFormat(run.format, formula.equation);
            auto after = run;
            after.text = run.text.mid(at + 1);
            run.text.truncate(at);
            auto next = runs.begin() + index + 1;
            if (!after.text.isEmpty())
                next = runs.insert(next, std::move(after));
            runs.insert(next, std::move(shown));
            if (runs[static_cast<std::size_t>(index)].text.isEmpty())
                runs.erase(runs.begin() + index);
            break;
        }
    }
}

} // namespace vf::MarkdownMath
