/*
 * Runs the script readers of ProjectDetector on small files written to a temporary tree and
 * compares the names, commands and summaries they return. Each helper writes one file and parses
 * it at once, so a test can call it repeatedly on the same tree and keep the earlier results. The
 * cases cover which lines count as scripts, where reading stops and which bytes spoil a file. The
 * last test compares the list with what the real make program does, so it needs make installed.
 */
#include "Dev/ProjectDetector.h"

#include "TestSupport/ProgramRun.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

namespace vf::test {
namespace {

using Runner = ProjectScript::Runner;

std::vector<QString> namesOf(const std::vector<ProjectScript>& scripts)
{
    std::vector<QString> names;
    for (const ProjectScript& script : scripts)
        names.push_back(script.name);
    return names;
}

// Decodes as UTF-8 because one expected name has letters outside ASCII.
std::vector<QString> list(std::initializer_list<const char*> names)
{
    std::vector<QString> out;
    for (const char* name : names)
        out.push_back(QString::fromUtf8(name));
    return out;
}

// Writes to the same path on each call, so a later call in a test replaces the Makefile of the
// earlier one. The targets already returned are not affected.
std::vector<ProjectScript> makeOf(TempTree& tree, std::string_view text)
{
    const std::string file = tree.file("Makefile", text);
    return ProjectDetector::makeTargets(URL::fileURL(file), URL::fileURL(tree.root(), true), QStringLiteral("Makefile"));
}

std::vector<ProjectScript> justOf(TempTree& tree, std::string_view text)
{
    const std::string file = tree.file("justfile", text);
    return ProjectDetector::justRecipes(URL::fileURL(file), URL::fileURL(tree.root(), true), QStringLiteral("justfile"));
}

std::vector<ProjectScript> packageOf(TempTree& tree, std::string_view text)
{
    // Goes through readJSON, so the size limit and broken JSON are tested along with the script
    // list itself.
    const std::string file = tree.file("package.json", text);
    return ProjectDetector::packageScripts(ProjectDetector::readJSON(URL::fileURL(file)), Runner::pnpm,
                                           URL::fileURL(tree.root(), true));
}

TEST(ProjectScripts, PackageScriptsComeInTheOrderTheFileWritesThem)
{
    TempTree tree;
    // "test" and "lint" also appear before "scripts" and as values: only what follows it counts.
    const auto scripts = packageOf(tree, R"({"name": "test", "keywords": ["lint"], "scripts": {"build": "tsc -p test",
        "test": "vitest", "n": 3, "-C": "x", "lint": "eslint ."}})");
    // "n" is left out because its value is a number, and "-C" because a name with a leading dash
    // would reach the runner as an option.
    EXPECT_EQ(namesOf(scripts), list({"build", "test", "lint"}));
    ASSERT_EQ(scripts.size(), 3u);
    const ProjectScript expected {QStringLiteral("build"), QStringLiteral("tsc -p test"), std::nullopt, Runner::pnpm,
                                  URL::fileURL(tree.root(), true), QStringLiteral("package.json")};
    EXPECT_EQ(scripts[0], expected);

    // Three ways to get an empty list: no "scripts" key, an array in its place, and JSON cut off
    // before its closing braces.
    EXPECT_TRUE(packageOf(tree, R"({"name": "x"})").empty());
    EXPECT_TRUE(packageOf(tree, R"({"scripts": ["build"]})").empty());
    EXPECT_TRUE(packageOf(tree, R"({"scripts": {"build": "tsc")").empty());
}

TEST(ProjectScripts, APackageFileOverTheLimitIsNotRead)
{
    TempTree tree;
    std::string text = R"({"scripts": {"build": "tsc"}, "pad": ")";
    // Leaves room for the closing quote and brace, so the finished text is exactly 1,048,576
    // bytes, the largest size that is still read.
    text.append(1'048'576 - text.size() - 2, 'x');
    text += "\"}";
    ASSERT_EQ(text.size(), 1'048'576u);
    EXPECT_EQ(packageOf(tree, text).size(), 1u);
    // The extra letter goes inside the padding string, so the JSON stays valid and only its size,
    // now 1,048,577 bytes, can empty the list.
    text.insert(text.size() - 2, "x");
    EXPECT_TRUE(packageOf(tree, text).empty());
}

TEST(ProjectScripts, CargoAliasesComeFromTheAliasSectionOnly)
{
    TempTree tree;
    tree.file(".cargo/config", "[alias]\nb = \"build\"\n");
    // Both config files define b, yet it is listed once. The keys jobs and c lie outside [alias],
    // and -x is dropped for its leading dash. The array form of t is joined with spaces, which
    // gives "cargo test --all".
    tree.file(".cargo/config.toml", "[build]\njobs = 4\n[alias]\n b = \"build\"\nt = [ \"test\", '--all' ]\n"
                                    "-x = \"oops\"\n\n[env]\nc = \"check\"\n");
    const auto aliases = ProjectDetector::cargoAliases(URL::fileURL(tree.root(), true));
    ASSERT_EQ(namesOf(aliases), list({"b", "t"}));
    EXPECT_EQ(aliases[0].command, QStringLiteral("cargo build"));
    EXPECT_EQ(aliases[1].command, QStringLiteral("cargo test --all"));
    EXPECT_EQ(aliases[1].source, QStringLiteral(".cargo/config.toml"));
    EXPECT_EQ(aliases[1].runner, Runner::cargo);
}

TEST(ProjectScripts, MakeTargetsReadTheRuleLinesAndTheirFirstRecipeLine)
{
    TempTree tree;
    // Lines that look like rules but must not be listed are mixed in: the special target .PHONY,
    // assignments with a colon, a pattern rule, a target named by a variable, a comment, a name
    // with a leading dash and an indented line.
    const auto targets = makeOf(tree, ".PHONY: build test\n"
                                      "CC := gcc\n"
                                      "OUT = $(CC):x\n"
                                      "build: deps ## Build the app  \n"
                                      "\t@echo building\n"
                                      "\techo second\n"
                                      "%.o: %.c\n\t$(CC) -c $<\n"
                                      "$(OUT): a\n"
                                      "# a comment: here\n"
                                      "test lint:\n\t-+ruff check\n"
                                      "build: ## Again\n\techo again\n"
                                      "-C../other:\n\techo other\n"
                                      "  indented: x\n");
    ASSERT_EQ(namesOf(targets), list({"build", "test", "lint"}));
    // The leading @ is cut and the second recipe line ignored. The later build rule changes
    // neither this command nor the summary.
    EXPECT_EQ(targets[0].command, QStringLiteral("echo building"));
    EXPECT_EQ(targets[0].summary, QStringLiteral("Build the app"));
    // Both targets of the rule "test lint" get its recipe, without the make prefixes - and +.
    EXPECT_EQ(targets[1].command, QStringLiteral("ruff check"));
    EXPECT_EQ(targets[2].command, QStringLiteral("ruff check"));
    EXPECT_EQ(targets[1].summary, std::nullopt);
    EXPECT_EQ(targets[0].runner, Runner::make);
    EXPECT_EQ(targets[0].source, QStringLiteral("Makefile"));
}

TEST(ProjectScripts, MakeStopsAtTheRuleThatReachesSixtyTargets)
{
    TempTree tree;
    // 58 targets leave room for two more, so the next rules decide how the limit of 60 acts.
    std::string first58;
    for (int i = 1; i <= 58; ++i)
        first58 += "t" + std::to_string(i) + ":\n\techo " + std::to_string(i) + "\n";

    const auto single = makeOf(tree, first58 + "t59:\n\techo 59\nt60:\n\techo 60\nt61:\n\techo 61\n");
    ASSERT_EQ(single.size(), 60u);
    // The recipe of t59 stands before the rule line of t60, so it is read before the limit is
    // reached.
    EXPECT_EQ(single[58].command, QStringLiteral("echo 59"));
    EXPECT_EQ(single[59].name, QStringLiteral("t60"));
    EXPECT_TRUE(single[59].command.isEmpty());   // reading stopped before its recipe

    // A rule naming several targets is listed whole, past 60.
    const auto shared = makeOf(tree, first58 + "t59 t60 t61:\n\techo last\nt62:\n");
    // The count jumps from 58 to 61 within one rule line. The limit takes effect after that line,
    // so t62 is not listed and the shared recipe is not read.
    ASSERT_EQ(shared.size(), 61u);
    EXPECT_EQ(shared[57].command, QStringLiteral("echo 58"));
    EXPECT_EQ(shared[60].name, QStringLiteral("t61"));
    EXPECT_TRUE(shared[60].command.isEmpty());
}

TEST(ProjectScripts, TextReadersWantStrictUTF8AndLFLines)
{
    TempTree tree;
    // CR LF is no line end: the whole file is one rule line.
    const auto crlf = makeOf(tree, "build: ## Build\r\n\techo hi\r\ntest:\r\n");
    const auto lf = makeOf(tree, "build: ## Build\n\techo hi\ntest:\n");
    ASSERT_EQ(namesOf(lf), list({"build", "test"}));
    ASSERT_EQ(namesOf(crlf), list({"build"}));
    EXPECT_TRUE(crlf[0].command.isEmpty());
    // A lone E9 or FF byte is not valid UTF-8. It discards the whole file, even though the rule
    // line before it is plain ASCII.
    EXPECT_TRUE(makeOf(tree, "build:\n\techo caf\xE9\n").empty());
    EXPECT_TRUE(justOf(tree, "build:\n  echo \xFF\n").empty());

    // Only the first MiB is read, and a character cut by it spoils the whole file.
    std::string text = "build:\n\techo ok\n#";
    // Pads to 1,048,575 bytes, one below the limit. The two-byte character then has its first byte
    // inside and its second outside, and nothing is listed. With one more x it lies wholly beyond
    // the limit and build is found.
    text.append(1'048'576 - text.size() - 1, 'x');
    EXPECT_EQ(makeOf(tree, text + "\xC3\xA9").size(), 0u);
    EXPECT_EQ(makeOf(tree, text + "x\xC3\xA9").size(), 1u);
}

TEST(ProjectScripts, JustRecipesSkipPrivateAndNonRecipeLines)
{
    TempTree tree;
    // The first six lines are settings, an alias, an export, an import, a module and a variable,
    // none of them recipes. A [private] mark holds across the comment below it up to the next
    // recipe, while a [group] mark hides nothing. The colon inside "b:c" must not end the header
    // of r, and bad.name is refused for its dot.
    const auto recipes = justOf(tree, "set shell := [\"bash\", \"-c\"]\n"
                                      "alias b := build\n"
                                      "export X := \"1\"\n"
                                      "import 'other.just'\n"
                                      "mod tools\n"
                                      "version := \"a:b\"\n"
                                      "# Build it all\n"
                                      "@build target=\"x\": deps\n"
                                      "    @-cargo build\n"
                                      "    echo second\n"
                                      "\n"
                                      "# dropped by the blank line\n"
                                      "\n"
                                      "_helper:\n  echo no\n"
                                      "[private]\n"
                                      "# still private\n"
                                      "hidden:\n  echo no\n"
                                      "r a=\"b:c\":\n  echo {{a}}\n"
                                      "bad.name:\n"
                                      "[group('x')]\n"
                                      "ünï-cødé_2:\n");
    ASSERT_EQ(namesOf(recipes), list({"build", "r", "ünï-cødé_2"}));
    EXPECT_EQ(recipes[0].command, QStringLiteral("cargo build"));
    // A comment becomes the summary only when the recipe follows it directly; r has none above it.
    EXPECT_EQ(recipes[0].summary, QStringLiteral("Build it all"));
    EXPECT_EQ(recipes[1].command, QStringLiteral("echo {{a}}"));
    EXPECT_EQ(recipes[1].summary, std::nullopt);
    EXPECT_EQ(recipes[1].runner, Runner::just);
}

// Real make runs a target named like an option as that option, which is why such names are
// left out rather than quoted.
TEST(ProjectScripts, MakeRunsWhatTheListShows)
{
    TempTree tree;
    tree.file("other/Makefile", "all:\n\t@echo other-folder\n");
    const std::string project = tree.folder("app");
    const std::string makefile = tree.file("app/Makefile", "build: ## Build\n\t@echo built\n-C../other:\n\t@echo shown\n");
    const auto targets = ProjectDetector::makeTargets(URL::fileURL(makefile), URL::fileURL(project, true),
                                                      QStringLiteral("Makefile"));
    ASSERT_EQ(namesOf(targets), list({"build"}));
    // With -n make prints the recipe instead of running it, and without the leading @, so the
    // output can be compared with the listed command. The -s switch keeps make's own folder
    // messages out of the output.
    const ProgramRun dry = runProgram({"env", "PATH=/usr/bin:/bin", "make", "-s", "-C", project, "-n", "build"});
    ASSERT_EQ(dry.status, 0) << "make is needed (build-essential)";
    EXPECT_EQ(QString::fromStdString(dry.output).trimmed(), targets[0].command);
    // Make takes the name as a second -C, relative to the first. It moves from app to other and
    // runs that Makefile, so "shown" is never printed.
    EXPECT_EQ(runProgram({"env", "PATH=/usr/bin:/bin", "make", "-s", "-C", project, "-C../other"}).output, "other-folder\n");
}

} // namespace
} // namespace vf::test
