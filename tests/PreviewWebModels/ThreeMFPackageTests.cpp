#include "PreviewWeb/ThreeMFPackage.h"

#include "Archives/ArchiveReadError.h"
#include "Files/FileReadSource.h"
#include "Platform/Error.h"
#include "Previews/PreviewError.h"

#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vf {
namespace {

const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ArchiveRuntimeEnvironment);

constexpr char rels[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel" Target="/3D/3dmodel.model" Id="rel0"/>
</Relationships>)";

enum class Outcome { payload, unsupported, tooLarge };

QJsonObject decoded(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

// What a read ended in; the payload when it gave one.
std::pair<Outcome, QJsonObject> outcome(const std::string& path, const ThreeMFPackage::Archive& archive = ThreeMFPackage::Archive::worker())
{
    try {
        return {Outcome::payload, decoded(ThreeMFPackage::payload(URL::fileURL(path), {}, archive))};
    } catch (const PreviewError& e) {
        if (e.kind() == PreviewError::Kind::unsupported)
            return {Outcome::unsupported, {}};
        EXPECT_EQ(e.text().toStdString(), "This model is too large to preview.");
        EXPECT_EQ(e.symbol().toStdString(), "exclamationmark.triangle");
        return {Outcome::tooLarge, {}};
    }
}

QByteArray part(const QJsonObject& payload, const char* key)
{
    return QByteArray::fromBase64(payload[QStringLiteral("parts")].toObject()[QLatin1String(key)].toString().toLatin1());
}

class ThreeMFPackages : public ::testing::Test {
protected:
    // A package zipped from the test's folder `name`.d.
    std::string package(const std::string& name)
    {
        const std::string script = "cd '" + tree.path(name + ".d") + "' && zip -q -X -r '../" + name + "' .";
        EXPECT_TRUE(test::shell(script)) << script;
        return tree.path(name);
    }
    // A file of `size` bytes, all zero (compressed to almost nothing).
    void zeros(const std::string& relative, off_t size)
    {
        const std::string path = tree.file(relative);
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
    }

    test::TempTree tree;
};

TEST_F(ThreeMFPackages, AnOpenSCADPackageCarriesItsRelationshipsAndItsOneModelPart)
{
    const auto [result, payload] = outcome(VF_MODEL_FIXTURES "/part.3mf");
    ASSERT_EQ(result, Outcome::payload);
    EXPECT_EQ(payload.keys(), QStringList({QStringLiteral("parts"), QStringLiteral("relationships")}));
    EXPECT_EQ(payload[QStringLiteral("parts")].toObject().keys(), QStringList{QStringLiteral("3D/3dmodel.model")});
    const QByteArray relationships = QByteArray::fromBase64(payload[QStringLiteral("relationships")].toString().toLatin1());
    EXPECT_TRUE(relationships.contains(R"(Target="/3D/3dmodel.model")")) << relationships.toStdString();
    // admesh counts 64 facets in the same part's STL.
    EXPECT_EQ(part(payload, "3D/3dmodel.model").count("<triangle "), 64);
}

TEST_F(ThreeMFPackages, ChooseModelPartsByNameAndRefuseWhatThePackageLayoutForbids)
{
    const std::string model = "<model/>";
    const std::pair<const char*, std::vector<std::pair<std::string, std::string>>> layouts[] = {
        {"plain.3mf", {{"_rels/.rels", rels}, {"3D/3dmodel.model", model}}},
        // Case decides nothing for the suffix; part-level relationships are never carried.
        {"cased.3mf", {{"_rels/.rels", rels}, {"3D/Model.MODEL", model}, {"3D/_rels/3dmodel.model.rels", rels}}},
        {"empty-part.3mf", {{"_rels/.rels", rels}, {"3D/3dmodel.model", ""}}},
        {"upper-rels.3mf", {{"_RELS/.RELS", rels}, {"3D/3dmodel.model", model}}},
        {"no-rels.3mf", {{"3D/3dmodel.model", model}}},
        {"no-model.3mf", {{"_rels/.rels", rels}, {"word/document.xml", model}}},
    };
    for (const auto& [name, files] : layouts) {
        for (const auto& [member, content] : files)
            tree.file(std::string(name) + ".d/" + member, content);
        package(name);
    }
    // A folder whose name ends in ".model" is chosen by its name and then refused.
    tree.file("folder.3mf.d/_rels/.rels", rels);
    tree.file("folder.3mf.d/3D/x.model/inside.txt", "x");
    package("folder.3mf");
    tree.file("not-a-zip.3mf", "PK but not really");

    struct Case {
        const char* name;
        Outcome result;
        QStringList parts;
    };
    const Case cases[] = {
        {"plain.3mf", Outcome::payload, {QStringLiteral("3D/3dmodel.model")}},
        {"cased.3mf", Outcome::payload, {QStringLiteral("3D/Model.MODEL")}},
        {"empty-part.3mf", Outcome::payload, {QStringLiteral("3D/3dmodel.model")}},
        {"upper-rels.3mf", Outcome::unsupported, {}},
        {"no-rels.3mf", Outcome::unsupported, {}},
        {"no-model.3mf", Outcome::unsupported, {}},
        {"folder.3mf", Outcome::unsupported, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [result, payload] = outcome(tree.path(c.name));
        EXPECT_EQ(result, c.result);
        if (result != Outcome::payload)
            continue;
        EXPECT_EQ(payload[QStringLiteral("parts")].toObject().keys(), c.parts);
        EXPECT_EQ(QByteArray::fromBase64(payload[QStringLiteral("relationships")].toString().toLatin1()), QByteArray(rels));
        EXPECT_EQ(part(payload, c.parts.first().toUtf8().constData()),
                  std::string(c.name) == "empty-part.3mf" ? QByteArray() : QByteArray::fromStdString(model));
    }
    // What the worker refuses reaches the caller unchanged.
    EXPECT_THROW(outcome(tree.path("not-a-zip.3mf")), ArchiveReadError);
}

// The viewer's XML parser expands entities (a kilobyte of nested ones grew the renderer by
// gigabytes) and compares every attribute of a tag with every other one: such parts are refused
// here, and the page never gets them.
TEST_F(ThreeMFPackages, PartsThatDeclareEntitiesOrOverloadATagNeverReachTheViewer)
{
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE model [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><model xmlns=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\">&l9;</model>";
    ASSERT_LT(laughs.size(), 1'100u);
    const std::string model = "<model xmlns=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\" unit=\"mm\">"
                              "<!-- a comment --><resources/><build/></model>";
    std::string vertex = "<vertex";
    for (int i = 0; i < 300'000; ++i)
        vertex += " x" + std::to_string(i) + "=\"0\"";
    vertex += "/>";
    std::string widest = "<vertex";
    for (int i = 0; i < ThreeMFPackage::xmlAttributeLimit; ++i)
        widest += " x" + std::to_string(i) + "=\"0\"";
    widest += "/>";
    const auto withModel = [&](const std::string& inside) {
        return model.substr(0, model.find("<resources/>")) + inside + "</model>";
    };
    std::string declaredRels = rels;
    declaredRels.insert(declaredRels.find("<Relationships"), "<!doctype Relationships>");
    const struct {
        const char* name;
        std::string relationships;
        std::string model;
        Outcome result;
    } cases[] = {
        {"plain", rels, model, Outcome::payload},
        {"billion laughs", rels, laughs, Outcome::unsupported},
        {"a DOCTYPE in the relationships", declaredRels, model, Outcome::unsupported},
        {"an entity declared in a comment", rels, withModel("<!-- <!Entity x \"y\"> -->"), Outcome::unsupported},
        {"a tag of 300,000 attributes", rels, withModel(vertex), Outcome::unsupported},
        {"a tag at the attribute limit", rels, withModel(widest), Outcome::payload},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "case" + std::to_string(index++) + ".3mf";
        tree.file(name + ".d/_rels/.rels", c.relationships);
        tree.file(name + ".d/3D/3dmodel.model", c.model);
        const auto [result, payload] = outcome(package(name));
        EXPECT_EQ(result, c.result);
        if (result == Outcome::payload) {
            EXPECT_EQ(part(payload, "3D/3dmodel.model"), QByteArray::fromStdString(c.model));
        }
    }
}

TEST_F(ThreeMFPackages, ModelPartsAreReadWithinTheirOwnAndTheirJointBudgets)
{
    constexpr off_t mebibytes16 = 16 * 1024 * 1024;
    const std::pair<const char*, std::vector<off_t>> layouts[] = {
        {"two-full.3mf", {mebibytes16, mebibytes16}},
        {"one-over.3mf", {mebibytes16 + 1}},
        {"jointly-over.3mf", {mebibytes16, mebibytes16 + 1}},
    };
    for (const auto& [name, sizes] : layouts) {
        tree.file(std::string(name) + ".d/_rels/.rels", rels);
        for (std::size_t i = 0; i < sizes.size(); ++i)
            zeros(std::string(name) + ".d/3D/" + std::to_string(i) + ".model", sizes[i]);
        package(name);
    }
    const auto [full, payload] = outcome(tree.path("two-full.3mf"));
    EXPECT_EQ(full, Outcome::payload);
    EXPECT_EQ(part(payload, "3D/0.model").size() + part(payload, "3D/1.model").size(), 2 * mebibytes16);
    EXPECT_EQ(outcome(tree.path("one-over.3mf")).first, Outcome::tooLarge);
    EXPECT_EQ(outcome(tree.path("jointly-over.3mf")).first, Outcome::tooLarge);
}

// An archive of the test's own listing that counts the worker runs it stands for.
struct CountingArchive {
    std::vector<ArchiveRecord> records;
    std::map<QString, QByteArray> bodies;
    int lists = 0;
    int reads = 0;

    ThreeMFPackage::Archive archive()
    {
        return {
            [this](const FileReadSource&, const CancelToken&) {
                ++lists;
                return ArchiveReadListing{records, ArchiveReadListing::Complete{}};
            },
            [this](const FileReadSource&, const QStringList& member, const CancelToken&) {
                ++reads;
                return bodies[member.join(u'/')];
            },
        };
    }
    void add(const QString& path, std::int64_t size, QByteArray body = {})
    {
        records.push_back({path.split(u'/'), 1, size, {}, std::nullopt});
        bodies[path] = std::move(body);
    }
};

TEST_F(ThreeMFPackages, LimitsKnownFromTheListingOrTheFileSizeRefuseBeforeAnyMemberIsRead)
{
    const std::string small = tree.file("small.3mf", "x");
    struct Case {
        const char* name;
        int parts;
        Outcome result;
        int reads;
    };
    // A package costs one listing, one read for the relationships and one per model part.
    const Case cases[] = {{"32 parts", 32, Outcome::payload, 33}, {"33 parts", 33, Outcome::tooLarge, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingArchive fake;
        fake.add(QStringLiteral("_rels/.rels"), 3, "rel");
        for (int i = 0; i < c.parts; ++i)
            fake.add(QStringLiteral("3D/%1.model").arg(i), 1, "m");
        const auto [result, payload] = outcome(small, fake.archive());
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(fake.lists, 1);
        EXPECT_EQ(fake.reads, c.reads);
        if (result == Outcome::payload) {
            EXPECT_EQ(payload[QStringLiteral("parts")].toObject().size(), c.parts);
        }
    }

    const std::pair<off_t, int> sizes[] = {{67'108'864, 1}, {67'108'865, 0}};
    for (const auto& [size, lists] : sizes) {
        SCOPED_TRACE(size);
        zeros("big.3mf", size);
        CountingArchive fake;   // its empty listing has no model part
        const Outcome result = outcome(tree.path("big.3mf"), fake.archive()).first;
        EXPECT_EQ(result, lists ? Outcome::unsupported : Outcome::tooLarge);
        EXPECT_EQ(fake.lists, lists);
    }
}

TEST_F(ThreeMFPackages, AMemberReadLargerThanItsListingIsRefused)
{
    const std::string small = tree.file("small.3mf", "x");
    const std::pair<const char*, Outcome> cases[] = {{"relationships", Outcome::unsupported}, {"model", Outcome::unsupported}};
    for (const auto& [which, expected] : cases) {
        SCOPED_TRACE(which);
        CountingArchive fake;
        const bool relationships = std::string(which) == "relationships";
        fake.add(QStringLiteral("_rels/.rels"), 3, relationships ? QByteArray(1'048'577, 'r') : QByteArray("rel"));
        // The model's listing claims a size within the budget; the bytes overrun the whole budget.
        fake.add(QStringLiteral("3D/3dmodel.model"), 1, relationships ? QByteArray("m") : QByteArray(16'777'217, 'm'));
        EXPECT_EQ(outcome(small, fake.archive()).first, expected);
    }
}

TEST_F(ThreeMFPackages, ACancelledReadStopsBeforeTheListing)
{
    CountingArchive fake;
    CancelSource source;
    source.cancel();
    EXPECT_THROW(ThreeMFPackage::payload(URL::fileURL(VF_MODEL_FIXTURES "/part.3mf"), source.token(), fake.archive()),
                 Cancelled);
    EXPECT_EQ(fake.lists, 0);
}

} // namespace
} // namespace vf
