/*
 * Answers questions about the disk without changing it: whether a path has a status, which device
 * it lies on, how large a tree is, which identity its entries have, and how an errno value reads
 * in words. canRestart builds on snapshotIdentities; the other queries stand alone. Nothing is
 * kept between calls here, so an answer describes the disk at the moment it was read.
 */
#include "Transfers/TransferEngine.h"

#include "Files/FileStatus.h"
#include "Footprints/FolderSizer.h"
#include "Transfers/TransferControl.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

#include <fts.h>

namespace vf::TransferEngine {

bool exists(const URL& url)
{
    // A path whose status can't be read counts as absent, whatever the reason.
    return FileStatus::ofPath(url.path()).has_value();
}

std::optional<std::uint64_t> device(const URL& url)
{
    const auto status = FileStatus::ofPath(url.path());
    if (!status)
        return std::nullopt;
    return FileStatus::device(*status);
}

std::optional<FolderSize> scan(const URL& url, const TransferControl& control)
{
    return FolderSizer::measure(url.path(), [&control] { return control.isCancelled(); });
}

Identities snapshotIdentities(const URL& url)
{
    Identities identities;
    std::string path = url.path();
    char* roots[] = {path.data(), nullptr};
    // FTS_PHYSICAL reports links themselves instead of what they point to. FTS_NOCHDIR leaves the
    // working directory alone, which the whole process shares.
    FTS* walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk)
        return identities;
    while (FTSENT* entry = ::fts_read(walk)) {
        // fts visits a folder before its contents (FTS_D) and again after them (FTS_DP); the first
        // visit has recorded it.
        if (entry->fts_info == FTS_DP)
            continue;
        std::string entryPath(entry->fts_path, entry->fts_pathlen);
        if (auto identity = FileIdentity::read(entryPath))
            identities.emplace(std::move(entryPath), *identity);
    }
    ::fts_close(walk);
    return identities;
}

bool canRestart(const URL& destination, const Identities& created)
{
    // The comparison runs one way: with a and a/b recorded, a new a/c answers false, while a
    // missing a/b does not matter.
    for (const auto& [path, identity] : snapshotIdentities(destination)) {
        const auto recorded = created.find(path);
        if (recorded == created.end() || recorded->second != identity)
            return false;
    }
    return true;
}

QString describe(int code)
{
    switch (code) {
    case EPERM:
    case EACCES:
        return QCoreApplication::translate("TransferEngine", "You don’t have permission");
    case ENOENT:
        return QCoreApplication::translate("TransferEngine", "The item couldn’t be found");
    case EEXIST:
        return QCoreApplication::translate("TransferEngine", "An item with the same name already exists");
    case EXDEV:
        return QCoreApplication::translate("TransferEngine", "It’s on a different disk");
    case ENOSPC:
        return QCoreApplication::translate("TransferEngine", "The disk is full");
    case EROFS:
        return QCoreApplication::translate("TransferEngine", "The disk is read-only");
    case ENAMETOOLONG:
        return QCoreApplication::translate("TransferEngine", "The name is too long");
    default:
        break;
    }
    // The English text whatever the locale, and safe on any thread.
    const char* text = ::strerrordesc_np(code);
    return text ? QString::fromUtf8(text) : QStringLiteral("Unknown error %1").arg(code);
}

} // namespace vf::TransferEngine
