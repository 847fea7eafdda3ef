/*
 * Builds a throwaway Podman installation in one folder, fills it with two images and three
 * containers, and serves its API on a socket there. start() checks the tools, makes the folder and
 * calls prepare(), which writes configuration and image files, imports them, creates the
 * containers and ends in startService(). The commands and the service share m_environment, whose
 * variables name the two configuration files, so those must be written before the first command.
 * Preparation steps report failure as text, and an empty QString means success. The destructor
 * undoes it all, also after a half-finished start.
 */
#include "TestSupport/PodmanEngine.h"

#include "ContainerEngine/EngineDiscovery.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/SuiteDeadline.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

namespace vf::test {

namespace {

void writeFile(const std::string& path, const std::string& contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

// Soft and hard limit come out equal, capped at this process's own hard limit: 1024 wanted under a
// hard limit of 512 gives "512:512", under 4096 it gives "1024:1024".
std::string limitOf(int resource, rlim_t wanted)
{
    rlimit limit {};
    ::getrlimit(resource, &limit);
    const rlim_t value = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    return std::to_string(value) + ":" + std::to_string(value);
}

// Podman's default container limits exceed the hard limits a process without CAP_SYS_RESOURCE
// may set; crun here refuses hybrid cgroups; a bridge network would leave firewall chains behind.
void writeConfiguration(const std::string& t)
{
    writeFile(t + "/containers.conf",
              "[containers]\n"
              "default_ulimits = [\"nofile=" + limitOf(RLIMIT_NOFILE, 1024) + "\", \"nproc=" + limitOf(RLIMIT_NPROC, 4096) + "\"]\n"
              "netns = \"none\"\n"
              "[engine]\n"
              "runtime = \"runc\"\n"
              "cgroup_manager = \"cgroupfs\"\n"
              "events_logger = \"file\"\n"
              "events_logfile_path = \"" + t + "/events.log\"\n"
              "exit_command_delay = 2\n"
              "lock_type = \"file\"\n"
              "tmp_dir = \"" + t + "/tmp\"\n"
              "static_dir = \"" + t + "/root/libpod\"\n"
              "volume_path = \"" + t + "/root/volumes\"\n");
    writeFile(t + "/storage.conf",
              "[storage]\n"
              "driver = \"vfs\"\n"
              "graphroot = \"" + t + "/root\"\n"
              "runroot = \"" + t + "/run\"\n");
}

// The busybox rootfs with the files the listing and archive tests look for.
void writeRootfs(const std::string& root, bool withApplets)
{
    namespace fs = std::filesystem;
    fs::create_directories(root + "/bin");
    fs::copy_file("/bin/busybox", root + "/bin/busybox");
    // The bare image ends here, so a command in it must name the binary, as in "/bin/busybox sleep
    // 600".
    if (!withApplets)
        return;
    // The link target is relative, so it resolves inside the container as well; busybox picks the
    // applet from the name it was called by.
    for (const char* applet : {"sh", "stat", "readlink", "sleep", "ls", "cat", "echo"})
        fs::create_symlink("busybox", root + "/bin/" + applet);
    fs::create_directories(root + "/data/sub");
    writeFile(root + "/data/a.txt", "hello\n");
    writeFile(root + "/data/big.txt", std::string(2000, 'b'));
    ::chmod((root + "/data/big.txt").c_str(), 0640);
    fs::create_symlink("a.txt", root + "/data/link");
    writeFile(root + "/data/line\nfeed", "lf\n");
    // The byte E9 alone is not valid UTF-8, so this name reaches the program as raw bytes that do
    // not decode.
    writeFile(root + "/data/caf\xE9", "latin\n");
    // This 120-byte name and the 151-byte link target below exceed the 100-byte fields of a plain
    // tar header, so an archive needs extension records for them. The link also dangles, as
    // nothing has its target's name.
    writeFile(root + "/data/" + std::string(120, 'n'), "long\n");
    fs::create_symlink(std::string(151, 't'), root + "/data/far");
    writeFile(root + "/data/old.txt", "1960\n");
    // Ten years with three leap days are 3653 days, or 315619200 seconds, before the epoch: a
    // negative time stamp. It is set after the contents are written, because writing would renew
    // the modification time.
    const timespec times[2] = {{-315619200, 0}, {-315619200, 0}}; // 1960-01-01
    ::utimensat(AT_FDCWD, (root + "/data/old.txt").c_str(), times, AT_SYMLINK_NOFOLLOW);
    fs::create_directories(root + "/w/d");
    writeFile(root + "/w/d/x", "x\n");
    // Both names share one inode, so an archive may store the second as a link to the first
    // instead of as a file.
    fs::create_hard_link(root + "/w/d/x", root + "/w/hard");
    writeFile(root + "/w/a b#c%.txt", "escaped\n");
}

// An entry for this user, by name or number, in both /etc/subuid and /etc/subgid.
bool hasSubordinateIds()
{
    const std::string uid = std::to_string(::getuid());
    std::string name;
    if (const passwd* entry = ::getpwuid(::getuid()))
        name = entry->pw_name;
    const auto listed = [&](const char* file) {
        std::ifstream table(file);
        std::string line;
        while (std::getline(table, line)) {
            // Keeps the part before the first colon: "1000:100000:65536" gives "1000". A line
            // without a colon is compared whole.
            const std::string who = line.substr(0, line.find(':'));
            // The check for an empty name keeps a blank line from matching when the user has no
            // passwd entry.
            if (who == uid || (!name.empty() && who == name))
                return true;
        }
        return false;
    };
    return listed("/etc/subuid") && listed("/etc/subgid");
}

} // namespace

// The socket path is built from m_folder, not from the parameter, which has been moved from by
// then; this relies on m_folder being declared before m_socket.
PodmanEngine::PodmanEngine(std::string folder) : m_folder(std::move(folder)), m_socket(m_folder + "/podman/api.sock")
{
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert("CONTAINERS_CONF", QString::fromStdString(m_folder + "/containers.conf"));
    m_environment.insert("CONTAINERS_STORAGE_CONF", QString::fromStdString(m_folder + "/storage.conf"));
}

std::unique_ptr<PodmanEngine> PodmanEngine::start(QString& reason)
{
    for (const char* program : {"podman", "runc", "tar"}) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            reason = QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(program);
            return nullptr;
        }
    }
    if (!QFile::exists("/bin/busybox")) {
        reason = QStringLiteral("/bin/busybox (busybox-static) is not installed");
        return nullptr;
    }
    // Rootless Podman without subordinate ids cannot run a container, and even trying leaves its
    // "podman pause" process behind for ever: not tried at all then.
    if (::getuid() != 0 && !hasSubordinateIds()) {
        reason = QStringLiteral("rootless Podman needs subordinate ids for this user (/etc/subuid, /etc/subgid)");
        return nullptr;
    }
    std::string pattern = std::filesystem::current_path().string() + "/podman-XXXXXX";
    // mkdtemp replaces the X's in place, so from here on pattern holds the real folder name.
    if (!::mkdtemp(pattern.data())) {
        reason = QStringLiteral("no folder for the engine's state");
        return nullptr;
    }
    // The object exists before prepare() runs, so a failure there destroys it and its destructor
    // removes whatever containers and files were already made.
    std::unique_ptr<PodmanEngine> engine(new PodmanEngine(pattern));
    reason = engine->prepare();
    if (!reason.isEmpty())
        return nullptr;
    return engine;
}

QString PodmanEngine::prepare()
{
    const std::string& t = m_folder;
    // "/bind" is the source of web's bind mount and "/podman" will hold the socket, so both must
    // exist before the steps that use them.
    for (const char* sub : {"/tmp", "/root", "/run", "/podman", "/bind", "/image"})
        std::filesystem::create_directories(t + sub);
    writeConfiguration(t);
    QString error;
    try {
        writeRootfs(t + "/image/full", true);
        writeRootfs(t + "/image/bare", false);
    } catch (const std::exception& failure) {
        return QStringLiteral("the image's files could not be made: %1").arg(failure.what());
    }
    const auto tarOf = [&](const char* name) {
        QProcess tar;
        // Packing "." after -C makes the entries relative to the rootfs, so they unpack at the
        // image's root and not below the host's path.
        tar.start("tar", {"--numeric-owner", "-C", QString::fromStdString(t + "/image/" + name), "-cf",
                          QString::fromStdString(t + "/image/" + name + ".tar"), "."});
        return tar.waitForFinished(60000) && tar.exitCode() == 0;
    };
    if (!tarOf("full") || !tarOf("bare"))
        return QStringLiteral("tar could not pack the image");
    const QString image = QString::fromStdString(t + "/image/");
    const QString bind = QString::fromStdString(t + "/bind");
    // Order matters: the imports create the images that the later steps name, and the first
    // failing step ends the preparation.
    const QList<QStringList> steps = {
        {"import", image + "full.tar", "localhost/vftest:1"},
        {"import", image + "bare.tar", "localhost/vfnoshell:1"},
        // busybox's sleep as the first process ignores SIGTERM: a stop would wait out its time.
        {"run", "-d", "--name", "web", "--stop-signal", "KILL", "--label", "com.docker.compose.project=shop", "--label",
         "com.docker.compose.service=web", "--label", "com.docker.compose.project.working_dir=/srv/shop", "-v",
         bind + ":/mnt/bind:ro", "-v", "vol1:/mnt/vol", "localhost/vftest:1", "/bin/sleep", "600"},
        {"create", "--name", "idle", "localhost/vftest:1", "/bin/sleep", "5"},
        {"run", "-d", "--name", "noshell", "localhost/vfnoshell:1", "/bin/busybox", "sleep", "600"},
    };
    for (const QStringList& step : steps) {
        if (!podman(step, &error)) {
            if (::getuid() != 0)
                error += QStringLiteral(" (rootless Podman needs subordinate ids for this user)");
            return error;
        }
    }
    return startService();
}

// Success is told by the optional having a value, not by its contents: a command that prints
// nothing still returns an empty, present array. The error text is written on failure alone.
std::optional<QByteArray> PodmanEngine::podman(const QStringList& arguments, QString* error)
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setWorkingDirectory(QString::fromStdString(m_folder));
    process.start("podman", arguments);
    const bool finished = process.waitForFinished(120000);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return process.readAllStandardOutput();
    // Reached when the command overran its two minutes or never started; the kill matters in the
    // first case.
    if (!finished)
        process.kill();
    if (error)
        *error = QStringLiteral("podman %1 failed: %2").arg(arguments.join(' '), QString::fromUtf8(process.readAllStandardError()).trimmed());
    return std::nullopt;
}

QString PodmanEngine::startService()
{
    ::unlink(m_socket.c_str()); // a killed service leaves its socket file behind
    m_service = std::make_unique<QProcess>();
    m_service->setProcessEnvironment(m_environment);
    // Errors go straight to the test's own error stream and output is discarded, so no pipe needs
    // reading while the service runs. With --time=0 the service does not end itself when idle.
    m_service->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_service->setStandardOutputFile(QProcess::nullDevice());
    m_service->start("podman", {"system", "service", "--time=0", QString::fromStdString("unix://" + m_socket)});
    // This shows just that the process was launched; whether the socket answers is settled by
    // awaitAnswers().
    if (!m_service->waitForStarted(10000))
        return QStringLiteral("the Podman API service did not start");
    return awaitAnswers();
}

// As the program's search sees an engine: ping, then "/version", whose first answer runs helper
// programs that a loaded machine can keep past the probe's limits for a long while. The caller's
// thread is held meanwhile, so its timers' searches come after.
QString PodmanEngine::awaitAnswers()
{
    const auto began = std::chrono::steady_clock::now();
    const auto deadline = suiteDeadline();
    // The probe comes before the deadline check, so one attempt is made even when the deadline has
    // already passed. In the pause below, waitForFinished() also returns false for a process that
    // had ended earlier, which is why the state is checked too.
    while (!EngineDiscovery::probe(m_socket)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
            const QString late = QStringLiteral("the Podman API service at %1 passed no engine probe (ping, /version) "
                                                "within %2 s (the suite's deadline)")
                                     .arg(QString::fromStdString(m_socket))
                                     .arg(waited.count());
            // Recorded as a test failure besides the returned text, since a caller may treat that
            // text as a mere reason to skip.
            ADD_FAILURE() << late.toStdString();
            return late;
        }
        // The pause between probes, which also sees the service end.
        if (m_service->waitForFinished(50) || m_service->state() == QProcess::NotRunning)
            return QStringLiteral("the Podman API service ended (exit code %1)").arg(m_service->exitCode());
    }
    return {};
}

::testing::AssertionResult PodmanEngine::awaitFound(const std::function<bool()>& found)
{
    // Taken once before the wait, so the message gives the full time that was allowed and not what
    // remains afterwards.
    const std::chrono::milliseconds left = suiteTimeLeft();
    if (waitUntil(found, left))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "the program did not show the engine at " << m_socket << " as the test expects within "
        << std::chrono::duration_cast<std::chrono::seconds>(left).count() << " s (the suite's deadline); the service "
        << (EngineDiscovery::probe(m_socket) ? "passes the engine probe now" : "does not pass the engine probe either");
}

// Leaves m_service null, so a second call does nothing and the destructor has no service to end;
// startService() may follow.
void PodmanEngine::killService()
{
    if (!m_service)
        return;
    m_service->kill();
    m_service->waitForFinished(5000);
    m_service.reset();
}

// Containers go first, while the configuration and storage that the command needs still exist;
// then the service is asked to end and killed if it has not after five seconds; the folder goes
// last, when nothing should be using it.
PodmanEngine::~PodmanEngine()
{
    // Also reaps the exec sessions' conmon processes.
    podman({"rm", "-f", "-t", "0", "--all"});
    if (m_service) {
        m_service->terminate();
        if (!m_service->waitForFinished(5000)) {
            m_service->kill();
            m_service->waitForFinished(5000);
        }
    }
    // The overload with an error code reports failure through it rather than by a
    // filesystem_error, which must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

} // namespace vf::test
