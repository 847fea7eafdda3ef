#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vf {

// The uncased BERT tokenizer: text cleaned, lower-cased and stripped of accents, split at white
// space and punctuation, each word cut into the longest pieces the vocabulary has ("##" before
// every piece but the first); a word it cannot cut, or longer than 100 characters, is [UNK].
class WordPiece {
public:
    // One token per line of vocab.txt, its line number its id. None without [CLS], [SEP] and [UNK].
    static std::optional<WordPiece> fromVocabulary(std::string_view text);

    // The ids of the text between [CLS] and [SEP], at most `maximumTokens` in all.
    std::vector<std::int64_t> encode(const QString& text, int maximumTokens) const;
    // The words before they are cut into pieces.
    static std::vector<QString> basicTokens(const QString& text);
    std::vector<std::string> pieces(const QString& word) const;

    std::int64_t classifyToken() const noexcept { return m_cls; }
    std::int64_t separatorToken() const noexcept { return m_sep; }
    std::size_t size() const noexcept { return m_ids.size(); }

private:
    std::unordered_map<std::string, std::int64_t> m_ids;
    std::int64_t m_cls = 0;
    std::int64_t m_sep = 0;
    std::int64_t m_unk = 0;
};

} // namespace vf
