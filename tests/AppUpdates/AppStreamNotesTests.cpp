/*
 * Checks how release notes are picked out of AppStream catalogues, first from documents in memory
 * with read, then from files with readFile, and last across folders with find. The same component
 * is written once as XML and once as DEP-11 YAML, and both must give the text in kNotes. A result
 * has two layers: an error holds a Refusal, while a success may still hold no notes because
 * nothing matched. The file tests build plain, gzip'd, damaged and oversized catalogues in a
 * temporary tree and check whether they are read or which Refusal they bring.
 */
#include "AppUpdates/AppStreamNotes.h"

#include "TestSupport/ProgramRun.h"
#include "TestSupport/TempTree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fstream>

namespace vf {
namespace {

using AppStreamNotes::Refusal;
using AppStreamNotes::Wanted;

// The wanted release is the second of three in the second component, so taking the first component
// or the first release gives the wrong text. Both components list a 1.0, which makes the version
// alone too little to go by. The application's own description and the de and fr texts must stay
// out of the notes.
const char kCatalogue[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<components version="0.14" origin="bookworm-main">
  <component type="desktop-application">
    <id>org.example.Other</id>
    <pkgname>other</pkgname>
    <releases>
      <release version="1.0"><description><p>Not this one.</p></description></release>
    </releases>
  </component>
  <component type="desktop-application">
    <id>org.example.Viewer.desktop</id>
    <pkgname>demo-viewer</pkgname>
    <description><p>The application itself, not a release.</p></description>
    <releases>
      <release version="1.1" timestamp="1700000000">
        <description><p>Later still.</p></description>
      </release>
      <release version="1.0" timestamp="1690000000">
        <description>
          <p>Pictures   open
             faster.</p>
          <p xml:lang="de">Bilder öffnen schneller.</p>
          <ul>
            <li>Zoom with <em>two</em> fingers</li>
            <li xml:lang="fr">Zoom à deux doigts</li>
            <li>A crash on &lt;empty&gt; folders is gone</li>
          </ul>
          <ol><li>First</li><li>Second</li></ol>
        </description>
      </release>
      <release version="0.9"><description><p>Older.</p></description></release>
    </releases>
  </component>
</components>
)";

// Blanks and line breaks inside a paragraph shrink to one space, translated elements are dropped
// and escaped brackets come back as plain ones. A blank line follows the paragraph, while list
// items take one line each, and the second list follows the first without a gap.
const QString kNotes = QString::fromUtf8("Pictures open faster.\n\n• Zoom with two fingers\n• A crash on <empty> folders is "
                                         "gone\n1. First\n2. Second");

// The same component in Debian's DEP-11 form, after a header document and another component.
const char kDep11[] = R"(---
File: DEP-11
Version: '0.16'
Origin: debian-bookworm-main
---
Type: desktop-application
ID: org.example.Other
Package: other
Releases:
- version: '1.0'
  description:
    C: <p>Not this one.</p>
---
Type: desktop-application
ID: org.example.Viewer.desktop
Package: demo-viewer
Extends:
- org.example.Base
Description:
  C: <p>The application itself, not a release.</p>
Releases:
- version: '1.1'
  unix-timestamp: 1700000000
  description:
    C: <p>Later still.</p>
- version: '1.0'
  type: stable
  url:
    details: https://example.org/1.0
  description:
    de: <p>Bilder öffnen schneller.</p>
    C: >-
      <p>Pictures   open
         faster.</p>

      <ul>
        <li>Zoom with <em>two</em> fingers</li>
        <li xml:lang="fr">Zoom à deux doigts</li>
        <li>A crash on &lt;empty&gt; folders is gone</li>
      </ul>

      <ol><li>First</li><li>Second</li></ol>
- version: '0.9'
  description:
    C: <p>Older.</p>
)";

// Callers pass {} for a field they do not match by; a null version asks for the newest release.
Wanted wanted(std::vector<QString> ids, QString package, QString version)
{
    return Wanted {std::move(ids), std::move(package), std::move(version)};
}

TEST(AppStreamNotes, TheWantedReleaseOfTheWantedComponent)
{
    // Here the component itself is the root. Its id lacks the .desktop ending that the row's
    // wanted id has, the reverse of the catalogue rows, and 2.0 comes second so that taking the
    // first release would give "Three."
    const QString metainfo = QStringLiteral(R"(<?xml version="1.0"?><component><id>org.example.Viewer</id>
        <releases><release version="3.0"><description><p>Three.</p></description></release>
        <release version="2.0"><description><p>Two.</p></description></release></releases></component>)");
    // Rows with std::nullopt expect a successful read that found nothing, not a refusal. In Debian
    // versions the epoch, the revision and a +dfsg suffix must not count: 1:1.0-2 loses 1: and -2
    // and becomes 1.0, which is listed. But 1.0.1-1 becomes 1.0.1 and must not match 1.0 by its
    // prefix.
    const struct {
        const char* name;
        QByteArray document;
        Wanted wanted;
        std::optional<QString> notes;
    } cases[] = {
        // A Debian candidate matches the release of its upstream version.
        {"package, Debian version", kCatalogue, wanted({}, QStringLiteral("demo-viewer"), QStringLiteral("1:1.0-2")), kNotes},
        {"package with architecture", kCatalogue, wanted({}, QStringLiteral("demo-viewer:amd64"), QStringLiteral("1.0-1")), kNotes},
        {"repacked upstream", kCatalogue, wanted({}, QStringLiteral("demo-viewer"), QStringLiteral("1.0+dfsg-3")), kNotes},
        {"id without .desktop", kCatalogue, wanted({QStringLiteral("org.example.Viewer")}, {}, QStringLiteral("1.0")), kNotes},
        {"no version: the newest", kCatalogue, wanted({QStringLiteral("org.example.Viewer")}, {}, {}), QStringLiteral("Later still.")},
        {"a version it does not list", kCatalogue, wanted({}, QStringLiteral("demo-viewer"), QStringLiteral("2.0-1")), std::nullopt},
        {"another component's version", kCatalogue, wanted({}, QStringLiteral("demo-viewer"), QStringLiteral("0.8")), std::nullopt},
        {"a package it does not have", kCatalogue, wanted({}, QStringLiteral("viewer"), QStringLiteral("1.0")), std::nullopt},
        {"1.0 is not 1.0.1", kCatalogue, wanted({}, QStringLiteral("demo-viewer"), QStringLiteral("1.0.1-1")), std::nullopt},
        {"metainfo file", metainfo.toUtf8(), wanted({QStringLiteral("org.example.Viewer.desktop")}, {}, QStringLiteral("2.0")),
         QStringLiteral("Two.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto notes = AppStreamNotes::read(c.document, c.wanted, {});
        ASSERT_TRUE(notes.has_value()) << AppStreamNotes::describe(notes.error()).toStdString();
        EXPECT_EQ(*notes, c.notes);
        // The DEP-11 catalogue holds the same components.
        if (c.document == kCatalogue) {
            // The comparison above is by contents, so the metainfo row, which has no YAML twin, is
            // left out. In kDep11 the untranslated notes stand under C after a de entry, so they
            // have to be found by key and not by place.
            const auto yaml = AppStreamNotes::read(kDep11, c.wanted, {}, AppStreamNotes::Format::dep11);
            ASSERT_TRUE(yaml.has_value()) << AppStreamNotes::describe(yaml.error()).toStdString();
            EXPECT_EQ(*yaml, c.notes) << "DEP-11";
        }
    }
}

// Notes longer than the limit are cut there with "…", in either form of catalogue.
TEST(AppStreamNotes, LongNotesAreCutAtTheLimit)
{
    // The phrase is 11 bytes, so repeating it notesLimit / 4 times makes about 2.75 times the
    // limit. The first paragraph alone is already too long, and the cut falls inside it.
    const QByteArray words = QByteArray("many words ").repeated(AppStreamNotes::notesLimit / 4);
    const QByteArray xml = "<components><component><pkgname>demo-viewer</pkgname><releases><release version=\"1.0\">"
                           "<description><p>" + words + "</p><p>" + words + "</p></description></release></releases>"
                           "</component></components>";
    const QByteArray yaml = "---\nID: x\nPackage: demo-viewer\nReleases:\n- version: '1.0'\n  description:\n    C: <p>"
        + words + "</p><p>" + words + "</p>\n";
    for (const auto& [document, format] : {std::pair {xml, AppStreamNotes::Format::xml}, std::pair {yaml, AppStreamNotes::Format::dep11}}) {
        SCOPED_TRACE(int(format));
        const auto notes = AppStreamNotes::read(document, wanted({}, QStringLiteral("demo-viewer"), QStringLiteral("1.0")), {}, format);
        // The outer value says the document was read, the inner one that a release matched; the
        // lines below dereference both.
        ASSERT_TRUE(notes.has_value() && notes->has_value());
        // The ellipsis counts towards the limit, so notesLimit - 1 characters of text come before
        // it.
        EXPECT_EQ((*notes)->size(), AppStreamNotes::notesLimit);
        EXPECT_TRUE((*notes)->startsWith(QStringLiteral("many words many")));
        EXPECT_TRUE((*notes)->endsWith(QChar(0x2026)));
    }
}

class AppStreamFiles : public ::testing::Test {
protected:
    // The file gzip'd by the real tool.
    std::string gzipped(const std::string& path)
    {
        // -k keeps the plain file beside the .gz, so a test that wants the .gz alone removes the
        // plain one itself. The check is EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        const test::ProgramRun zipped = test::runProgram({"gzip", "-k", "-f", path});
        EXPECT_EQ(zipped.status, 0) << zipped.output;
        return path + ".gz";
    }
    test::TempTree tree;
};

TEST_F(AppStreamFiles, AGzippedCatalogueReadsAsThePlainOne)
{
    const std::string plain = tree.file("Components.xml", kCatalogue);
    const std::string zipped = gzipped(plain);
    for (const std::string& path : {plain, zipped}) {
        SCOPED_TRACE(path);
        const auto notes = AppStreamNotes::readFile(path, wanted({}, QStringLiteral("demo-viewer"), QStringLiteral("1.0-1")), {});
        ASSERT_TRUE(notes.has_value()) << AppStreamNotes::describe(notes.error()).toStdString();
        EXPECT_EQ(*notes, kNotes);
    }
}

// A catalogue of `size` bytes: a component that never matches, padded with blanks.
void writePadded(const std::string& path, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    const std::string head = "<components><component><id>x</id><description><p>";
    const std::string tail = "</p></description></component></components>";
    out << head;
    const std::string block(1 << 20, ' ');
    // size must be at least the 92 bytes of head and tail, or the unsigned subtraction wraps round
    // to a huge count. For 3 << 20 bytes, left starts at 3145636, and the loop writes two full
    // blocks and a last one of 1048484.
    for (std::size_t left = size - head.size() - tail.size(); left > 0;) {
        const std::size_t now = std::min(left, block.size());
        out.write(block.data(), std::streamsize(now));
        left -= now;
    }
    out << tail;
}

TEST_F(AppStreamFiles, HostileCataloguesAreRefused)
{
    AppStreamNotes::Settings small;
    small.limit = 1 << 20;
    const std::string bomb = tree.path("bomb.xml");
    writePadded(bomb, 3 << 20);
    const std::string bombGz = gzipped(bomb);
    // The compressed file has to be under the limit itself. Otherwise its size on disk could cause
    // the refusal, and the row would not show that unpacked bytes are counted.
    ASSERT_LT(QFile(QString::fromStdString(bombGz)).size(), small.limit);
    const std::string justUnder = tree.path("under.xml");
    writePadded(justUnder, (1 << 20) - 1);
    // Each level repeats the one before ten times, so d stands for 1000 copies of a, or 20000
    // characters. The row expects a refusal for the declarations, not for the size they expand to.
    const std::string laughs = tree.file("laughs.xml", R"(<?xml version="1.0"?>
<!DOCTYPE components [<!ENTITY a "hahahahahahahahahaha"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>
<components><component><pkgname>demo-viewer</pkgname><releases><release version="1.0">
<description><p>&d;</p></description></release></releases></component></components>)");
    // The entity names a file on the machine, whose text would end up in the notes if the parser
    // loaded it.
    const std::string external = tree.file("external.xml", R"(<?xml version="1.0"?>
<!DOCTYPE components [<!ENTITY secret SYSTEM "file:///etc/passwd">]>
<components><component><pkgname>demo-viewer</pkgname><releases><release version="1.0">
<description><p>&secret;</p></description></release></releases></component></components>)");
    // XML itself predefines just amp, lt, gt, apos and quot. There is no DOCTYPE here and so no
    // declaration to refuse, which is why the row expects malformed.
    const std::string undeclared = tree.file("undeclared.xml",
                                             "<components><component><pkgname>demo-viewer</pkgname><releases>"
                                             "<release version=\"1.0\"><description><p>&nbsp;</p></description>"
                                             "</release></releases></component></components>");
    // The first 400 bytes end inside the second component, before its package name. A reader that
    // took the early end for a normal one would report no notes instead of a refusal.
    const std::string cut = tree.file("cut.xml", std::string(kCatalogue).substr(0, 400));
    // The length 4 is given because the literal holds a zero byte, at which a plain conversion
    // would stop. The file starts like gzip, but the x bytes are not valid compressed data.
    const std::string notGzip = tree.file("fake.xml.gz", std::string("\x1f\x8b\x08\x00", 4) + std::string(100, 'x'));
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a reader
    // that simply opened the path would hang the test.
    const std::string fifo = tree.fifo("fifo.xml");
    // The YAML bomb: each alias repeats the node before it ten times.
    const std::string aliases = tree.file("aliases.yml", R"(---
a: &a ["lol", "lol", "lol", "lol", "lol", "lol", "lol", "lol", "lol"]
b: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a]
c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b]
ID: x
Package: demo-viewer
Releases:
- version: '1.0'
  description:
    C: <p>Notes.</p>
)");
    const std::string yamlCut = tree.file("cut.yml", "---\nID: x\nPackage: demo-viewer\nReleases:\n- version: [1.0\n");
    const std::string yamlBomb = tree.path("bomb.yml");
    writePadded(yamlBomb, 3 << 20);
    const std::string yamlBombGz = gzipped(yamlBomb);
    AppStreamNotes::Settings late;
    // With no time allowed at all, the expected result does not depend on how fast the machine is.
    late.timeLimit = std::chrono::milliseconds(0);
    const struct {
        const char* name;
        std::string path;
        AppStreamNotes::Settings settings;
        std::optional<Refusal> refusal;   // none: read
    } cases[] = {
        {"larger than the limit", bomb, small, Refusal::tooLarge},
        {"larger once uncompressed", bombGz, small, Refusal::tooLarge},
        {"one byte under the limit", justUnder, small, std::nullopt},
        {"internal entities", laughs, {}, Refusal::declarations},
        {"an external entity", external, {}, Refusal::declarations},
        {"an undeclared entity", undeclared, {}, Refusal::malformed},
        {"cut short", cut, {}, Refusal::malformed},
        {"not gzip inside", notGzip, {}, Refusal::malformed},
        {"a FIFO", fifo, {}, Refusal::unreadable},
        {"YAML aliases", aliases, {}, Refusal::declarations},
        {"YAML cut short", yamlCut, {}, Refusal::malformed},
        {"YAML larger once uncompressed", yamlBombGz, small, Refusal::tooLarge},
        {"past the time limit", tree.file("fine.xml", kCatalogue), late, Refusal::timedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto notes = AppStreamNotes::readFile(c.path, wanted({}, QStringLiteral("demo-viewer"), QStringLiteral("1.0")), c.settings);
        if (c.refusal) {
            // If this assertion fails, the read succeeded, so *notes is valid, though it may be an
            // empty optional.
            ASSERT_FALSE(notes.has_value()) << (*notes ? (*notes)->toStdString() : "no notes");
            EXPECT_EQ(notes.error(), *c.refusal) << AppStreamNotes::describe(notes.error()).toStdString();
        } else {
            EXPECT_TRUE(notes.has_value());
        }
    }
}

// A gzip bomb past the real limit: refused, by its size or by the time limit on a slow machine.
TEST_F(AppStreamFiles, ABombPastTheRealLimitIsRefused)
{
    const std::string bomb = tree.path("bomb.xml");
    // The call below passes default settings, so the built-in limits apply and not the small one
    // of the test above.
    writePadded(bomb, std::size_t(AppStreamNotes::fileLimit) + (1 << 20));
    const std::string zipped = gzipped(bomb);
    std::remove(bomb.c_str());
    const auto notes = AppStreamNotes::readFile(zipped, wanted({}, QStringLiteral("demo-viewer"), QStringLiteral("1.0")), {});
    ASSERT_FALSE(notes.has_value());
    EXPECT_TRUE(notes.error() == Refusal::tooLarge || notes.error() == Refusal::timedOut)
        << AppStreamNotes::describe(notes.error()).toStdString();
}

TEST_F(AppStreamFiles, FindSkipsARefusedCatalogueAndReadsTheRemotesOwn)
{
    AppStreamNotes::Settings settings;
    settings.catalogueFolders = {tree.folder("missing-not-made") + "/none", tree.folder("swcatalog/xml")};
    // A refused file must not end the search: the entity declaration rejects this one, and c-main
    // still has to be read.
    tree.file("swcatalog/xml/a-hostile.xml", "<!DOCTYPE x [<!ENTITY a \"a\">]><components/>");
    tree.file("swcatalog/xml/b-readme.txt", kCatalogue);
    gzipped(tree.file("swcatalog/xml/c-main.xml", kCatalogue));
    // With the plain copy gone, the notes have to come from the .gz.
    std::remove(tree.path("swcatalog/xml/c-main.xml").c_str());
    const Wanted package = wanted({}, QStringLiteral("demo-viewer"), QStringLiteral("1.0-2"));
    EXPECT_EQ(AppStreamNotes::find(package, std::nullopt, settings), kNotes);

    // Debian's own: apt's lists folder, where only the DEP-11 component files are catalogues.
    settings.catalogueFolders = {tree.folder("lists")};
    tree.file("lists/deb.example.org_dists_bookworm_main_binary-amd64_Packages", "Package: demo-viewer\n");
    tree.file("lists/deb.example.org_dists_bookworm_InRelease", "<components/>");
    EXPECT_EQ(AppStreamNotes::find(package, std::nullopt, settings), std::nullopt);
    gzipped(tree.file("lists/deb.example.org_dists_bookworm_main_dep11_Components-amd64.yml", kDep11));
    EXPECT_EQ(AppStreamNotes::find(package, std::nullopt, settings), kNotes);

    // A Flatpak application: only its remote's catalogue counts, not the distribution's.
    const std::string flatpak = tree.folder("flatpak");
    settings.flatpakInstallations = {tree.path("no-user-installation"), flatpak};
    // The lists folder still holds this application with notes for 1.1. The empty answer below
    // therefore shows that find does not fall back to the distribution's catalogue when a remote
    // is given.
    const Wanted app = wanted({QStringLiteral("org.example.Viewer")}, {}, QStringLiteral("1.1"));
    EXPECT_EQ(AppStreamNotes::find(app, QStringLiteral("flathub"), settings), std::nullopt);
    gzipped(tree.file("flatpak/appstream/flathub/x86_64/active/appstream.xml", kCatalogue));
    EXPECT_EQ(AppStreamNotes::find(app, QStringLiteral("flathub"), settings), QStringLiteral("Later still."));
    EXPECT_EQ(AppStreamNotes::find(app, QStringLiteral("other-remote"), settings), std::nullopt);
    // The remote's name is a folder under appstream, so a name that is not one plain folder must
    // find nothing: here one that climbs with "..", a lone dot and an empty one.
    for (const char* remote : {"../flatpak/appstream/flathub", ".", ""})
        EXPECT_EQ(AppStreamNotes::find(app, QString::fromLatin1(remote), settings), std::nullopt) << remote;
}

} // namespace
} // namespace vf
