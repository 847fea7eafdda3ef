#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vf::test {

// A real Docker-API engine for tests: Podman's API service on a socket in a private folder, with
// runc, the vfs driver, no network namespace, file locks and every piece of state in that folder,
// so nothing is shared with another Podman on the machine. Its images are made by `podman import`
// from a busybox rootfs (no registry, no network):
//   localhost/vftest:1    busybox with sh, stat, readlink, sleep, ls, cat and echo, plus /data and /w
//   localhost/vfnoshell:1 busybox without any applet link (no /bin/sh)
// and its containers are
//   web     running, compose project "shop", service "web", working folder "/srv/shop",
//           volume "vol1" at /mnt/vol and a read-only bind mount at /mnt/bind
//   idle    created, never started
//   noshell running, from the image without a shell
class PodmanEngine {
public:
    // Makes a fresh folder below the working folder (the build tree: vfs needs a real disk, not a
    // tmpfs) and starts everything; null with the reason when any step fails, for a skip. A
    // service that runs but does not answer by the suite's deadline is a failure besides.
    static std::unique_ptr<PodmanEngine> start(QString& reason);
    ~PodmanEngine();
    PodmanEngine(const PodmanEngine&) = delete;
    PodmanEngine& operator=(const PodmanEngine&) = delete;

    // The API socket: <folder>/podman/api.sock (the folder name makes the engine "Podman").
    const std::string& socket() const noexcept { return m_socket; }
    const std::string& folder() const noexcept { return m_folder; }
    // Runs the podman command with the fixture's configuration; its standard output, or absent
    // with `error` telling why.
    std::optional<QByteArray> podman(const QStringList& arguments, QString* error = nullptr);
    // Ends the API service at once, as a crash would; the containers keep running.
    void killService();
    // Starts the API service again; empty once it passes the engine probe discovery makes, else
    // why not. Blocks the calling thread until then, up to the suite's deadline.
    QString startService();
    // The one wait of every test for the program to find this engine: runs the event loop until
    // `found` holds (the program knows the engine and shows what the test needs) or the suite's
    // deadline passes. The failure says whether the service itself passes the probe then.
    ::testing::AssertionResult awaitFound(const std::function<bool()>& found);

private:
    explicit PodmanEngine(std::string folder);
    QString prepare();
    QString awaitAnswers();

    std::string m_folder;
    std::string m_socket;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_service;
};

} // namespace vf::test
