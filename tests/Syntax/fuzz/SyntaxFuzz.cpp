// The first byte picks the lexer, the rest is the text (UTF-16 from pairs of bytes, so lone
// surrogates occur). Every token list must keep the engine's invariants, and the inline
// Markdown of the same text its runs'.
#include "Syntax/InlineMarkdown.h"
#include "Syntax/JSONFormatter.h"
#include "Syntax/Languages.h"
#include "../CatalogueEntries.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const vf::Language& language = vf::test::catalogueEntries[data[0] % vf::test::catalogueEntries.size()].language();
    std::u16string text;
    for (std::size_t i = 1; i + 1 < size; i += 2)
        text.push_back(char16_t(data[i] | (data[i + 1] << 8)));
    const auto tokens = vf::SyntaxHighlighter::tokens(text, language.lexer);
    std::int64_t last = 0;
    for (const vf::Token& t : tokens) {
        check(t.length >= 1, "non-empty");
        check(t.location >= last, "sorted and not overlapping");
        check(t.location + t.length <= std::int64_t(text.size()), "inside the text");
        last = t.location + t.length;
    }
    const QString qtext = QString::fromUtf16(text.data(), qsizetype(text.size()));
    (void)vf::JSONFormatter::validate(qtext);
    (void)vf::JSONFormatter::format(qtext);
    const vf::InlineMarkdownText parsed = vf::InlineMarkdown::parse(qtext);
    qsizetype next = 0;
    for (const vf::InlineRun& run : parsed.runs) {
        check(run.length >= 1 && run.start == next, "inline runs non-empty and in order");
        next = run.start + run.length;
    }
    check(next == parsed.text.size(), "inline runs cover the text");
    return 0;
}

#ifndef VF_LIBFUZZER
// Without libFuzzer: random inputs biased towards the characters the scanners care about.
int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10000;
    std::mt19937 random(20261215);
    static const char16_t alphabet[] = u"\"'`/*#<>![]{}()-:;=$@&.,\\\n\t x0aZ9_|+?%e~\xD83D\xDE00\xDC00";
    std::vector<std::uint8_t> input;
    for (int round = 0; round < rounds; ++round) {
        input.assign(1, std::uint8_t(round % 256));
        const int length = int(random() % 120);
        for (int k = 0; k < length; ++k) {
            const char16_t c = (random() % 8 == 0) ? char16_t(random()) : alphabet[random() % (std::size(alphabet) - 1)];
            input.push_back(std::uint8_t(c & 0xFF));
            input.push_back(std::uint8_t(c >> 8));
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%d inputs, invariants held\n", rounds);
    return 0;
}
#endif
