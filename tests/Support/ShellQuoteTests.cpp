/*
 * Checks shell quoting first as text, against expected words, and then by its effect, by handing
 * quoted words to a real shell and reading back what arrives.
 */
#include "Support/ShellQuote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/wait.h>

using namespace vf;

TEST(ShellQuote, Quote)
{
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened. Empty text needs its quotes to remain a word.
    EXPECT_EQ(ShellQuote::quote("it's"), "'it'\\''s'");
    EXPECT_EQ(ShellQuote::quote(""), "''");
    EXPECT_EQ(ShellQuote::quote("a b"), "'a b'");
}

TEST(ShellQuote, QuoteIfNeeded)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", "''"},
        {"abc-_.:/@%+=,XYZ019", "abc-_.:/@%+=,XYZ019"},
        {"café", "café"},
        {"日本語", "日本語"},
        {"e\xCC\x81", "e\xCC\x81"},       // e and a combining accent
        {"٣", "٣"},                        // an Arabic-Indic digit
        {"a b", "'a b'"},
        {"=x", "'=x'"},                    // zsh expands a word beginning with "="
        {"a=b", "a=b"},
        {"~", "'~'"},
        {"$HOME", "'$HOME'"},
        {"it's", "'it'\\''s'"},
        {"a\nb", "'a\nb'"},
        {"caf\xE9", "'caf\xE9'"},          // bytes that are not UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellQuote::quoteIfNeeded(c.text), c.expected) << c.text;
}

// What the shell makes of the quoted word is the original text.
TEST(ShellQuote, ShellReadsTheQuotedWordBack)
{
    for (const std::string text : {"it's", "a b", "$(echo no)", "`x`", "*", "back\\slash", "'", "=x", "-n"}) {
        // With '%s' printf adds no line feed, so the output must equal the text byte for byte;
        // "-n" comes after the format and is not taken as an option.
        const std::string command = "printf '%s' " + ShellQuote::quoteIfNeeded(text);
        FILE* shell = ::popen(command.c_str(), "r");
        ASSERT_NE(shell, nullptr);
        std::string out;
        char buffer[256];
        while (const auto n = std::fread(buffer, 1, sizeof buffer, shell))
            out.append(buffer, n);
        // pclose waits for the shell and returns its wait status, so it comes after the output has
        // been read to its end.
        EXPECT_EQ(WEXITSTATUS(::pclose(shell)), 0) << text;
        EXPECT_EQ(out, text) << command;
    }
}
