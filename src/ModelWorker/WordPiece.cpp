/*
 * Turns text into the token ids a BERT encoder takes. The vocabulary is read once, a token's id
 * being its line number from zero. Encoding then cleans the text and splits it into lower-case
 * words and punctuation, cuts each word into the longest pieces the vocabulary knows, and frames
 * their ids with [CLS] and [SEP]. A word that cannot be cut completely becomes a single [UNK].
 */
#include "ModelWorker/WordPiece.h"

#include <QChar>

namespace vf {

namespace {

// Counted in code points. A longer word becomes [UNK] without a search, which bounds the work of
// trying ever shorter pieces.
constexpr int kLongestWord = 100;

bool isPunctuation(char32_t c)
{
    // ASCII symbols count as punctuation too, as the original tokenizer treats them.
    if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126))
        return true;
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

// The category test adds the other space characters, such as the no-break space.
bool isWhitespace(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || QChar::category(c) == QChar::Separator_Space;
}

bool isControl(char32_t c)
{
    // These three are control characters by category, but must survive as white space: dropping
    // the tab in "a\tb" would join two words into "ab".
    if (c == '\t' || c == '\n' || c == '\r')
        return false;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// Each character in these ranges becomes a word of its own. Kana and Hangul lie outside them and
// stay joined.
bool isIdeograph(char32_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF)
        || (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

} // namespace

std::optional<WordPiece> WordPiece::fromVocabulary(std::string_view text)
{
    WordPiece result;
    std::int64_t id = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // The last line may lack its newline.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view token = text.substr(at, end - at);
        if (!token.empty() && token.back() == '\r')
            token.remove_suffix(1);
        // A repeated token keeps its first id, as a vocabulary read into a map would.
        result.m_ids.emplace(std::string(token), id);
        // Counts each line, even a repeated or empty one, or later ids would no longer match the
        // rows of the word table: in the lines a, b, a, c the last has id 3.
        ++id;
        at = end + 1;
    }
    const auto cls = result.m_ids.find("[CLS]");
    const auto sep = result.m_ids.find("[SEP]");
    const auto unk = result.m_ids.find("[UNK]");
    if (cls == result.m_ids.end() || sep == result.m_ids.end() || unk == result.m_ids.end())
        return std::nullopt;
    result.m_cls = cls->second;
    result.m_sep = sep->second;
    result.m_unk = unk->second;
    return result;
}

std::vector<QString> WordPiece::basicTokens(const QString& text)
{
    // Cleaned: no controls, every kind of white space a plain space, ideographs on their own.
    QString cleaned;
    cleaned.reserve(text.size());
    // Walks code points, not UTF-16 units, so a character beyond the basic plane is classified
    // whole.
    for (char32_t c : text.toUcs4()) {
        if (c == 0 || c == 0xFFFD || isControl(c))
            continue;
        if (isWhitespace(c)) {
            cleaned += QLatin1Char(' ');
        } else if (isIdeograph(c)) {
            cleaned += QLatin1Char(' ');
            cleaned += QString::fromUcs4(&c, 1);
            cleaned += QLatin1Char(' ');
        } else {
            cleaned += QString::fromUcs4(&c, 1);
        }
    }
    std::vector<QString> tokens;
    for (const QString& word : cleaned.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Lower case, then accents dropped: the marks that decomposition leaves.
        const QString decomposed = word.toLower().normalized(QString::NormalizationForm_D);
        QString current;
        for (char32_t c : decomposed.toUcs4()) {
            // "É" has become "e" and a combining acute by now; skipping the mark leaves "e".
            if (QChar::category(c) == QChar::Mark_NonSpacing)
                continue;
            // Punctuation ends the word before it and is a token itself: "don't" gives "don", "'"
            // and "t".
            if (isPunctuation(c)) {
                if (!current.isEmpty())
                    tokens.push_back(std::exchange(current, QString()));
                tokens.push_back(QString::fromUcs4(&c, 1));
            } else {
                current += QString::fromUcs4(&c, 1);
            }
        }
        if (!current.isEmpty())
            tokens.push_back(current);
    }
    return tokens;
}

std::vector<std::string> WordPiece::pieces(const QString& word) const
{
    const QList<uint> characters = word.toUcs4();
    if (characters.size() > kLongestWord)
        return {"[UNK]"};
    std::vector<std::string> out;
    qsizetype start = 0;
    while (start < characters.size()) {
        qsizetype end = characters.size();
        std::string found;
        // Tries the longest rest first and shortens it from the end. With "play" and "##ing"
        // known, but no longer match, "playing" gives those two; the prefix marks a piece that
        // continues a word.
        while (start < end) {
            const QList<uint> part = characters.mid(start, end - start);
            std::string piece = QString::fromUcs4(reinterpret_cast<const char32_t*>(part.data()), part.size()).toStdString();
            if (start > 0)
                piece = "##" + piece;
            if (m_ids.contains(piece)) {
                found = std::move(piece);
                break;
            }
            --end;
        }
        // One part without a match discards the pieces already found, so a word is never half
        // known.
        if (found.empty())
            return {"[UNK]"};
        out.push_back(std::move(found));
        start = end;
    }
    return out;
}

std::vector<std::int64_t> WordPiece::encode(const QString& text, int maximumTokens) const
{
    std::vector<std::int64_t> ids {m_cls};
    // One place is kept for [SEP]: a limit of 256 leaves room for [CLS] and 254 pieces. Limits
    // below 2 count as 2, so both marks are there even then.
    const std::size_t room = std::size_t(std::max(maximumTokens, 2) - 1);
    for (const QString& word : basicTokens(text)) {
        for (const std::string& piece : pieces(word)) {
            if (ids.size() >= room)
                break;
            const auto found = m_ids.find(piece);
            ids.push_back(found == m_ids.end() ? m_unk : found->second);
        }
        // The break above leaves only the current word; this one stops the text, so the remaining
        // words are not cut in vain.
        if (ids.size() >= room)
            break;
    }
    ids.push_back(m_sep);
    return ids;
}

} // namespace vf
