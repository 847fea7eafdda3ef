#include "Platform/UserDefaults.h"

#include "Platform/SerialQueue.h"
#include "TestSupport/HostileFiles.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/SettingsWrites.h"
#include "TestSupport/TempTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <random>
#include <thread>
#include <future>
#include <limits>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using vf::UserDefaults;
using vf::test::SettingsWrites;
using vf::test::TempTree;
using vf::test::waitUntil;

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Points XDG_CONFIG_HOME at a temporary folder for one test.
class ConfigHome {
public:
    explicit ConfigHome(const std::string& path) : m_old(qgetenv("XDG_CONFIG_HOME")), m_had(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(path));
    }
    ~ConfigHome()
    {
        if (m_had)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

private:
    QByteArray m_old;
    bool m_had;
};

// The stored form of every value in a settings file, as read from the disk.
QJsonObject onDisk(const QString& suite)
{
    return QJsonDocument::fromJson(fileBytes(UserDefaults::fileForDomain(suite))).object();
}

// Keeps the settings writer busy until released, so that changes pile up behind it.
class HeldWriter {
public:
    HeldWriter()
    {
        UserDefaults::writeQueue().async([released = m_release.get_future().share()] { released.wait(); });
    }
    ~HeldWriter() { release(); }
    HeldWriter(const HeldWriter&) = delete;
    HeldWriter& operator=(const HeldWriter&) = delete;

    void release()
    {
        if (!m_released) {
            m_released = true;
            m_release.set_value();
        }
    }

private:
    std::promise<void> m_release;
    bool m_released = false;
};

// The warnings logged while it lives.
class LoggedWarnings {
public:
    LoggedWarnings()
    {
        std::lock_guard lock(s_mutex);
        s_current = this;
        m_previous = qInstallMessageHandler(&LoggedWarnings::collect);
    }
    ~LoggedWarnings()
    {
        qInstallMessageHandler(m_previous);
        std::lock_guard lock(s_mutex);
        s_current = nullptr;
    }
    LoggedWarnings(const LoggedWarnings&) = delete;
    LoggedWarnings& operator=(const LoggedWarnings&) = delete;

    QStringList messages() const
    {
        std::lock_guard lock(s_mutex);
        return m_messages;
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        std::lock_guard lock(s_mutex);
        if (s_current && type == QtWarningMsg)
            s_current->m_messages.append(QString::fromLatin1(context.category) + QLatin1String(": ") + message);
    }

    static inline std::mutex s_mutex;
    static inline LoggedWarnings* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// One value of every kind, nested ones included.
QVariantMap everyKind()
{
    QByteArray binary("\x00\xFF\x01zz", 5);
    return {
        {QStringLiteral("yes"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("big"), QVariant(std::numeric_limits<qint64>::max())},
        {QStringLiteral("negative"), QVariant(qint64(-42))},
        {QStringLiteral("wholeReal"), 1.0},
        {QStringLiteral("real"), -0.1},
        {QStringLiteral("infinite"), inf},
        {QStringLiteral("text"), QString::fromUtf8("caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D")},
        {QStringLiteral("numericText"), QStringLiteral("12")},
        {QStringLiteral("binary"), binary},
        {QStringLiteral("list"), QVariantList{1, 2.5, QStringLiteral("x"), QVariantList{true}}},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("k"), QVariant(qint64(7))}, {QStringLiteral("d"), QByteArray("ab")}}},
    };
}

void expectSameKindAndValue(const QVariant& got, const QVariant& want, const QString& key)
{
    SCOPED_TRACE(key.toStdString());
    ASSERT_TRUE(got.isValid());
    ASSERT_EQ(UserDefaults::kindOf(got), UserDefaults::kindOf(want));
    switch (*UserDefaults::kindOf(want)) {
    case UserDefaults::Kind::array: {
        const QVariantList a = got.toList(), b = want.toList();
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            expectSameKindAndValue(a[i], b[i], key + QString::number(i));
        break;
    }
    case UserDefaults::Kind::dictionary: {
        const QVariantMap a = got.toMap(), b = want.toMap();
        ASSERT_EQ(a.keys(), b.keys());
        for (const QString& k : b.keys())
            expectSameKindAndValue(a[k], b[k], key + QLatin1Char('.') + k);
        break;
    }
    case UserDefaults::Kind::integer:
        EXPECT_EQ(got.toLongLong(), want.toLongLong());
        break;
    case UserDefaults::Kind::real:
        EXPECT_EQ(got.toDouble(), want.toDouble());
        break;
    default:
        EXPECT_EQ(got, want);
    }
}

} // namespace

// Run only as the second process of KeepsEveryKindAcrossProcesses.
TEST(UserDefaultsChild, DISABLED_WritesEveryKind)
{
    const QString suite = qEnvironmentVariable("VF_DEFAULTS_SUITE");
    ASSERT_FALSE(suite.isEmpty());
    UserDefaults defaults(suite);
    const QVariantMap values = everyKind();
    for (auto it = values.begin(); it != values.end(); ++it)
        ASSERT_TRUE(defaults.set(it.key(), it.value()));
    defaults.setDouble(QStringLiteral("nan"), notANumber);
}

TEST(UserDefaults, KeepsEveryKindAcrossProcesses)
{
    TempTree tree;
    const QString suite = qs(tree.path("child/suite"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VF_DEFAULTS_SUITE"), suite);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=UserDefaultsChild.DISABLED_WritesEveryKind")});
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

    UserDefaults defaults(suite);
    const QVariantMap values = everyKind();
    for (auto it = values.begin(); it != values.end(); ++it)
        expectSameKindAndValue(defaults.object(it.key()), it.value(), it.key());
    EXPECT_TRUE(std::isnan(defaults.object(QStringLiteral("nan")).toDouble()));
    EXPECT_EQ(defaults.persistentDomain(suite).size(), values.size() + 1);
}

TEST(UserDefaults, TypedReadsGiveNoneForOtherKinds)
{
    TempTree tree;
    UserDefaults defaults(qs(tree.path("suite")));
    for (auto [key, value] : everyKind().asKeyValueRange())
        defaults.set(key, value);

    const QString keys[] = {QStringLiteral("yes"), QStringLiteral("big"), QStringLiteral("real"), QStringLiteral("text"),
                            QStringLiteral("binary"), QStringLiteral("list"), QStringLiteral("map")};
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        const auto kind = UserDefaults::kindOf(defaults.object(key));
        EXPECT_EQ(defaults.string(key).has_value(), kind == UserDefaults::Kind::string);
        EXPECT_EQ(defaults.data(key).has_value(), kind == UserDefaults::Kind::data);
        EXPECT_EQ(defaults.array(key).has_value(), kind == UserDefaults::Kind::array);
        EXPECT_EQ(defaults.dictionary(key).has_value(), kind == UserDefaults::Kind::dictionary);
    }
    EXPECT_FALSE(defaults.string(QStringLiteral("absent")));
    EXPECT_FALSE(defaults.object(QStringLiteral("absent")).isValid());
}

TEST(UserDefaults, ConvertingReads)
{
    const struct {
        QVariant value;
        bool asBool;
        qint64 asInteger;
        double asDouble;
    } cases[] = {
        {QVariant(), false, 0, 0},
        {true, true, 1, 1},
        {QVariant(qint64(-3)), true, -3, -3},
        {2.9, true, 2, 2.9},
        {-2.9, true, -2, -2.9},
        {0.0, false, 0, 0},
        {QStringLiteral(" 42abc"), true, 42, 42},
        {QStringLiteral("-7.5"), true, -7, -7.5},
        {QStringLiteral("YES"), true, 0, 0},
        {QStringLiteral("true"), true, 0, 0},
        {QStringLiteral("no"), false, 0, 0},
        {QStringLiteral("000"), false, 0, 0},
        {QStringLiteral("99999999999999999999"), true, std::numeric_limits<qint64>::max(), 1e20},
        {QByteArray("1"), false, 0, 0},
        {QVariantList{1}, false, 0, 0},
        {1e300, true, std::numeric_limits<qint64>::max(), 1e300},
        {-inf, true, std::numeric_limits<qint64>::min(), -inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(UserDefaults::toBool(c.value), c.asBool);
        EXPECT_EQ(UserDefaults::toInteger(c.value), c.asInteger);
        EXPECT_EQ(UserDefaults::toDouble(c.value), c.asDouble);
    }
    // NaN converts to 0 rather than to whatever the processor makes of it.
    EXPECT_EQ(UserDefaults::toInteger(notANumber), 0);
}

// Run only as the child of AKilledWriteLeavesNoTemporaryBehind: writes until it is killed.
TEST(UserDefaultsChild, DISABLED_WritesUntilKilled)
{
    UserDefaults defaults(qEnvironmentVariable("VF_DEFAULTS_SUITE"));
    const QString padding(20'000, QLatin1Char('x'));
    for (qint64 i = 0;; ++i) {
        defaults.setString(QStringLiteral("padding"), padding + QString::number(i));
        ASSERT_TRUE(defaults.synchronize());
    }
}

// The file's inode, 0 when it is missing: a replaced file has another.
ino_t inodeOf(const QString& file)
{
    struct stat status {};
    return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_ino : 0;
}

// The names beside the settings file that look like its temporaries.
QStringList temporariesBeside(const QString& file)
{
    const QFileInfo info(file);
    return QDir(info.path()).entryList({info.fileName() + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden);
}

TEST(UserDefaults, AKilledWriteLeavesNoTemporaryBehind)
{
    TempTree tree;
    const QString suite = qs(tree.path("config/suite"));
    const QString file = UserDefaults::fileForDomain(suite);
    std::mt19937 random(std::random_device{}());
    for (int run = 0; run < 30; ++run) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VF_DEFAULTS_SUITE"), suite);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=UserDefaultsChild.DISABLED_WritesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(file); }, std::chrono::seconds(30)));
        // Somewhere in the middle of a write: the child replaces the file again and again, and is
        // killed once it has done so a few times.
        const int replacements = 1 + int(random() % 4);
        int replaced = 0;
        ino_t last = inodeOf(file);
        ASSERT_TRUE(waitUntil(
            [&] {
                const ino_t now = inodeOf(file);
                if (now != last) {
                    last = now;
                    ++replaced;
                }
                return replaced >= replacements;
            },
            std::chrono::seconds(30)));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "run " << run << " ended before the kill";
    }
    // A kill in the instant between naming the written file and putting it in place leaves that
    // name; the next start's first read removes it, as each child's did for the run before it.
    UserDefaults next(suite);
    EXPECT_TRUE(next.string(QStringLiteral("padding")).has_value());
    EXPECT_EQ(temporariesBeside(file), QStringList{});
    EXPECT_TRUE(onDisk(suite).contains(QStringLiteral("padding")));
}

// What a writer of an earlier version left goes at the next start; names of another pattern stay.
TEST(UserDefaults, StaleTemporariesGoWhenTheSettingsAreFirstRead)
{
    TempTree tree;
    const QString suite = qs(tree.path("config/suite"));
    {
        UserDefaults earlier(suite);
        earlier.setInteger(QStringLiteral("a"), 1);
        ASSERT_TRUE(earlier.synchronize());
    }
    for (const char* name : {"suite.json.Ab3xYz", "suite.json.000000", "suite.json.keep", "suite.json.Ab3xYz7",
                             "other.json.Ab3xYz"})
        tree.file(std::string("config/") + name, "left");
    tree.folder("config/suite.json.folder");
    UserDefaults defaults(suite);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("a")), 1);
    EXPECT_EQ(QDir(qs(tree.path("config"))).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("other.json.Ab3xYz"), QStringLiteral("suite.json"),
                           QStringLiteral("suite.json.Ab3xYz7"), QStringLiteral("suite.json.folder"),
                           QStringLiteral("suite.json.keep")}));
}

TEST(UserDefaults, WritesAPrivateFileAtomically)
{
    TempTree tree;
    ConfigHome home(tree.path("config"));
    UserDefaults defaults(QStringLiteral("dev.vellfiles.check"));
    const QString file = UserDefaults::fileForDomain(QStringLiteral("dev.vellfiles.check"));
    EXPECT_EQ(file, qs(tree.path("config/VellFiles/dev.vellfiles.check.json")));

    EXPECT_FALSE(QFile::exists(file)) << "reading writes nothing";
    defaults.object(QStringLiteral("x"));
    EXPECT_FALSE(QFile::exists(file));

    defaults.setInteger(QStringLiteral("x"), 1);
    ASSERT_TRUE(defaults.synchronize());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(tree.path("config/VellFiles").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(qs(tree.path("config/VellFiles"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("dev.vellfiles.check.json")});

    // Another object over the same domain sees the value at once.
    UserDefaults other(QStringLiteral("dev.vellfiles.check"));
    EXPECT_EQ(other.integerForKey(QStringLiteral("x")), 1);
    other.remove(QStringLiteral("x"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("x")));

    defaults.removePersistentDomain(QStringLiteral("dev.vellfiles.check"));
    EXPECT_TRUE(defaults.persistentDomain(QStringLiteral("dev.vellfiles.check")).isEmpty());
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_FALSE(QFile::exists(file));
}

// Changing values writes nothing on the changing thread: the writer's thread writes the whole
// burst once, a moment later.
TEST(UserDefaults, ABurstOfChangesIsWrittenOnceOnTheWriterThread)
{
    TempTree tree;
    const QString suite = qs(tree.path("suite"));
    SettingsWrites writes;
    UserDefaults defaults(suite);
    {
        HeldWriter held;
        for (int i = 0; i < 100; ++i)
            defaults.setInteger(QStringLiteral("count"), i);
        defaults.setString(QStringLiteral("name"), QStringLiteral("last"));
        defaults.setBool(QStringLiteral("gone"), true);
        defaults.remove(QStringLiteral("gone"));
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("count")), 99) << "the values in memory are current";
        EXPECT_TRUE(writes.of(suite).empty());
        EXPECT_FALSE(QFile::exists(UserDefaults::fileForDomain(suite)));
    }
    ASSERT_TRUE(waitUntil([&] { return !writes.of(suite).empty(); }));
    const auto reports = writes.of(suite);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].succeeded);
    EXPECT_FALSE(reports[0].removal);
    EXPECT_NE(reports[0].thread, QThread::currentThreadId());
    EXPECT_EQ(reports[0].fsyncs, 2) << "the file and its folder";
    const QJsonObject stored = onDisk(suite);
    EXPECT_EQ(stored.keys(), (QStringList {QStringLiteral("count"), QStringLiteral("name")}));
    EXPECT_EQ(stored.value(QLatin1String("count")).toObject().value(QLatin1String("integer")).toInteger(), 99);
    EXPECT_EQ(stored.value(QLatin1String("name")).toObject().value(QLatin1String("string")).toString(),
              QStringLiteral("last"));

    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(writes.of(suite).size(), 1u) << "nothing was left to write";
}

// A domain's folder is taken when it is opened. A write still pending when XDG_CONFIG_HOME changes
// (tests change it between their cases) goes there, and the writer's thread reads no variable on
// the way: reading the environment while another thread sets it is a race.
TEST(UserDefaults, APendingWriteGoesWhereItsDomainWasOpenedWhateverTheEnvironmentSaysSince)
{
    TempTree tree;
    const std::string first = tree.folder("first");
    const std::string second = tree.folder("second");
    const ConfigHome config(first);
    const QString suite = QStringLiteral("dev.vellfiles.moved-config-test");
    const QString file = UserDefaults::fileForDomain(suite);
    ASSERT_EQ(file, qs(first + "/VellFiles/dev.vellfiles.moved-config-test.json"));
    SettingsWrites writes;
    UserDefaults defaults(suite);
    // The write waits out the writer's delay; the variable changes meanwhile, with nothing handed
    // to the writer after it.
    defaults.setString(QStringLiteral("k"), QStringLiteral("v"));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(second));
    const auto written = [&] {
        std::vector<UserDefaults::WriteReport> mine;
        for (const auto& report : writes.all())
            if (report.file == file)
                mine.push_back(report);
        return mine;
    };
    ASSERT_TRUE(waitUntil([&] { return !written().empty(); }));
    const auto reports = written();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].succeeded);
    EXPECT_NE(reports[0].thread, QThread::currentThreadId()) << "written by the writer";
    EXPECT_EQ(QJsonDocument::fromJson(fileBytes(file)).object().value(QLatin1String("k")).toObject()
                  .value(QLatin1String("string")).toString(),
              QStringLiteral("v"));
    EXPECT_FALSE(QFileInfo::exists(qs(second + "/VellFiles")));
}

// What exit does: every domain's pending changes are written at once, on the calling thread.
TEST(UserDefaults, SynchronizingAllWritesThePendingChangesOfEveryDomain)
{
    TempTree tree;
    const QString first = qs(tree.path("first")), second = qs(tree.path("second"));
    SettingsWrites writes;
    UserDefaults a(first), b(second), untouched(qs(tree.path("untouched")));
    HeldWriter held;
    a.setString(QStringLiteral("k"), QStringLiteral("v"));
    b.setInteger(QStringLiteral("n"), 7);
    b.setInteger(QStringLiteral("n"), 8);
    ASSERT_FALSE(QFile::exists(UserDefaults::fileForDomain(first)));

    EXPECT_TRUE(UserDefaults::synchronizeAll());
    EXPECT_EQ(onDisk(first).value(QLatin1String("k")).toObject().value(QLatin1String("string")).toString(),
              QStringLiteral("v"));
    EXPECT_EQ(onDisk(second).value(QLatin1String("n")).toObject().value(QLatin1String("integer")).toInteger(), 8);
    EXPECT_EQ(writes.of(first).size(), 1u);
    EXPECT_EQ(writes.of(second).size(), 1u);
    EXPECT_TRUE(writes.of(qs(tree.path("untouched"))).empty());
    EXPECT_FALSE(QFile::exists(UserDefaults::fileForDomain(qs(tree.path("untouched")))));
}

// When its last object goes, a domain's pending changes are written before the object is gone:
// the files may go right after it, and no write may follow.
TEST(UserDefaults, TheLastObjectOfADomainWritesWhatIsPendingAsItGoes)
{
    TempTree tree;
    const QString suite = qs(tree.path("suite"));
    SettingsWrites writes;
    HeldWriter held;
    {
        UserDefaults first(suite);
        first.setString(QStringLiteral("k"), QStringLiteral("v"));
        {
            UserDefaults second(suite);
            second.setInteger(QStringLiteral("n"), 1);
        }
        EXPECT_TRUE(writes.of(suite).empty()) << "another object still uses the domain";
    }
    ASSERT_EQ(writes.of(suite).size(), 1u);
    EXPECT_EQ(writes.of(suite).front().thread, QThread::currentThreadId());
    const QJsonObject stored = onDisk(suite);
    EXPECT_EQ(stored.value(QLatin1String("k")).toObject().value(QLatin1String("string")).toString(), QStringLiteral("v"));
    EXPECT_EQ(stored.value(QLatin1String("n")).toObject().value(QLatin1String("integer")).toInteger(), 1);
}

// A write that fails keeps the value in memory, says so, and is made by the next attempt.
TEST(UserDefaults, AFailedWriteKeepsTheValueAndIsLogged)
{
    const struct {
        const char* name;
        const char* suite;
        std::function<void(TempTree&)> block;
        std::function<void(TempTree&)> unblock;
    } cases[] = {
        {"a file in the folder's place", "plain/suite",
         [](TempTree& t) { t.file("plain", "x"); },
         [](TempTree& t) {
             ::unlink(t.path("plain").c_str());
             t.folder("plain");
         }},
        // A link is never followed, not even once it leads to a folder: it has to make way.
        {"a link to nowhere in the folder's place", "link/suite",
         [](TempTree& t) { t.symlink("link", "nowhere"); },
         [](TempTree& t) {
             t.folder("nowhere");
             ::unlink(t.path("link").c_str());
             t.folder("link");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const QString suite = qs(tree.path(c.suite));
        c.block(tree);
        SettingsWrites writes;
        UserDefaults defaults(suite);
        // Only the attempts made here: the writer's own comes after them.
        HeldWriter held;
        {
            LoggedWarnings warnings;
            defaults.setString(QStringLiteral("k"), QStringLiteral("kept"));
            EXPECT_FALSE(defaults.synchronize());
            // The refused folder has its own line besides (told once for the folder).
            const QStringList logged = warnings.messages().filter(QLatin1String("vellfiles.defaults: "));
            ASSERT_EQ(logged.size(), 1) << warnings.messages().join(u'\n').toStdString();
            EXPECT_TRUE(logged.front().startsWith(QLatin1String("vellfiles.defaults: Settings are kept in memory only")))
                << logged.front().toStdString();
        }
        EXPECT_EQ(defaults.string(QStringLiteral("k")), QStringLiteral("kept"));
        ASSERT_EQ(writes.of(suite).size(), 1u);
        EXPECT_FALSE(writes.of(suite).front().succeeded);

        c.unblock(tree);
        EXPECT_TRUE(defaults.synchronize()) << "the failed change is still pending";
        EXPECT_EQ(onDisk(suite).value(QLatin1String("k")).toObject().value(QLatin1String("string")).toString(),
                  QStringLiteral("kept"));
    }
}

TEST(UserDefaults, RefusesValuesOfNoStorableKind)
{
    TempTree tree;
    UserDefaults defaults(qs(tree.path("suite")));
    EXPECT_FALSE(defaults.set(QStringLiteral("p"), QVariant(QPoint(1, 2))));
    EXPECT_FALSE(defaults.set(QStringLiteral("l"), QVariantList{1, QVariant(QPoint(1, 2))}));
    EXPECT_FALSE(defaults.contains(QStringLiteral("p")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("l")));
    // An invalid value removes the key.
    defaults.setBool(QStringLiteral("b"), true);
    EXPECT_TRUE(defaults.set(QStringLiteral("b"), QVariant()));
    EXPECT_FALSE(defaults.contains(QStringLiteral("b")));
}

TEST(UserDefaults, CorruptFileReadsEmptyAndIsKeptUntilAValueIsSet)
{
    TempTree tree;
    const QString suite = qs(tree.path("corrupt/suite"));
    const QString file = UserDefaults::fileForDomain(suite);
    tree.folder("corrupt");
    const QByteArray garbage("{\"a\": {\"integer\": 1}, trailing garbage \xFF");
    writeFile(file, garbage);

    {
        UserDefaults defaults(suite);
        EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
        EXPECT_TRUE(defaults.persistentDomain(suite).isEmpty());
        defaults.remove(QStringLiteral("a"));  // nothing to remove: nothing written
        EXPECT_EQ(fileBytes(file), garbage);

        defaults.setString(QStringLiteral("b"), QStringLiteral("new"));
        EXPECT_EQ(defaults.string(QStringLiteral("b")), QStringLiteral("new"));
    }
    // The unreadable file was moved aside whole, not overwritten.
    const QStringList aside = QDir(qs(tree.path("corrupt")))
                                  .entryList({QStringLiteral("suite.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(fileBytes(qs(tree.path("corrupt/")) + aside.front()), garbage);
    UserDefaults again(suite);
    EXPECT_EQ(again.string(QStringLiteral("b")), QStringLiteral("new"));
}

TEST(UserDefaults, AnUnreadableOrLinkedFileIsReportedWhereItIsKept)
{
    struct Case {
        const char* name;
        bool linked;   // else garbage
        bool asideNow; // set aside before any write, as a notice about it does
    };
    for (const Case& c : {Case {"garbage", false, false}, Case {"linked", true, false},
                          Case {"garbage set aside now", false, true}}) {
        TempTree tree;
        const QString suite = qs(tree.path("settings/suite"));
        const QString file = UserDefaults::fileForDomain(suite);
        tree.folder("settings");
        // A link is not followed, whatever it points at, as the history does with its file.
        const QByteArray elsewhere = "{\"a\": {\"integer\": 1}}";
        writeFile(qs(tree.path("elsewhere.json")), elsewhere);
        if (c.linked)
            ASSERT_EQ(::symlink(tree.path("elsewhere.json").c_str(), file.toLocal8Bit().constData()), 0);
        else
            writeFile(file, "not json");
        {
            UserDefaults defaults(suite);
            EXPECT_FALSE(defaults.contains(QStringLiteral("a"))) << c.name;
            EXPECT_EQ(defaults.unreadableFileKeptAt(), file) << c.name;
            std::optional<QString> asideAt;
            if (c.asideNow) {
                asideAt = defaults.setUnreadableFileAside();
                ASSERT_TRUE(asideAt) << c.name;
                EXPECT_NE(*asideAt, file) << c.name;
                EXPECT_TRUE(QFile::exists(*asideAt)) << c.name;
                EXPECT_FALSE(QFile::exists(file)) << c.name;
            }
            defaults.setString(QStringLiteral("b"), QStringLiteral("new"));
            ASSERT_TRUE(defaults.synchronize()) << c.name;
            const auto kept = defaults.unreadableFileKeptAt();
            ASSERT_TRUE(kept) << c.name;
            if (asideAt) {
                EXPECT_EQ(*kept, *asideAt) << c.name << ": moved once, where the notice said";
            }
            EXPECT_TRUE(kept->startsWith(file + QStringLiteral(".unreadable-"))) << kept->toStdString();
            struct stat status {};
            ASSERT_EQ(::lstat(kept->toLocal8Bit().constData(), &status), 0);
            EXPECT_EQ(S_ISLNK(status.st_mode), c.linked) << c.name;
            ASSERT_EQ(::lstat(file.toLocal8Bit().constData(), &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode)) << c.name;
        }
        EXPECT_EQ(fileBytes(qs(tree.path("elsewhere.json"))), elsewhere) << c.name;
        UserDefaults again(suite);
        EXPECT_EQ(again.string(QStringLiteral("b")), QStringLiteral("new")) << c.name;
    }
    TempTree tree;
    UserDefaults fresh(qs(tree.path("suite")));
    EXPECT_FALSE(fresh.unreadableFileKeptAt());
}

TEST(UserDefaults, AFileThatWouldStallOrSwampTheReaderIsUnreadableAndKeptAside)
{
    for (const vf::test::HostileFile kind : vf::test::hostileFiles()) {
        const char* name = vf::test::nameOf(kind);
        TempTree tree;
        tree.folder("settings");
        const QString suite = qs(tree.path("settings/suite"));
        const QString file = UserDefaults::fileForDomain(suite);
        const std::string path = QFile::encodeName(file).toStdString();
        ASSERT_TRUE(vf::test::plant(kind, path)) << name;

        auto defaults = vf::test::promptly([&] {
            auto opened = std::make_unique<UserDefaults>(suite);
            opened->contains(QStringLiteral("a"));
            return opened;
        });
        EXPECT_TRUE(defaults->persistentDomain(suite).isEmpty()) << name;
        EXPECT_EQ(defaults->unreadableFileKeptAt(), file) << name;
        // Kept aside as it was, under a name of its own.
        const std::optional<QString> aside = defaults->setUnreadableFileAside();
        ASSERT_TRUE(aside && *aside != file) << name;
        EXPECT_EQ(vf::test::typeAt(QFile::encodeName(*aside).toStdString()), vf::test::typeOf(kind)) << name;
        defaults->setString(QStringLiteral("b"), QStringLiteral("new"));
        ASSERT_TRUE(defaults->synchronize()) << name;
        EXPECT_EQ(vf::test::typeAt(path), mode_t(S_IFREG)) << name;
        defaults.reset();
        UserDefaults again(suite);
        EXPECT_EQ(again.string(QStringLiteral("b")), QStringLiteral("new")) << name;
    }
}

TEST(UserDefaults, UnreadableValueIsWrittenBackUntilItsKeyIsSet)
{
    TempTree tree;
    const QString suite = qs(tree.path("suite"));
    const QString file = UserDefaults::fileForDomain(suite);
    writeFile(file, R"({
        "future": {"quaternion": [1, 2, 3, 4]},
        "list": {"array": [{"string": "x"}, {"bogus": 1}, {"integer": 3}, {"string": "y"}]},
        "map": {"dictionary": {"good": {"bool": true}, "bad": {"integer": "nope"}}},
        "kept": {"integer": 2}
    })");
    {
        UserDefaults defaults(suite);
        EXPECT_FALSE(defaults.contains(QStringLiteral("future")));
        // Lists decode element by element.
        EXPECT_EQ(defaults.array(QStringLiteral("list")),
                  (QVariantList{QStringLiteral("x"), QVariant(qint64(3)), QStringLiteral("y")}));
        EXPECT_EQ(defaults.stringArray(QStringLiteral("list")), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
        EXPECT_EQ(defaults.dictionary(QStringLiteral("map")), (QVariantMap{{QStringLiteral("good"), true}}));

        defaults.setInteger(QStringLiteral("other"), 5);
    }
    QString text = QString::fromUtf8(fileBytes(file));
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"future\":{\"quaternion\":[1,2,3,4]}"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("{\"bogus\":1}"))) << "an unchanged list keeps its unreadable elements";

    UserDefaults defaults(suite);
    defaults.setBool(QStringLiteral("future"), true);
    EXPECT_EQ(defaults.object(QStringLiteral("future")), QVariant(true));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("kept")), 2);
}

TEST(UserDefaults, WritesNoFileIntoAFolderOfAnotherUser)
{
    TempTree tree;
    const std::string theirs = tree.folder("theirs");
    if (::geteuid() != 0 || ::chown(theirs.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    ::chmod(theirs.c_str(), 0777);
    const QString suite = qs(tree.path("theirs/suite"));
    UserDefaults defaults(suite);
    defaults.setString(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(defaults.string(QStringLiteral("k")), QStringLiteral("v")) << "kept in memory";
    EXPECT_FALSE(QFile::exists(UserDefaults::fileForDomain(suite)));
}
