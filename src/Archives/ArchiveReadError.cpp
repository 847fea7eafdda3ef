/*
 * Turns the code of a failed archive read into a translated sentence for the user, and words the
 * hint for a password-protected archive.
 */
#include "Archives/ArchiveReadError.h"

#include <QCoreApplication>

namespace vf {

QString ArchiveReadError::message() const
{
    switch (code) {
    case Code::password:
        return QCoreApplication::translate("ArchiveReadError", "The archive password wasn’t accepted.");
    case Code::limit:
        return QCoreApplication::translate("ArchiveReadError", "This selection is too large to preview or copy here.");
    case Code::unsafe:
        return QCoreApplication::translate("ArchiveReadError", "This archive contains unsafe or ambiguous paths.");
    // Leaves the switch for the general text at the end, which a code without a case of its own
    // would get too.
    case Code::unreadable:
        break;
    case Code::encryption:
        return QCoreApplication::translate("ArchiveReadError", "This archive’s encryption isn’t supported.");
    case Code::needsExtraction:
        return QCoreApplication::translate("ArchiveReadError", "Extract the archive first to preview or copy this item.");
    }
    return QCoreApplication::translate("ArchiveReadError", "This archive couldn’t be read.");
}

// The name is filled in after the translation, so the text looked up is the same for every name.
QString ArchiveReadError::passwordProtected(const QString& name)
{
    // The other platform's archive utility has no counterpart here: the program that opens
    // archives on this desktop takes the password.
    return QCoreApplication::translate("ArchiveReadError",
                                       "“%1” is password-protected. Open it with an archive manager to enter the password.")
        .arg(name);
}

} // namespace vf
