/*
 * Turns text into search terms, and terms into hashes. normalize runs the whole path: it folds the
 * text, cuts it into words, drops short words and stop words, and stems the rest. Plain ASCII
 * input takes a quick route over code units, while other text goes through clusters, TextFolding
 * or UTF-8 bytes. The suffix rules stand twice, in stem and in Clusterwise::stem, so a change to
 * one needs the same change in the other.
 */
#include "AI/Terms.h"

#include "AI/Graphemes.h"
#include "Support/TextFolding.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace vf::Terms {

namespace {

bool isAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiAlnum(char16_t c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

// Compares one cluster with one code unit of the suffix at a time, so an "s" carrying a combining
// mark does not count as "s".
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

// Shortens "runn" to "run" after a suffix is gone. Words under four characters stay, so "adding"
// gives "add", and the kept letters leave "fall" from "falling" whole.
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
    if (isAscii(text)) {
        // Each ASCII character is a cluster of its own (a CR before a LF joins it, and neither
        // is a letter), so runs of letters and digits are the words.
        qsizetype from = -1;
        // The loop runs one step past the end, where inWord is false, so a word that reaches the
        // end is closed too. "a1-b" gives "a1" at i = 2 and "b" at i = 4.
        for (qsizetype i = 0; i <= text.size(); ++i) {
            const bool inWord = i < text.size() && isAsciiAlnum(text.at(i).unicode());
            if (inWord && from < 0)
                from = i;
            else if (!inWord && from >= 0) {
                found.append(text.mid(from, i - from));
                from = -1;
            }
        }
        return found;
    }
    const std::vector<qsizetype> starts = Graphemes::boundaries(text);
    qsizetype from = -1;
    // The last entry of starts is the end of the text, not a cluster, so the loop stops before it
    // and a run still open is added afterwards.
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const bool inWord = Graphemes::isLetterOrNumberAt(text, starts[i]);
        if (inWord && from < 0) {
            from = starts[i];
        } else if (!inWord && from >= 0) {
            found.append(text.mid(from, starts[i] - from));
            from = -1;
        }
    }
    if (from >= 0)
        found.append(text.mid(from));
    return found;
}

QString fold(const QString& text)
{
    // Folding plain ASCII only lowers its capitals: nothing decomposes or carries a mark.
    if (!isAscii(text))
        return TextFolding::fold(text);
    QString folded = text;
    for (QChar& c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return folded;
}

QStringList normalize(const QString& text)
{
    QStringList terms;
    for (const QString& word : words(fold(text))) {
        const qsizetype length = isAscii(word) ? word.size() : Graphemes::count(word);
        // A single digit such as "7" stays a term, while a single letter is dropped.
        if (length < 2 && !(length == 1 && Graphemes::isNumber(word)))
            continue;
        // Stop words are looked up before stemming, so the table has to list inflected forms
        // itself: "files" is dropped, but "showing" passes and becomes "show".
        if (stopwords().contains(word))
            continue;
        terms.append(stem(word));
    }
    return terms;
}

// Expects a folded word, since the suffixes are lower case: "RUNNING" comes back unchanged. The
// plural goes first, then at most one suffix, then a final "e", so "meetings" becomes "meeting"
// and then "meet".
QString stem(const QString& word)
{
    if (!isAscii(word))
        return Clusterwise::stem(word);
    std::string chars = word.toStdString();
    // Short words and words with a digit, such as "mp3", are returned as they are.
    if (chars.size() < 4 || !std::all_of(chars.begin(), chars.end(), [](char c) { return isAsciiLetter(c); }))
        return word;
    const auto ends = [&chars](std::string_view suffix) { return chars.ends_with(suffix); };
    const auto drop = [&chars](std::size_t n) { chars.resize(chars.size() - std::min(n, chars.size())); };
    const auto undouble = [&chars] {
        const std::size_t n = chars.size();
        if (n >= 4 && chars[n - 1] == chars[n - 2] && std::string_view("lszaeiou").find(chars[n - 1]) == std::string_view::npos)
            chars.pop_back();
    };
    // Plural.
    if (ends("ies") && chars.size() >= 5) {
        drop(3);
        chars += 'y';
    } else if (ends("sses") || ends("xes") || ends("ches") || ends("shes")) {
        drop(2);
    } else if (ends("s") && !ends("ss") && !ends("us") && !ends("is")) {
        drop(1);
    }
    // Suffix.
    if (ends("ation") && chars.size() >= 9) {
        drop(5);
    } else if (ends("ly") && chars.size() >= 7) {
        drop(2);
    } else if (ends("ing") && chars.size() >= 6) {
        drop(3);
        undouble();
    } else if (ends("ed") && chars.size() >= 5 && !ends("eed")) {
        drop(2);
        undouble();
    }
    // Lets related forms meet: "make" and "makes" lose the "e" here and end as "mak", which
    // "making" has already reached.
    if (ends("e") && chars.size() >= 4)
        drop(1);
    return QString::fromLatin1(chars);
}

// Both loops give a term the same value, because an ASCII code unit equals its UTF-8 byte. The
// multiplication wraps at 32 bits, which the hash relies on.
std::uint32_t hash(const QString& term)
{
    std::uint32_t value = 0x811c9dc5u;
    if (isAscii(term)) {
        for (const QChar c : term) {
            value ^= std::uint8_t(c.unicode());
            value *= 16777619u;
        }
        return value;
    }
    for (const char byte : term.toUtf8()) {
        // The cast keeps a byte above 0x7F from being sign-extended where char is signed, which
        // would flip the upper bits of the value.
        value ^= std::uint8_t(byte);
        value *= 16777619u;
    }
    return value;
}

// Built once on first use. Entries must be folded, as the lookup is exact. Pieces left by an
// apostrophe are listed as well: "you're" splits into "you" and "re".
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

namespace Clusterwise {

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

// Inside this namespace words and stem mean the cluster versions, and TextFolding::fold is called
// directly, so no ASCII shortcut is taken on the way.
QStringList normalize(const QString& text)
{
    QStringList terms;
    for (const QString& word : words(TextFolding::fold(text))) {
        const QStringList chars = Graphemes::split(word);
        if (chars.size() < 2 && !(chars.size() == 1 && Graphemes::isNumber(chars.front())))
            continue;
        if (stopwords().contains(word))
            continue;
        terms.append(stem(word));
    }
    return terms;
}

// Also does the work of Terms::stem for words that are not ASCII. Counting in clusters makes a
// drop remove whole characters: "résumés" loses its "s", and the "é" then left at the end is not
// taken for a final "e".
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

} // namespace Clusterwise

} // namespace vf::Terms
