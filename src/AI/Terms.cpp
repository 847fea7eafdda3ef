#include "AI/Terms.h"

#include "AI/Graphemes.h"
#include "Support/TextFolding.h"

#include <algorithm>

namespace vf::Terms {

namespace {

bool endsWith(const QStringList& chars, QStringView suffix)
{
    if (chars.size() < suffix.size())
        return false;
    const qsizetype offset = chars.size() - suffix.size();
    for (qsizetype i = 0; i < suffix.size(); ++i) {
        if (chars.at(offset + i) != suffix.mid(i, 1))
            return false;
    }
    return true;
}

void drop(QStringList& chars, qsizetype n)
{
    chars.erase(chars.end() - std::min(n, chars.size()), chars.end());
}

void undouble(QStringList& chars)
{
    if (chars.size() < 4 || chars.at(chars.size() - 1) != chars.at(chars.size() - 2))
        return;
    static const QStringList kept = {"l", "s", "z", "a", "e", "i", "o", "u"};
    if (!kept.contains(chars.last()))
        chars.removeLast();
}

} // namespace

QStringList words(const QString& text)
{
    QStringList found;
    QString run;
    for (const QString& cluster : Graphemes::split(text)) {
        if (Graphemes::isLetterOrNumber(cluster)) {
            run += cluster;
        } else if (!run.isEmpty()) {
            found.append(run);
            run.clear();
        }
    }
    if (!run.isEmpty())
        found.append(run);
    return found;
}

QString fold(const QString& text)
{
    return TextFolding::fold(text);
}

QStringList normalize(const QString& text)
{
    QStringList terms;
    for (const QString& word : words(fold(text))) {
        const QStringList chars = Graphemes::split(word);
        if (chars.size() < 2 && !(chars.size() == 1 && Graphemes::isNumber(chars.front())))
            continue;
        if (stopwords().contains(word))
            continue;
        terms.append(stem(word));
    }
    return terms;
}

QString stem(const QString& word)
{
    QStringList chars = Graphemes::split(word);
    if (chars.size() < 4 || !std::all_of(chars.begin(), chars.end(), Graphemes::isLetter))
        return word;
    // Plural.
    if (endsWith(chars, u"ies") && chars.size() >= 5) {
        drop(chars, 3);
        chars.append("y");
    } else if (endsWith(chars, u"sses") || endsWith(chars, u"xes") || endsWith(chars, u"ches")
               || endsWith(chars, u"shes")) {
        drop(chars, 2);
    } else if (endsWith(chars, u"s") && !endsWith(chars, u"ss") && !endsWith(chars, u"us") && !endsWith(chars, u"is")) {
        drop(chars, 1);
    }
    // Suffix.
    if (endsWith(chars, u"ation") && chars.size() >= 9) {
        drop(chars, 5);
    } else if (endsWith(chars, u"ly") && chars.size() >= 7) {
        drop(chars, 2);
    } else if (endsWith(chars, u"ing") && chars.size() >= 6) {
        drop(chars, 3);
        undouble(chars);
    } else if (endsWith(chars, u"ed") && chars.size() >= 5 && !endsWith(chars, u"eed")) {
        drop(chars, 2);
        undouble(chars);
    }
    if (endsWith(chars, u"e") && chars.size() >= 4)
        drop(chars, 1);
    return chars.join(QString());
}

std::uint32_t hash(const QString& term)
{
    std::uint32_t value = 0x811c9dc5u;
    for (const char byte : term.toUtf8()) {
        value ^= std::uint8_t(byte);
        value *= 16777619u;
    }
    return value;
}

const QSet<QString>& stopwords()
{
    static const QSet<QString> words = {
        "a", "an", "the", "and", "or", "but", "if", "of", "to", "in", "on", "at", "by", "for", "with", "about",
        "from", "into", "over", "under", "as", "is", "are", "was", "were", "be", "been", "being", "it", "its",
        "this", "that", "these", "those", "i", "me", "my", "we", "our", "you", "your", "he", "she", "they",
        "them", "their", "his", "her", "do", "does", "did", "have", "has", "had", "not", "no", "so", "than",
        "then", "there", "here", "what", "which", "who", "whom", "when", "where", "why", "how", "all", "any",
        "some", "can", "could", "should", "would", "will", "shall", "may", "might", "must", "also", "just",
        "only", "very", "too", "up", "out", "off", "via", "per", "each", "more", "most", "other", "such", "own",
        "same", "am", "pm", "etc", "re", "s", "t", "much", "many", "get", "got", "one", "find", "show", "file",
        "files", "document", "documents", "doc", "docs", "thing", "things", "something", "anything"};
    return words;
}

} // namespace vf::Terms
