#pragma once

#include "AI/Embedder.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <mutex>

namespace vf::test {

// A deterministic word model for tests: each word's vector is a fixed pseudo-random ±1 vector
// seeded by the FNV-1a hash of its UTF-8 bytes, so equal words give equal vectors and different
// words nearly orthogonal ones. It records every look-up. It knows no meaning and never ships.
class HashedWordModel final : public WordModel {
public:
    explicit HashedWordModel(int revisionNumber = 7) : m_revision(revisionNumber) {}

    int revision() const override { return m_revision; }

    std::optional<std::vector<double>> vector(const QString& word) const override
    {
        {
            std::lock_guard lock(m_mutex);
            m_lookups.append(word);
        }
        if (unknown.contains(word))
            return std::nullopt;
        return vectorOf(word);
    }

    static std::vector<double> vectorOf(const QString& word)
    {
        std::uint32_t state = 0x811c9dc5u;
        for (const char byte : word.toUtf8()) {
            state ^= std::uint8_t(byte);
            state *= 16777619u;
        }
        std::vector<double> out(Embedder::wordDimension);
        for (double& component : out) {
            // xorshift32 from the word's hash
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            component = (state & 1u) ? 1.0 : -1.0;
        }
        return out;
    }

    QStringList lookups() const
    {
        std::lock_guard lock(m_mutex);
        return m_lookups;
    }

    // Words the model pretends not to know.
    QStringList unknown;

    // Models for an embedder: this word model, no sentence model; counts how often each is asked.
    static EmbeddingModels models(std::shared_ptr<HashedWordModel> model, std::shared_ptr<int> wordLoads = {},
                                  std::shared_ptr<int> sentenceLoads = {})
    {
        return EmbeddingModels{
            [model, wordLoads] {
                if (wordLoads)
                    ++*wordLoads;
                return std::shared_ptr<const WordModel>(model);
            },
            [sentenceLoads] {
                if (sentenceLoads)
                    ++*sentenceLoads;
                return std::shared_ptr<const SentenceModel>();
            },
        };
    }

private:
    int m_revision;
    mutable std::mutex m_mutex;
    mutable QStringList m_lookups;
};

} // namespace vf::test
