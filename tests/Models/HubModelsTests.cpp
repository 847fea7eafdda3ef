#include "Models/HubModels.h"
#include "TestSupport/TempTree.h"
#include "WorkerFormats/ModelFormats.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

namespace vf {
namespace {

const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";

// Sets an environment variable for one test, putting back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

void lay(test::TempTree& tree, const std::string& folder)
{
    for (const QString& name : HubModel::sentenceEmbedding().files)
        tree.file(folder + "/" + name.toStdString(), "x");
}

TEST(HubModelsTests, FindsTheModelWhereTheHubsClientAndTheProgramPutIt)
{
    test::TempTree tree;
    const std::string hubFolder = "hub/models--sentence-transformers--all-MiniLM-L6-v2";
    lay(tree, hubFolder + "/snapshots/" + kCommit);
    tree.file(hubFolder + "/refs/main", kCommit + "\n");
    const HubModel& model = HubModel::sentenceEmbedding();
    {
        // HF_HUB_CACHE wins over HF_HOME, which wins over the user's cache folder.
        ScopedVariable cache("HF_HUB_CACHE", tree.path("hub"));
        ScopedVariable home("HF_HOME", tree.path("elsewhere"));
        EXPECT_EQ(HubModels::hubCache(), tree.path("hub"));
        const auto files = HubModels::locate(model);
        ASSERT_TRUE(files);
        EXPECT_EQ(files->commit, kCommit);
        EXPECT_EQ(files->weights, tree.path(hubFolder + "/snapshots/" + kCommit + "/model.safetensors"));
    }
    {
        ScopedVariable cache("HF_HUB_CACHE", std::nullopt);
        ScopedVariable home("HF_HOME", tree.root());
        EXPECT_EQ(HubModels::hubCache(), tree.path("hub"));
        EXPECT_TRUE(HubModels::locate(model));
    }
    {
        ScopedVariable cache("HF_HUB_CACHE", std::nullopt);
        ScopedVariable home("HF_HOME", std::nullopt);
        ScopedVariable caches("XDG_CACHE_HOME", tree.path("caches"));
        EXPECT_EQ(HubModels::hubCache(), tree.path("caches/huggingface/hub"));
    }
    // A snapshot that lacks one file, or a reference that is not a commit, is not the model.
    std::filesystem::remove(tree.path(hubFolder + "/snapshots/" + kCommit + "/vocab.txt"));
    EXPECT_FALSE(HubModels::inHubCache(model, tree.path("hub")));
    lay(tree, hubFolder + "/snapshots/" + kCommit);
    tree.file(hubFolder + "/refs/main", "main\n");
    EXPECT_FALSE(HubModels::inHubCache(model, tree.path("hub")));
    // A chosen folder holds the files by name and has no commit.
    lay(tree, "chosen");
    const auto chosen = HubModels::inFolder(model, tree.path("chosen"));
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->commit.empty());
    EXPECT_GT(chosen->revision(), 0);
}

TEST(HubModelsTests, RevisionsTellCommitsApart)
{
    ModelFiles a;
    a.commit = kCommit;
    ModelFiles b;
    b.commit = "fedcba9876543210fedcba9876543210fedcba98";
    EXPECT_GT(a.revision(), 0);
    EXPECT_NE(a.revision(), b.revision());
    EXPECT_EQ(a.revision(), ModelFiles(a).revision());
}

TEST(HubModelsTests, HashesAreTheOnesTheHubNamesFilesBy)
{
    test::TempTree tree;
    const std::string path = tree.file("hello", "hello\n");
    // `git hash-object` of the file, and `sha256sum`.
    EXPECT_EQ(HubModels::gitBlobHashOfFile(path), QStringLiteral("ce013625030ba8dba906f756967f9e9ca394464a"));
    EXPECT_EQ(HubModels::sha256OfFile(path),
              QStringLiteral("5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03"));
    EXPECT_TRUE(HubModels::sha256OfFile(tree.path("missing")).isEmpty());
}

TEST(ModelFormatsTests, RequestsAndAnswersRoundTripAndBadOnesAreRefused)
{
    const std::string request = ModelFormats::encodeRequest({"one", "", "thr\xC3\xA9"});
    EXPECT_EQ(ModelFormats::requestCount(request.substr(0, ModelFormats::headerSize)), 3u);
    std::string wrong = request.substr(0, ModelFormats::headerSize);
    wrong[0] = 'X';
    EXPECT_FALSE(ModelFormats::requestCount(wrong));
    const std::string answer = ModelFormats::encodeAnswer({{0.5f, -1.0f}, {2.0f, 0.25f}}, 2);
    const auto shape = ModelFormats::decodeAnswerHeader(answer.substr(0, ModelFormats::answerHeaderSize));
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->count, 2u);
    const auto vectors = ModelFormats::decodeVectors(answer.substr(ModelFormats::answerHeaderSize), *shape);
    EXPECT_EQ(vectors, (std::vector<std::vector<float>> {{0.5f, -1.0f}, {2.0f, 0.25f}}));
    // A body of the wrong length gives nothing, never a partial answer.
    EXPECT_TRUE(ModelFormats::decodeVectors(answer.substr(ModelFormats::answerHeaderSize + 1), *shape).empty());
    EXPECT_EQ(ModelFormats::decodeReady(ModelFormats::encodeReady(384)), 384u);
    EXPECT_FALSE(ModelFormats::decodeReady(ModelFormats::encodeReady(0)));
}

// A hub on loopback that serves one model's listing and files, with byte ranges, and records the
// ranges it was asked for.
class LocalHub {
public:
    LocalHub()
    {
        m_files["config.json"] = QByteArray("{\"hidden_size\": 4}\n");
        m_files["vocab.txt"] = QByteArray("[PAD]\n[UNK]\n[CLS]\n[SEP]\n");
        QByteArray weights;
        for (int i = 0; i < 300'000; ++i)
            weights.append(char(i * 7));
        m_files["model.safetensors"] = weights;
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()); }
    QByteArray& file(const QString& name) { return m_files[name]; }
    // Bytes served for a file differ from those listed.
    std::map<QString, QByteArray> served;
    QStringList ranges;

private:
    QByteArray listing() const
    {
        QJsonArray entries;
        for (const auto& [name, bytes] : m_files) {
            QJsonObject entry {{"type", "file"}, {"path", name}, {"size", qint64(bytes.size())}};
            if (name.endsWith(QLatin1String(".safetensors"))) {
                entry["lfs"] = QJsonObject {{"oid", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())},
                                            {"size", qint64(bytes.size())}};
                entry["oid"] = QStringLiteral("0000000000000000000000000000000000000000");
            } else {
                const QByteArray blob = "blob " + QByteArray::number(bytes.size()) + '\0' + bytes;
                entry["oid"] = QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex());
            }
            entries.append(entry);
        }
        return QJsonDocument(entries).toJson(QJsonDocument::Compact);
    }

    void serve(QTcpSocket* socket)
    {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            const QByteArray request = socket->peek(65536);
            if (!request.contains("\r\n\r\n"))
                return;
            socket->readAll();
            const QList<QByteArray> lines = request.split('\n');
            const QByteArray path = lines.front().split(' ').value(1);
            QByteArray range;
            for (const QByteArray& line : lines) {
                if (line.toLower().startsWith("range:"))
                    range = line.mid(6).trimmed();
            }
            const QByteArray repository = "sentence-transformers/all-MiniLM-L6-v2";
            QByteArray body;
            int status = 200;
            if (path == "/api/models/" + repository + "/revision/main") {
                body = QJsonDocument(QJsonObject {{"sha", QString::fromStdString(kCommit)}}).toJson();
            } else if (path == "/api/models/" + repository + "/tree/" + QByteArray::fromStdString(kCommit)) {
                body = listing();
            } else if (path.startsWith("/" + repository + "/resolve/" + QByteArray::fromStdString(kCommit) + "/")) {
                const QString name = QString::fromLatin1(path.mid(path.lastIndexOf('/') + 1));
                body = served.count(name) ? served[name] : m_files[name];
                if (!range.isEmpty()) {
                    ranges << QString::fromLatin1(name.toLatin1() + " " + range);
                    const qint64 from = range.mid(6, range.indexOf('-') - 6).toLongLong();
                    body = body.mid(from);
                    status = 206;
                }
            } else {
                status = 404;
            }
            QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 404 ? " Not Found" : " OK")
                + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
            socket->write(head + body);
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    std::map<QString, QByteArray> m_files;
    QTcpServer m_server;
};

TEST(HubDownloadTests, DownloadsCheckedFilesIntoTheModelsFolder)
{
    LocalHub hub;
    ScopedVariable endpoint("HF_ENDPOINT", hub.endpoint() + "/");
    test::TempTree tree;
    std::vector<HubModels::Progress> seen;
    const auto files = HubModels::download(HubModel::sentenceEmbedding(),
                                           [&](const HubModels::Progress& p) { seen.push_back(p); }, {}, tree.root());
    ASSERT_TRUE(files) << files.error().toStdString();
    EXPECT_EQ(files->commit, kCommit);
    QFile weights(QString::fromStdString(files->weights));
    ASSERT_TRUE(weights.open(QIODevice::ReadOnly));
    EXPECT_EQ(weights.readAll(), hub.file("model.safetensors"));
    const auto found = HubModels::downloaded(HubModel::sentenceEmbedding(), tree.root());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->weights, files->weights);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().completed, seen.back().total);
    EXPECT_EQ(seen.back().total, qint64(hub.file("config.json").size() + hub.file("vocab.txt").size()
                                          + hub.file("model.safetensors").size()));
    EXPECT_TRUE(hub.ranges.isEmpty());
}

TEST(HubDownloadTests, ResumesWhatAnEarlierDownloadLeft)
{
    LocalHub hub;
    ScopedVariable endpoint("HF_ENDPOINT", hub.endpoint());
    test::TempTree tree;
    const QByteArray& weights = hub.file("model.safetensors");
    tree.file("sentence-transformers--all-MiniLM-L6-v2/partial-" + kCommit + "/model.safetensors",
              weights.left(100'000).toStdString());
    const auto files = HubModels::download(HubModel::sentenceEmbedding(), {}, {}, tree.root());
    ASSERT_TRUE(files) << files.error().toStdString();
    EXPECT_EQ(hub.ranges, QStringList {QStringLiteral("model.safetensors bytes=100000-")});
    QFile out(QString::fromStdString(files->weights));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), weights);
}

TEST(HubDownloadTests, AFileThatDoesNotMatchItsHashIsRemovedAndNotUsed)
{
    for (const QString& name : {QStringLiteral("model.safetensors"), QStringLiteral("vocab.txt")}) {
        LocalHub hub;
        ScopedVariable endpoint("HF_ENDPOINT", hub.endpoint());
        test::TempTree tree;
        QByteArray changed = hub.file(name);
        changed[changed.size() - 2] = changed[changed.size() - 2] ^ 1;
        hub.served[name] = changed;
        const auto files = HubModels::download(HubModel::sentenceEmbedding(), {}, {}, tree.root());
        ASSERT_FALSE(files) << name.toStdString();
        EXPECT_EQ(files.error(), QStringLiteral("The downloaded file “%1” didn’t match the model hub’s hash and was removed.").arg(name));
        EXPECT_FALSE(std::filesystem::exists(tree.path("sentence-transformers--all-MiniLM-L6-v2/partial-" + kCommit + "/"
                                                       + name.toStdString())));
        EXPECT_FALSE(HubModels::downloaded(HubModel::sentenceEmbedding(), tree.root()));
    }
}

TEST(HubDownloadTests, AnUnreachableHubIsToldAndNothingIsKept)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const std::string endpointText = "http://127.0.0.1:" + std::to_string(closed.serverPort());
    closed.close();
    ScopedVariable endpoint("HF_ENDPOINT", endpointText);
    test::TempTree tree;
    const auto files = HubModels::download(HubModel::sentenceEmbedding(), {}, {}, tree.root());
    ASSERT_FALSE(files);
    EXPECT_TRUE(files.error().startsWith(QStringLiteral("The model couldn’t be downloaded: "))) << files.error().toStdString();
    EXPECT_FALSE(HubModels::downloaded(HubModel::sentenceEmbedding(), tree.root()));
}

} // namespace
} // namespace vf
