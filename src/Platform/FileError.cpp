/*
 * Gives each FileError kind its translated sentence and turns errno values into exceptions.
 * throwForErrno() picks the type: a missing item or refused access becomes a FileError that keeps
 * the errno value, the rest a PosixError, whose text comes from the system.
 */
#include "Platform/FileError.h"

#include <QCoreApplication>

#include <cerrno>

namespace vf {

QString FileError::message() const
{
    switch (code) {
    case Code::noPermission:
        return QCoreApplication::translate("FileError", "The file couldn’t be opened because you don’t have permission to view it.");
    case Code::noSuchFile:
        return QCoreApplication::translate("FileError", "The file couldn’t be opened because there is no such file.");
    case Code::tooLarge:
        return QCoreApplication::translate("FileError", "The file couldn’t be opened because it is too large.");
    case Code::writeUnknown:
        return QCoreApplication::translate("FileError", "The file couldn’t be saved.");
    case Code::writeNoPermission:
        return QCoreApplication::translate("FileError", "You don’t have permission to save the file.");
    case Code::readUnknown:
        return QCoreApplication::translate("FileError", "The file couldn’t be opened.");
    case Code::writeOutOfSpace:
        return QCoreApplication::translate("FileError", "The file couldn’t be saved because there isn’t enough space.");
    case Code::corrupt:
        return QCoreApplication::translate("FileError", "The data couldn’t be read because it isn’t in the correct format.");
    }
    // A Code without a case ends here with an empty text; as the switch has no default, compilers
    // can warn about it.
    return {};
}

void FileError::throwForErrno(int code)
{
    switch (code) {
    case ENOENT:
    case ENOTDIR:
        throw FileError(Code::noSuchFile, code);
    case EACCES:
    case EPERM:
        throw FileError(Code::noPermission, code);
    default:
        // Zero is no error and would read as "Success", so it becomes EIO; EMFILE, say, passes
        // through unchanged.
        throw PosixError(code == 0 ? EIO : code);
    }
}

} // namespace vf
