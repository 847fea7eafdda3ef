#pragma once

#include "Platform/Error.h"
#include "Remote/SFTPBackend.h"
#include "TestSupport/LoopbackSshd.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vf::test {

// The backend of a started loopback sshd, through ssh. None when it cannot connect: `skip` then
// says why when the machine does not let an unprivileged account log in to an sshd it runs
// itself (a locked account such as nobody's); any other failure is the test's.
inline std::shared_ptr<SFTPBackend> connectLoopback(LoopbackSshd& sshd, QString& skip)
{
    try {
        const auto record = RemoteServer::sftp(QString::fromLatin1(LoopbackSshd::host));
        return runTask(SFTPBackend::connect(*record, {}, {}, sshd.sshWrapper()), std::chrono::seconds(30));
    } catch (const Error& error) {
        const QString log = sshd.log();
        if (::geteuid() != 0 && (log.contains("not allowed") || log.contains("account is locked")))
            skip = QStringLiteral("sshd run by uid %1 does not let that account log in").arg(::geteuid());
        else
            ADD_FAILURE() << error.message().toStdString() << "\n" << log.toStdString();
    }
    return nullptr;
}

} // namespace vf::test
