#include "Connections/RemoteServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vf {
namespace {

using Problem = RemoteServer::Problem;

struct Typed {
    QString text;
    std::optional<Problem> problem;
    QString host = {};
    std::optional<QString> user = {};
    std::optional<std::int64_t> port = {};
    std::optional<QString> path = {};
    QString address = {};
};

TEST(RemoteServerTests, TypedAddressesGiveTheirFieldsOrTheirProblem)
{
    const QString host253 = QString(253, u'h');
    const QString user128 = QString(128, u'u');
    const std::vector<Typed> cases {
        {"  SFTP://me@fileserver:2222/srv/data ", {}, "fileserver", "me", 2222, "/srv/data", "sftp://me@fileserver:2222/srv/data"},
        {"ssh://fileserver", {}, "fileserver", {}, {}, {}, "sftp://fileserver"},
        {"FileServer", {}, "FileServer", {}, {}, {}, "sftp://FileServer"},
        {"[fe80::1%en0]:22", {}, "fe80::1%en0", {}, 22, {}, "sftp://[fe80::1%en0]:22"},
        {"fe80::1", {}, "fe80::1", {}, {}, {}, "sftp://[fe80::1]"},
        {"fileserver:", Problem::port},
        {"fileserver:abc", Problem::port},
        {"fileserver:0", Problem::port},
        {"fileserver:70000", Problem::port},
        {"fileserver:+22", {}, "fileserver", {}, 22},
        {"[::1]x", {}, "::1", {}, {}},
        {"[::1", Problem::host},
        {"fileserver/", {}, "fileserver", {}, {}, {}},
        {"fileserver/My%20Files", {}, "fileserver", {}, {}, "/My Files", "sftp://fileserver/My Files"},
        {"fileserver/%zz", {}, "fileserver", {}, {}, "/%zz"},
        {"@fileserver", {}, "fileserver", {}},
        {"a%zz@fileserver", {}, "fileserver", {}},
        {"a@b@fileserver", Problem::user},
        {"", Problem::host},
        {"-fileserver", Problem::host},
        {host253, {}, host253},
        {host253 + u'h', Problem::host},
        {user128 + "@fileserver", {}, "fileserver", user128},
        {user128 + "u@fileserver", Problem::user},
        {"me you@fileserver", Problem::user},
        {"me;x@fileserver", Problem::user},
    };
    for (const Typed& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto parsed = RemoteServer::sftp(c.text);
        if (c.problem) {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error(), *c.problem);
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << RemoteServer::message(parsed.error()).toStdString();
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->name, c.host);
        EXPECT_EQ(parsed->user, c.user);
        EXPECT_EQ(parsed->port, c.port);
        EXPECT_EQ(parsed->path, c.path);
        EXPECT_TRUE(RemoteServer::isValidID(parsed->id));
        if (!c.address.isEmpty()) {
            EXPECT_EQ(parsed->address(), c.address);
        }
    }
}

TEST(RemoteServerTests, EveryProblemHasItsSentence)
{
    const std::vector<std::pair<Problem, QString>> sentences {
        {Problem::host, "That isn’t a server name or address."},
        {Problem::user, "That user name has characters a login can’t."},
        {Problem::port, "The port has to be a number from 1 to 65535."},
        {Problem::path, "That folder path has characters a path can’t."},
        {Problem::bucket, "That isn’t a bucket name (3–63 lowercase letters, numbers, dots and hyphens)."},
        {Problem::region, "That isn’t a region (like us-east-1)."},
        {Problem::accessKey, "That isn’t an access key ID."},
    };
    for (const auto& [problem, sentence] : sentences)
        EXPECT_EQ(RemoteServer::message(problem), sentence);
}

TEST(RemoteServerTests, BucketStoresAreCheckedFieldByField)
{
    RemoteServer s3 {"6F9619FF-8B86-D011-B42D-00CF4FC964FF", RemoteServer::Kind::s3, "media", "storage"};
    for (const char* bad : {"my..bucket", "-bucket", "Bucket"}) {
        s3.bucket = QString::fromLatin1(bad);
        EXPECT_EQ(s3.validate(), Problem::bucket) << bad;
    }
    s3.bucket = "photos";
    EXPECT_EQ(s3.validate(), Problem::region);
    s3.region = "us-east-1";
    s3.accessKeyID = "ABCDEFG";
    EXPECT_EQ(s3.validate(), Problem::accessKey);
    s3.accessKeyID = "ABCDEFGH";
    EXPECT_EQ(s3.validate(), std::nullopt);
    EXPECT_EQ(s3.address(), "s3://photos (storage)");

    RemoteServer sftp {"6F9619FF-8B86-D011-B42D-00CF4FC964FF", RemoteServer::Kind::sftp, "box", "box"};
    sftp.user = QString();
    EXPECT_EQ(sftp.validate(), Problem::user);
    sftp.user.reset();
    EXPECT_EQ(sftp.validate(), std::nullopt);
}

TEST(RemoteServerTests, IdsAreUpperCaseUUIDsOnly)
{
    EXPECT_TRUE(RemoteServer::isValidID("6F9619FF-8B86-D011-B42D-00CF4FC964FF"));
    EXPECT_FALSE(RemoteServer::isValidID("6f9619ff-8b86-d011-b42d-00cf4fc964ff"));
    EXPECT_FALSE(RemoteServer::isValidID("{6F9619FF-8B86-D011-B42D-00CF4FC964FF}"));
    EXPECT_FALSE(RemoteServer::isValidID("6F9619FF8B86D011B42D00CF4FC964FF"));
}

TEST(RemoteServerTests, OnlyTheAddressedPlaceCountsAsSomewhereElse)
{
    const RemoteServer base {"6F9619FF-8B86-D011-B42D-00CF4FC964FF", RemoteServer::Kind::sftp, "box", "Box"};
    RemoteServer same = base;
    same.host = "box";
    same.name = "other";
    same.path = "/srv";
    same.accessKeyID = "ABCDEFGH";
    same.pathStyle = false;
    EXPECT_FALSE(same.reachesSomewhereElse(base));
    RemoteServer styled = base;
    styled.pathStyle = true;
    EXPECT_TRUE(styled.reachesSomewhereElse(base));
    RemoteServer ported = base;
    ported.port = 22;
    EXPECT_TRUE(ported.reachesSomewhereElse(base));
}

TEST(RemoteServerTests, SshArgumentsOfABareRecord)
{
    const RemoteServer bare {"6F9619FF-8B86-D011-B42D-00CF4FC964FF", RemoteServer::Kind::sftp, "box", "box"};
    const std::vector<std::string> expected {
        "-o", "ForwardAgent=no", "-o", "ForwardX11=no", "-o", "ClearAllForwardings=yes", "-o", "RequestTTY=no",
        "-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=3", "-o", "ConnectTimeout=20",
        "-s", "--", "box", "sftp"};
    EXPECT_EQ(bare.sshArguments(), expected);
    EXPECT_EQ(bare.sshArguments().size(), 18u);

    RemoteServer full = bare;
    full.user = "me";
    full.port = 2222;
    const auto arguments = full.sshArguments();
    EXPECT_EQ(std::vector<std::string>(arguments.begin() + 14, arguments.end()),
              (std::vector<std::string> {"-p", "2222", "-l", "me", "-s", "--", "box", "sftp"}));
}

TEST(RemoteServerTests, TerminalScript)
{
    RemoteServer server {"6F9619FF-8B86-D011-B42D-00CF4FC964FF", RemoteServer::Kind::sftp, "fileserver", "fileserver"};
    server.user = "me";
    server.port = 2222;
    const std::string script = server.terminalScript("/srv/data");
    const std::string head = "#!/bin/sh\n"
                             "# Written by VellFiles to open a shell on a server. Deletes itself; safe to remove.\n"
                             "rm -f -- \"$0\"\n"
                             "exec ";
    EXPECT_EQ(head.size(), 113u);
    EXPECT_EQ(script,
              head
                  + "'/usr/bin/ssh' '-t' '-o' 'ForwardAgent=no' '-o' 'ForwardX11=no' '-o' 'ClearAllForwardings=yes' "
                    "'-p' '2222' '-l' 'me' '--' 'fileserver' 'cd '\\''/srv/data'\\'' 2>/dev/null; exec $SHELL -l'\n");
    EXPECT_TRUE(server.terminalScript("/tmp/it's").ends_with("'fileserver' 'exec $SHELL -l'\n"));
}

std::optional<RemoteServer> decoded(const char* json)
{
    return RemoteServer::fromJSON(QJsonDocument::fromJson(json).object());
}

TEST(RemoteServerTests, StoredForm)
{
    const auto withoutPort = decoded(R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","kind":"sftp","name":"n","host":"h"})");
    ASSERT_TRUE(withoutPort);
    EXPECT_EQ(withoutPort->port, std::nullopt);
    const auto nullPort = decoded(R"({"id":"A","kind":"sftp","name":"n","host":"h","port":null})");
    ASSERT_TRUE(nullPort);
    EXPECT_EQ(nullPort->port, std::nullopt);
    EXPECT_EQ(decoded(R"({"id":"A","kind":"sftp","name":"n","host":"h","port":22})")->port, 22);

    for (const char* bad : {R"({"id":"A","kind":"sftp","host":"h"})",
                            R"({"id":"A","kind":"ftp","name":"n","host":"h"})",
                            R"({"id":"A","kind":"sftp","name":"n","host":"h","port":22.5})",
                            R"({"id":"A","kind":"sftp","name":"n","host":"h","port":"22"})",
                            R"({"id":"A","kind":"s3","name":"n","host":"h","pathStyle":1})",
                            R"({"id":"A","kind":"sftp","name":null,"host":"h"})"})
        EXPECT_FALSE(decoded(bad)) << bad;

    const auto extra = decoded(R"({"id":"A","kind":"s3","name":"n","host":"h","pathStyle":true,"colour":"red"})");
    ASSERT_TRUE(extra);
    const QJsonObject written = extra->toJSON();
    EXPECT_FALSE(written.contains("colour"));
    EXPECT_FALSE(written.contains("port"));
    EXPECT_FALSE(written.contains("user"));
    EXPECT_EQ(written.value("pathStyle"), QJsonValue(true));
    EXPECT_EQ(RemoteServer::fromJSON(written), extra);

    RemoteServer lower = *decoded(R"({"id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff","kind":"sftp","name":"n","host":"h"})");
    EXPECT_FALSE(RemoteServer::isValidID(lower.id));
}

} // namespace
} // namespace vf
