/*
 * Runs the syntax highlighter, the language catalogue and the JSON formatter against tables of
 * small inputs and against fixture files. Highlighting tests turn tokens back into the text they
 * cover, so a table row reads as text and kind instead of offsets. The catalogue entry list drives
 * the whole-catalogue tests: an entry gives both a language and the name of its fixture, and its
 * position indexes the loaded texts. One test checks ordering and bounds for every lexer on every
 * fixture, and the last one compares token counts taken by eight threads.
 */
#include "CatalogueEntries.h"
#include "Syntax/JSONFormatter.h"
#include "Syntax/Languages.h"

#include <QFile>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

namespace vf {
namespace {

using K = TokenKind;

// A token as the text it covers, for readable expectations.
struct Span {
    std::u16string text;
    TokenKind kind;
    // Lets EXPECT_EQ compare whole vectors of spans, so a missing, extra or reordered token fails
    // as surely as a wrong kind.
    friend bool operator==(const Span&, const Span&) = default;
};

// The text is copied out of the view, so the result may outlive both the input and a temporary
// lexer. Locations are used as UTF-16 indexes, and substr throws if one lies past the end of the
// text.
std::vector<Span> spans(std::u16string_view text, const Lexer& lexer)
{
    std::vector<Span> out;
    for (const Token& t : SyntaxHighlighter::tokens(text, lexer))
        out.push_back({std::u16string(text.substr(std::size_t(t.location), std::size_t(t.length))), t.kind});
    return out;
}

// Used for failure messages only. The kind is printed as its enum number, so one span comes out as
// the text, a colon and that number inside square brackets.
std::string describe(const std::vector<Span>& list)
{
    std::string out;
    for (const Span& s : list)
        out += "[" + QString::fromStdU16String(s.text).toStdString() + ":" + std::to_string(int(s.kind)) + "]";
    return out;
}

// Has to return void, because the ASSERT macros leave the function with a plain return. A failure
// ends only this helper; the calling test carries on with its next lexer and fixture.
void checkInvariants(const std::vector<Token>& tokens, std::size_t length, const std::string& where)
{
    // Starting at 0 makes the first comparison reject a negative location as well.
    std::int64_t last = 0;
    for (const Token& t : tokens) {
        ASSERT_GE(t.length, 1) << where;
        // Equality is allowed, so tokens may touch. After a token at 0 of length 2, a next one at
        // 2 passes and one at 1 fails as an overlap.
        ASSERT_GE(t.location, last) << where;
        ASSERT_LE(t.location + t.length, std::int64_t(length)) << where;
        last = t.location + t.length;
    }
}

std::u16string fixture(const char* name)
{
    // VF_SYNTAX_FIXTURES must be a string literal supplied by the build, since it is joined to the
    // path pattern at compile time.
    QFile file(QStringLiteral(VF_SYNTAX_FIXTURES "/%1.txt").arg(QLatin1String(name)));
    // EXPECT and not ASSERT, because this function returns a value. When the file can't be opened
    // the failure is recorded and the text comes back empty.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll()).toStdU16String();
}

TEST(SyntaxEngine, EveryLexerKeepsTheInvariantsOnEveryFixture)
{
    // Loaded once and in catalogue order, so that texts[f] and catalogueEntries[f] belong
    // together. The failure message below relies on this to name the fixture.
    std::vector<std::u16string> texts;
    for (const auto& entry : test::catalogueEntries)
        texts.push_back(fixture(entry.fixture));
    for (const auto& entry : test::catalogueEntries) {
        // Each lexer also runs over the fixtures of all other languages. Foreign text is where
        // unclosed strings, stray brackets and odd prefixes turn up, and the token rules must hold
        // there too.
        const Language& language = entry.language();
        for (std::size_t f = 0; f < texts.size(); ++f) {
            const auto tokens = SyntaxHighlighter::tokens(texts[f], language.lexer);
            checkInvariants(tokens, texts[f].size(),
                            language.name.toStdString() + " over " + test::catalogueEntries[f].fixture);
        }
        // Its own fixture is coloured at all (the ignore list has only its comment).
        EXPECT_FALSE(SyntaxHighlighter::tokens(fixture(entry.fixture), language.lexer).empty()) << entry.fixture;
    }
}

// Starts from default rules and lets the callable alter them in place, so each rule set can be a
// const local that states only what differs from the defaults.
LexRules withRules(auto change)
{
    LexRules rules;
    change(rules);
    return rules;
}

TEST(SyntaxEngine, GenericLexerTable)
{
    // The cases below hold pointers to these rule sets, so they must stay alive until the loop at
    // the end of the test is done.
    const LexRules defaults;
    const LexRules hashBoundary = withRules([](LexRules& r) {
        r.lineComments = {u"#"};
        r.commentNeedsBoundary = true;
    });
    const LexRules dollar = withRules([](LexRules& r) { r.variablePrefix = u'$'; });
    const LexRules dollarParens = withRules([](LexRules& r) {
        r.variablePrefix = u'$';
        r.variableParens = true;
    });
    // The word set holds lower case only. With caseInsensitive, SELECT and Select both match it,
    // while @Select becomes one attribute because the prefix takes the word before the keyword
    // lookup can colour it.
    const LexRules sqlish = withRules([](LexRules& r) {
        r.keywords = WordSet{u"select"};
        r.caseInsensitive = true;
        r.attributePrefix = u'@';
    });
    struct Case {
        const char16_t* text;
        const LexRules* rules;
        std::vector<Span> expected;
    };
    // Several rows fix where a token stops. In 1e+ the sign has no digit after it, so only 1e is
    // the number. In x.5 the dot follows a word and is left out, while the free-standing .5 keeps
    // it. A hash after a semicolon is no comment under the boundary rule, though one after a space
    // is. With variableParens the braces are counted, so ${a{b}c} ends at the outer brace; without
    // it $(cmd) stays plain.
    const std::vector<Case> cases = {
        {u"0x1F", &defaults, {{u"0x1F", K::number}}},
        {u"0b1010", &defaults, {{u"0b1010", K::number}}},
        {u"1_000", &defaults, {{u"1_000", K::number}}},
        {u"1.5e-3", &defaults, {{u"1.5e-3", K::number}}},
        {u"10px", &defaults, {{u"10px", K::number}}},
        {u"100%", &defaults, {{u"100%", K::number}}},
        {u"1e+", &defaults, {{u"1e", K::number}}},
        {u"x.5 .5", &defaults, {{u"5", K::number}, {u".5", K::number}}},
        {u"a#b", &hashBoundary, {}},
        {u"a #b", &hashBoundary, {{u"#b", K::comment}}},
        {u"x=1;#c", &hashBoundary, {{u"1", K::number}}},
        {u"$(cmd) $HOME", &dollar, {{u"$HOME", K::attribute}}},
        {u"$(cmd) ${a{b}c} $1 $@ $-", &dollarParens,
         {{u"$(cmd)", K::attribute}, {u"${a{b}c}", K::attribute}, {u"$1", K::attribute}, {u"$@", K::attribute}}},
        {u"SELECT Select @Select", &sqlish, {{u"SELECT", K::keyword}, {u"Select", K::keyword}, {u"@Select", K::attribute}}},
        {u"'a' \"b\\\"c\"", &defaults, {{u"'a'", K::string}, {u"\"b\\\"c\"", K::string}}},
    };
    // The second lexing sits in the streamed message, which is evaluated only when the comparison
    // fails.
    for (const Case& c : cases)
        EXPECT_EQ(spans(c.text, Lexer::generic(*c.rules)), c.expected) << QString::fromStdU16String(c.text).toStdString()
                                                                       << " gave "
                                                                       << describe(spans(c.text, Lexer::generic(*c.rules)));
}

TEST(SyntaxEngine, LanguageRulesTable)
{
    struct Case {
        // A function pointer, so building the table doesn't ask the catalogue for any language;
        // that happens when the row runs.
        const Language& (*language)();
        const char16_t* text;
        std::vector<Span> expected;
    };
    // Many rows pair a match with a near miss. Rust colours println! but not the x before !=, TOML
    // takes a.b as a key but not the x before ==, and Python joins r to a string only when no
    // space lies between. In the Dockerfile row, from is a keyword where it opens the line and
    // plain text after RUN.
    const std::vector<Case> cases = {
        {&Languages::cpp, u"#include <x>\nMAX_SIZE foo(XMLParser)",
         {{u"#include", K::preprocessor}, {u"MAX_SIZE", K::preprocessor}, {u"foo", K::function},
          {u"XMLParser", K::type}}},
        {&Languages::rust, u"#[derive(Debug)] 'a println!(x) x != y",
         {{u"#[derive(Debug)]", K::attribute}, {u"'a", K::attribute}, {u"println!", K::preprocessor}}},
        {&Languages::swift, u"func name /* a /* b */ c */",
         {{u"func", K::keyword}, {u"name", K::declaration}, {u"/* a /* b */ c */", K::comment}}},
        {&Languages::makefile, u"CC := gcc\nall: $(OBJ)",
         {{u"CC", K::key}, {u"all", K::key}, {u"$(OBJ)", K::attribute}}},
        {&Languages::dotenv, u"export NAME=1", {{u"export", K::keyword}, {u"NAME", K::key}, {u"1", K::number}}},
        {&Languages::toml, u"[[bin]]\na.b = 1\nx == y", {{u"[[bin]]", K::type}, {u"a.b", K::key}, {u"1", K::number}}},
        {&Languages::ruby, u"defined?(x) :sym Foo::Bar", {{u"defined?", K::keyword}, {u":sym", K::number},
                                                          {u"Foo", K::type}, {u"Bar", K::type}}},
        {&Languages::sql, u"\"col\" `t` 'v'", {{u"\"col\"", K::key}, {u"`t`", K::key}, {u"'v'", K::string}}},
        {&Languages::lua, u"--[[ c ]] -- d", {{u"--[[ c ]]", K::comment}, {u"-- d", K::comment}}},
        {&Languages::python, u"r\"x\" r \"y\"", {{u"r\"x\"", K::string}, {u"\"y\"", K::string}}},
        {&Languages::dockerfile, u"from x AS y\nRUN from", {{u"from", K::keyword}, {u"AS", K::keyword},
                                                             {u"RUN", K::keyword}}},
        {&Languages::cHeader, u"@interface Foo", {{u"@interface", K::keyword}, {u"Foo", K::type}}},
    };
    for (const Case& c : cases) {
        const auto got = spans(c.text, c.language().lexer);
        EXPECT_EQ(got, c.expected) << c.language().name.toStdString() << ": " << describe(got);
    }
}

TEST(SyntaxEngine, OffsetsAreUtf16Units)
{
    // The emoji lies outside the basic plane and takes two units, 0 and 1. The space is unit 2, so
    // the keyword starts at 3; counting code points would give 2.
    const auto tokens = SyntaxHighlighter::tokens(std::u16string_view(u"😀 if"), Languages::c().lexer);
    // ASSERT stops the test here, so tokens[0] is never read from an empty vector.
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0], (Token{3, 2, K::keyword}));
}

TEST(SyntaxEngine, SpecialScannersTable)
{
    struct Case {
        const Language& (*language)();
        const char16_t* text;
        std::vector<Span> expected;
    };
    // These rows depend on context carried through the text. Inside script, a<b is code and not a
    // tag, and the closing tag is found whatever its case. A YAML block scalar runs across the
    // blank line and ends at the unindented next. In a diff, three dashes alone are a deleted
    // line, but with a space and a path they are a file header.
    const std::vector<Case> cases = {
        {&Languages::css, u"a:hover { color: #fff; margin: -1px; }",
         {{u"a", K::tag}, {u":hover", K::keyword}, {u"color", K::key}, {u"#fff", K::number}, {u"margin", K::key},
          {u"-1px", K::number}}},
        {&Languages::css, u"@media (max-width: 600px) { .a { --gap: .5em !important } }",
         {{u"@media", K::keyword}, {u"max-width", K::tag}, {u"600px", K::number}, {u".a", K::type},
          {u"--gap", K::attribute}, {u".5em", K::number}, {u"!important", K::keyword}}},
        {&Languages::html, u"<script>if (a<b) x()</SCRIPT>",
         {{u"<script", K::tag}, {u">", K::tag}, {u"if", K::keyword}, {u"x", K::function}, {u"</SCRIPT", K::tag},
          {u">", K::tag}}},
        {&Languages::html, u"<a href=\"x\">&amp; a < b<br/>",
         {{u"<a", K::tag}, {u"href", K::attribute}, {u"\"x\"", K::string}, {u">", K::tag}, {u"&amp;", K::number},
          {u"<br", K::tag}, {u"/>", K::tag}}},
        {&Languages::yaml, u"key: |\n  one\n\n  two\nnext: 1 # c",
         {{u"key", K::key}, {u"|", K::keyword}, {u"one", K::string}, {u"two", K::string}, {u"next", K::key},
          {u"1", K::number}, {u"# c", K::comment}}},
        {&Languages::yaml, u"---\n- name: &a !!str x\n\"a b\": *b",
         {{u"---", K::preprocessor}, {u"name", K::key}, {u"&a", K::attribute}, {u"!!str", K::attribute},
          {u"\"a b\"", K::key}, {u"*b", K::attribute}}},
        {&Languages::json, u"{\"a\": -Infinity, b: [true, null] // c\n}",
         {{u"\"a\"", K::key}, {u"-", K::number}, {u"Infinity", K::keyword}, {u"b", K::key}, {u"true", K::keyword},
          {u"null", K::keyword}, {u"// c", K::comment}}},
        {&Languages::diff, u"---\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n c",
         {{u"---", K::deleted}, {u"--- a/x", K::meta}, {u"+++ b/x", K::meta}, {u"@@ -1 +1 @@", K::preprocessor},
          {u"-a", K::deleted}, {u"+b", K::inserted}}},
    };
    for (const Case& c : cases) {
        const auto got = spans(c.text, c.language().lexer);
        EXPECT_EQ(got, c.expected) << c.language().name.toStdString() << ": " << describe(got);
    }
}

TEST(LanguageCatalogue, HasTheFiftyNineNamesAndSharesLexers)
{
    const QStringList expected = {
        "C", "C Header", "C++", "Objective-C", "Objective-C++", "Shader", "Swift", "Rust", "JavaScript", "TypeScript",
        "Python", "Go", "C#", "Java", "Kotlin", "Scala", "Groovy", "Gradle", "Dart", "Ruby", "PHP", "Shell", "Fish",
        "PowerShell", "SQL", "Lua", "GDScript", "Elixir", "Haskell", "Lisp", "R", "Perl", "Zig", "Julia",
        "Protocol Buffers", "GraphQL", "HCL", "CMake", "Makefile", "Dockerfile", "JSON", "JSON Lines", "YAML", "TOML",
        "INI", "Properties", "Environment", "Xcode Config", "Godot Resource", "Ignore List", "Xcode Project",
        "Strings", "HTML", "XML", "Property List", "CSS", "SCSS", "Less", "Diff"};
    QStringList names;
    // Names are collected in catalogue order, so the comparison checks the order and the count of
    // entries along with the spelling.
    for (const auto& entry : test::catalogueEntries)
        names << entry.language().name;
    EXPECT_EQ(names, expected);

    const std::u16string groovyText = fixture("groovy");
    EXPECT_EQ(spans(groovyText, Languages::gradle().lexer), spans(groovyText, Languages::groovy().lexer));
    // Compares addresses: both languages must refer to the same rules object, so equal copies
    // would fail.
    EXPECT_EQ(&Languages::gradle().lexer.rules(), &Languages::groovy().lexer.rules());
    EXPECT_TRUE(Languages::ignoreList().lexer.rules().strings.empty());
    // The word list is split at any run of blanks or line breaks, and the leading and trailing
    // ones yield no empty words, hence the size of 3 below.
    EXPECT_TRUE(Languages::words(u"  a\nb  c ").contains(u"b"));
    EXPECT_EQ(Languages::words(u"  a\nb  c ").size(), 3u);
}

TEST(LanguageCatalogue, DetectionTable)
{
    struct Case {
        const char* input;
        bool fence;
        const char* expected;   // nullptr: none
    };
    // The rows settle which rule wins. CMakeLists.txt is known by its whole name although
    // notes.txt gives nothing, dockerfile.env goes by its extension while Dockerfile.dev goes by
    // its stem, and build.gradle.kts by its last extension. Fence words follow their own mapping:
    // godot means GDScript there, while a .godot file is a Godot Resource. Fence text is cut at a
    // comma or brace, so {r} leaves nothing to look up.
    const std::vector<Case> cases = {
        {".envrc", false, "Shell"},          {".env.local", false, "Environment"}, {"prod.env", false, "Environment"},
        {"app.containerfile", false, nullptr}, {"Containerfile", false, "Dockerfile"},
        {"Dockerfile.dev", false, "Dockerfile"}, {"dockerfile.env", false, "Environment"},
        {"Makefile", false, "Makefile"},     {"Makefile.am", false, nullptr},      {"CMakeLists.txt", false, "CMake"},
        {"notes.txt", false, nullptr},       {"build.gradle.kts", false, "Kotlin"}, {"build.gradle", false, "Gradle"},
        {".gitignore", false, "Ignore List"}, {"gitignore", false, nullptr},       {"go.sum", false, "Ignore List"},
        {"Foo.H", false, "C Header"},        {"foo.mm", false, "Objective-C++"},   {"data.json", false, nullptr},
        {"Package.resolved", false, "JSON"}, {"scene.godot", false, "Godot Resource"}, {"archive.", false, nullptr},
        {".bashrc", false, "Shell"},         {".inputrc", false, nullptr},         {"", false, nullptr},
        {"lua,linenos", true, "Lua"},        {"  lua {.numberLines}", true, "Lua"}, {"c++", true, "C++"},
        {"js", true, "JavaScript"},          {"godot", true, "GDScript"},          {"CMakeLists.txt", true, "CMake"},
        {".env", true, nullptr},             {"env", true, "Environment"},         {"{r}", true, nullptr},
        {" ,{", true, nullptr},
    };
    for (const Case& c : cases) {
        const QString input = QString::fromUtf8(c.input);
        const auto found = c.fence ? Languages::detectFenceInfo(input) : Languages::detect(std::string_view(c.input));
        // A missing result is turned into the word none before comparing. In the other branch
        // found is dereferenced only inside the failure message, which is built only when
        // something was found.
        if (c.expected)
            EXPECT_EQ(found ? found->name.toStdString() : "none", c.expected) << c.input;
        else
            EXPECT_FALSE(found) << c.input << " gave " << found->name.toStdString();
    }
    // A name that is not UTF-8 matches nothing.
    EXPECT_FALSE(Languages::detect(std::string_view("a\xff.c")));
}

TEST(JSONFormatter, FormatsAsTheRulesSay)
{
    struct Case {
        QString input;
        QString expected;
    };
    // An array of plain values stays on one line, and one holding a container is broken up, as
    // [[1]] shows. Commas and escaped quotes inside a string cause no break. The trailing comma in
    // [1,] leaves a line with only the indent, since the formatter keeps what it was given.
    const std::vector<Case> cases = {
        {R"({"a":1,"b":[1,2],"c":{},"d":[{"e":null}]})",
         "{\n  \"a\": 1,\n  \"b\": [1, 2],\n  \"c\": {},\n  \"d\": [\n    {\n      \"e\": null\n    }\n  ]\n}"},
        {"[ ]", "[]"},
        {"{ \n }", "{}"},
        {"[[1]]", "[\n  [1]\n]"},
        {R"({"s":"a \" , b"})", "{\n  \"s\": \"a \\\" , b\"\n}"},
        {"[1,]", "[\n  1,\n  \n]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JSONFormatter::format(c.input), c.expected) << c.input.toStdString();

    // 60 units without the closing bracket stay on one line; 61 do not.
    const auto array = [](int width) {
        // For width 60 this is 57 digits; two quotes and the opening bracket make 60, and the
        // closing bracket is the 61st unit.
        QString inner = QString(width - 3, u'1');
        return QStringLiteral("[\"%1\"]").arg(inner.left(width - 3));
    };
    EXPECT_EQ(JSONFormatter::format(array(60)), array(60));
    EXPECT_NE(JSONFormatter::format(array(61)), array(61));

    // Level 1 gives {"a":1}. Sixty-four levels are still formatted, and from the 65th the input
    // comes back unchanged.
    const auto nested = [](int levels) {
        QString text;
        for (int k = 0; k < levels; ++k)
            text += "{\"a\":";
        text += "1";
        for (int k = 0; k < levels; ++k)
            text += "}";
        return text;
    };
    EXPECT_NE(JSONFormatter::format(nested(64)), nested(64));
    EXPECT_EQ(JSONFormatter::format(nested(65)), nested(65));
    // The digits number one less than the limit and the two brackets bring the total to one above
    // it, the smallest size that must be returned as it is.
    const QString huge = "[" + QString(JSONFormatter::unitLimit - 1, u'1') + "]";
    EXPECT_EQ(huge.size(), JSONFormatter::unitLimit + 1);
    EXPECT_EQ(JSONFormatter::format(huge), huge);
}

TEST(JSONFormatter, ValidatesStrictJson5AndInvalid)
{
    using V = JSONFormatter::Validity;
    struct Case {
        QString text;
        V expected;
    };
    const std::vector<Case> cases = {
        {"42", V::valid()},
        {"\"s\"", V::valid()},
        {"{\"a\": [1, 2.5e3, true, null]}", V::valid()},
        {"{\"a\":1,}", V::extended()},
        {"{a:1}", V::extended()},
        {"// c\n[1]", V::extended()},
        {"['x', .5, +1, 0x1F, Infinity]", V::extended()},
        {"{\"a\":}", V::invalid(1)},
        {"{\n\"a\": 1,\n\"b\": 2,\n\n\"c\": ,\n\"d\": 3\n}", V::invalid(5)},
        {"[1 2]", V::invalid(1)},
        {"", V::invalid(1)},
        {"/* open", V::invalid(1)},
    };
    for (const Case& c : cases) {
        const V got = JSONFormatter::validate(c.text);
        EXPECT_EQ(got, c.expected) << c.text.toStdString() << " gave " << int(got.kind) << " line "
                                   << got.line.value_or(-1);
    }
    // The slashes and the apostrophe lie inside double-quoted strings, so they must not count as a
    // comment or a single-quoted string.
    EXPECT_FALSE(JSONFormatter::mayHoldExtendedSyntax(R"({"url": "http://x", "q": "it's"})"));
    EXPECT_TRUE(JSONFormatter::mayHoldExtendedSyntax("{\"a\": 1 // c\n}"));
    EXPECT_TRUE(JSONFormatter::mayHoldExtendedSyntax("{'a': 1}"));
}

// A suite of its own, so the catalogue's statics are first made here, by several threads at once.
TEST(LanguageCatalogueFirstUse, SeveralThreadsAtOnceSeeTheSameEntries)
{
    // Fixtures are read before any thread starts and without calling language(), so the threads
    // share these texts read-only and the catalogue is first used by this test inside them.
    std::vector<std::u16string> texts;
    for (const auto& entry : test::catalogueEntries)
        texts.push_back(fixture(entry.fixture));
    // Sized up front, one list per thread. Each thread appends only to its own list and the outer
    // vector never grows, so no lock is needed.
    std::vector<std::vector<std::size_t>> counts(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < counts.size(); ++t) {
        // t is captured by value because the loop goes on changing it; the rest is by reference
        // and stays valid, as the threads are joined before the test ends.
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < test::catalogueEntries.size(); ++k) {
                // Each thread visits every entry once but starts 7 further on than the one before,
                // so different languages are requested at the same moment. Thread 1 begins at
                // entry 7, thread 2 at 14.
                const std::size_t e = (k + t * 7) % test::catalogueEntries.size();
                counts[t].push_back(
                    SyntaxHighlighter::tokens(texts[e], test::catalogueEntries[e].language().lexer).size());
                (void)Languages::detectFenceInfo(QStringLiteral("lua"));
            }
            // Undoes the shifted start so that position e holds the count for entry e. With 59
            // entries, thread 1 counted entry 0 at position 52, which is 7 from the end, and the
            // rotation brings it to the front. For thread 0 the shift is 0 and nothing moves.
            std::rotate(counts[t].begin(), counts[t].end() - std::ptrdiff_t((t * 7) % counts[t].size()),
                        counts[t].end());
        });
    }
    // All threads must be finished before the counts are read below.
    for (auto& thread : threads)
        thread.join();
    for (std::size_t t = 1; t < counts.size(); ++t)
        EXPECT_EQ(counts[t], counts[0]) << t;
}

} // namespace
} // namespace vf
