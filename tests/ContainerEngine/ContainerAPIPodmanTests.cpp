/*
 * Drives a live Podman engine through ContainerAPI and checks listing, state changes, exec and
 * archive against what the engine really answers. The engine and its containers are shared by the
 * suite, so a test finds its container by name, acts on the id it got and lists again to see the
 * new state. The tests that pause or stop "web" bring it back to running before they end, because
 * the others count on finding it so.
 */
#include "ContainerEngine/ContainerAPI.h"

#include "TestSupport/PodmanSuite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vf {
namespace {

using Code = ContainerAPIError::Code;

// One engine for the suite: importing, creating and starting take a few seconds together.
class ContainerAPIPodman : public test::PodmanSuite<ContainerAPIPodman> {
protected:
    // Asks the engine for a new list on each call, so a state read through it is the one after the
    // last action. No container of that name gives nullopt.
    std::optional<ContainerInfo> named(const QString& name) const
    {
        for (ContainerInfo& info : ContainerAPI::containers(engine))
            if (info.name == name)
                return std::move(info);
        return std::nullopt;
    }
    // An unknown name gives an empty string, which is why the tests that change a state assert on
    // it before they act.
    QString idOf(const QString& name) const
    {
        const std::optional<ContainerInfo> info = named(name);
        return info ? info->id : QString();
    }
    // Joins the pieces in the order they arrive. Answering true keeps the transfer going to its
    // end; an error of the call passes through to the caller.
    QByteArray archived(const QString& id, const std::string& path) const
    {
        QByteArray tar;
        ContainerAPI::archive(engine, id, path, 10, 30, {}, [&](QByteArrayView piece) {
            tar += piece;
            return true;
        });
        return tar;
    }
};

std::optional<ContainerAPIError> errorOf(const std::function<void()>& call)
{
    // A ContainerAPIError becomes a value that can be compared, nullopt stands for success, and
    // any other exception goes on to gtest and fails the test.
    try {
        call();
    } catch (const ContainerAPIError& error) {
        return error;
    }
    return std::nullopt;
}

TEST_F(ContainerAPIPodman, ListsWebInItsComposeProjectWithItsMounts)
{
    const std::optional<ContainerInfo> web = named(QStringLiteral("web"));
    ASSERT_TRUE(web);
    EXPECT_TRUE(ContainerAPI::isContainerID(QStringView(web->id)));
    EXPECT_EQ(web->state, ContainerInfo::State::running);
    EXPECT_EQ(web->image, QStringLiteral("localhost/vftest:1"));
    EXPECT_EQ(web->compose, (ComposeLabels {QStringLiteral("shop"), QStringLiteral("web"), QStringLiteral("/srv/shop")}));
    // Gives end() for a destination that isn't mounted, so each mount is asserted to exist before
    // its iterator is dereferenced.
    const auto mountAt = [&](const QString& destination) {
        return std::ranges::find(web->mounts, destination, &ContainerMount::destination);
    };
    ASSERT_NE(mountAt(QStringLiteral("/mnt/vol")), web->mounts.end());
    EXPECT_EQ(mountAt(QStringLiteral("/mnt/vol"))->kind, ContainerMount::Kind::volume);
    EXPECT_EQ(mountAt(QStringLiteral("/mnt/vol"))->name, QStringLiteral("vol1"));
    EXPECT_TRUE(mountAt(QStringLiteral("/mnt/vol"))->isWritable);
    ASSERT_NE(mountAt(QStringLiteral("/mnt/bind")), web->mounts.end());
    EXPECT_EQ(mountAt(QStringLiteral("/mnt/bind"))->kind, ContainerMount::Kind::bind);
    EXPECT_FALSE(mountAt(QStringLiteral("/mnt/bind"))->isWritable);
    const std::optional<ContainerInfo> idle = named(QStringLiteral("idle"));
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->state, ContainerInfo::State::created);
    // A container outside Compose has no labels at all, not a ComposeLabels with empty strings.
    EXPECT_EQ(idle->compose, std::nullopt);
}

TEST_F(ContainerAPIPodman, PausingTwiceIsRefusedWithTheEnginesWords)
{
    const QString web = idOf(QStringLiteral("web"));
    ASSERT_FALSE(web.isEmpty());
    ContainerAPI::perform(ContainerAction::pause, engine, web);
    EXPECT_EQ(named(QStringLiteral("web"))->state, ContainerInfo::State::paused);
    const auto again = errorOf([&] { ContainerAPI::perform(ContainerAction::pause, engine, web); });
    // The comparison covers status and text, so it holds the exact sentence of the engine, with
    // the full id in quotes.
    EXPECT_EQ(again, ContainerAPIError::status(500, "\"" + web + "\" is already paused: container state improper"))
        << (again ? again->text.toStdString() : "success");
    ContainerAPI::perform(ContainerAction::unpause, engine, web);
    EXPECT_EQ(named(QStringLiteral("web"))->state, ContainerInfo::State::running);
}

TEST_F(ContainerAPIPodman, StoppingAStoppedContainerSucceedsToo)
{
    const QString web = idOf(QStringLiteral("web"));
    ASSERT_FALSE(web.isEmpty());
    ContainerAPI::perform(ContainerAction::stop, engine, web);
    EXPECT_EQ(named(QStringLiteral("web"))->state, ContainerInfo::State::exited);
    // The state asked for is already reached, so the second stop has to return without throwing.
    EXPECT_EQ(errorOf([&] { ContainerAPI::perform(ContainerAction::stop, engine, web); }), std::nullopt);
    ContainerAPI::perform(ContainerAction::start, engine, web);
    EXPECT_EQ(named(QStringLiteral("web"))->state, ContainerInfo::State::running);
}

TEST_F(ContainerAPIPodman, ExecReturnsOutputAndExitCode)
{
    const ContainerAPI::ExecResult hi = ContainerAPI::exec(engine, idOf(QStringLiteral("web")), {"/bin/echo", "hi"});
    EXPECT_EQ(hi.output, "hi\n");
    EXPECT_EQ(hi.errors, "");
    EXPECT_EQ(hi.exitCode, 0);
    // Output and errors come back apart, and a command that exits with 3 is a result, not a thrown
    // error.
    const ContainerAPI::ExecResult failing =
        ContainerAPI::exec(engine, idOf(QStringLiteral("web")), {"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(failing.output, "out\n");
    EXPECT_EQ(failing.errors, "err\n");
    EXPECT_EQ(failing.exitCode, 3);
    // The image without applet links has no /bin/sh: the engine reports the shell's "not found".
    const ContainerAPI::ExecResult noShell =
        ContainerAPI::exec(engine, idOf(QStringLiteral("noshell")), {"/bin/sh", "-c", "true"});
    EXPECT_EQ(noShell.exitCode, 127);
    EXPECT_EQ(noShell.output, "");
}

TEST_F(ContainerAPIPodman, ArchivesArriveAsTarOfThePathAskedFor)
{
    const QString web = idOf(QStringLiteral("web"));
    const QByteArray data = archived(web, "/data");
    // A tar entry starts with a header block of 512 bytes whose first field is the name, so even
    // an empty directory gives that much.
    ASSERT_GE(data.size(), 512);
    EXPECT_TRUE(data.startsWith("data")) << data.left(100).toStdString();
    // Space, number sign and percent sign are escaped on the wire; the engine finds the file.
    const QByteArray odd = archived(web, "/w/a b#c%.txt");
    // One header block and one content block, padded to 512 bytes, make 1024: the contents begin
    // at offset 512.
    ASSERT_GE(odd.size(), 1024);
    // The name field is 100 bytes filled up with NULs, so the part before the first NUL is the
    // name. It is the last path component, without "/w/".
    EXPECT_EQ(odd.left(100).split('\0').first(), "a b#c%.txt");
    EXPECT_EQ(odd.mid(512, 8), "escaped\n");
    // A name that is not UTF-8 is asked for by its bytes, so it can still be fetched.
    EXPECT_TRUE(archived(web, "/data/caf\xE9").contains("latin\n"));
    EXPECT_EQ(errorOf([&] { archived(web, "/no/such/path"); }), ContainerAPIError(Code::notFound));
}

} // namespace
} // namespace vf
