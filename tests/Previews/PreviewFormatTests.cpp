/*
 * Checks how a file's name and content type together choose a preview format, and which broader
 * types a content type counts as. The first table runs through PreviewFormat::make() and compares
 * the kind, separator and archive kind, with an empty result where no format applies. A second
 * test follows text that no name rule covers, and the last one puts pairs of types to conforms().
 */
#include "Model/ContentType.h"
#include "Model/ContentTypeConformance.h"
#include "Previews/PreviewFormat.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using K = PreviewFormat::Kind;

// The last two fields default to nullopt, so a row names them only when a separator or archive
// kind is expected.
struct KindCase {
    const char* path;
    const char* type;   // nullptr: no content type
    std::optional<K> kind;
    // A byte value: 9 is the tab and 124 the vertical bar. Comma files expect none to be set.
    std::optional<std::uint8_t> separator = std::nullopt;
    std::optional<ArchiveKind> archive = std::nullopt;
};

TEST(PreviewFormat, NameAndTypeChooseTheKind)
{
    // Names match in any case, as README.MD shows. A name can be enough, as for .zip, or not, as
    // for .mp4, which needs its type; "x.weird" is decided by type alone. A directory type
    // overrides the name: folder.md is markdown only when no type is given.
    const std::vector<KindCase> cases = {
        {"/d/README.MD", nullptr, K::markdown},
        {"/d/Package.resolved", nullptr, K::json},
        {"/d/.babelrc", nullptr, K::json},
        {"/d/x.CSV", nullptr, K::delimited},
        {"/d/x.tsv", nullptr, K::delimited, std::uint8_t(9)},
        {"/d/x.tab", nullptr, K::delimited, std::uint8_t(9)},
        {"/d/x.psv", nullptr, K::delimited, std::uint8_t(124)},
        {"/d/x.epub", "application/epub+zip", K::epub},
        {"/d/x.xlsx", nullptr, K::xlsx},
        {"/d/x.XLSM", "application/vnd.ms-excel.sheet.macroenabled.12", K::xlsx},
        {"/d/x.zip", nullptr, K::archive, std::nullopt, ArchiveKind::zip},
        {"/d/x.tar.gz", nullptr, K::archive, std::nullopt, ArchiveKind::tar},
        {"/d/x.mp4", nullptr, std::nullopt},
        {"/d/x.mp4", "video/mp4", K::video},
        {"/d/x.ogg", "audio/ogg", K::audio},
        {"/d/x.weird", "application/json", K::json},
        {"/d/x.weird", "application/geo+json", K::json},
        {"/d/x.weird", "application/pdf", K::pdf},
        {"/d/x.svg", "image/svg+xml", std::nullopt},
        {"/d/x.png", "image/png", std::nullopt},
        {"/d/folder.md", "inode/directory", std::nullopt},
        {"/d/folder.md", nullptr, K::markdown},
        {"/d/x.bin", "application/octet-stream", std::nullopt},
        // Previewing never runs anything: scripts and launchers are shown as text.
        {"/d/run", "application/x-shellscript", K::code},
        {"/d/tool", "text/x-python3", K::code},
        {"/d/app.desktop", "application/x-desktop", K::code},
        // The catalogue names source by its name alone.
        {"/d/main.cpp", nullptr, K::code},
        {"/d/Makefile", nullptr, K::code},
        {"/d/.gitignore", nullptr, K::code},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + (c.type ? c.type : "(no type)"));
        const ContentType type = c.type ? ContentType::named(QString::fromLatin1(c.type)) : ContentType();
        const auto format = PreviewFormat::make(URL::fileURL(c.path), type);
        // ASSERT ends the test on a mismatch, so past the check below both optionals are known to
        // hold a value and can be dereferenced.
        ASSERT_EQ(format.has_value(), c.kind.has_value());
        if (!format)
            continue;
        EXPECT_EQ(format->kind, *c.kind);
        EXPECT_EQ(format->separator, c.separator);
        EXPECT_EQ(format->archive, c.archive);
    }
}

TEST(PreviewFormat, UnknownTextIsCodeNamedByItsType)
{
    const ContentType plain = ContentType::named(QStringLiteral("text/plain"));
    // No rule knows the ".weird" ending, so text/plain decides.
    const auto format = PreviewFormat::make(URL::fileURL("/d/notes.weird"), plain);
    ASSERT_TRUE(format);
    ASSERT_TRUE(format->language);
    // The type's description can differ with the system's MIME database and language, so it is
    // compared with the type's own comment. The next check keeps two empty strings from passing as
    // equal.
    EXPECT_EQ(format->language->name, plain.comment());
    EXPECT_FALSE(format->language->name.isEmpty());
    EXPECT_EQ(format->language->lexer.kind(), Lexer::Case::plain);
}

TEST(ContentTypeConformance, ScriptsAreListedNotInherited)
{
    using A = AbstractContentType;
    struct Case {
        const char* type;
        A abstract;
        bool conforms;
    };
    // JSON is not a script, while JavaScript is. SVG counts as both XML and an image, but not as
    // plain text, even though XML is written as text.
    const std::vector<Case> cases = {
        {"application/json", A::script, false},
        {"application/json", A::json, true},
        {"application/javascript", A::script, true},
        {"text/x-python3", A::script, true},
        {"application/x-shellscript", A::shellScript, true},
        {"text/x-csrc", A::sourceCode, true},
        {"text/x-csrc", A::plainText, true},
        {"image/svg+xml", A::xml, true},
        {"image/svg+xml", A::image, true},
        {"image/svg+xml", A::plainText, false},
        {"video/mp4", A::audiovisualContent, true},
        {"inode/directory", A::directory, true},
        {"text/plain", A::package, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(conforms(ContentType::named(QString::fromLatin1(c.type)), c.abstract), c.conforms);
    }
    // A default-constructed type, the one used above for files without a type, does not conform
    // even to plain text.
    EXPECT_FALSE(conforms(ContentType(), A::plainText));
}

} // namespace
} // namespace vf
