/*
 * Turns an error's domain and code into readable text. An XML or caught-exception error prefers
 * its own description, an errno value goes through PosixError, and file codes are looked up in a
 * second switch.
 */
#include "NativeReaders/NativeReadError.h"

#include <QCoreApplication>

namespace vf {

QString NativeReadError::message() const
{
    switch (domain) {
    case Domain::nativeRead:
        if (code == exceptionCaught && !description.isEmpty())
            return description;
        if (code == limitsExceeded)
            return QCoreApplication::translate("NativeRead", "The document exceeds the reading limits.");
        // Reached by a parser that gave no reason, and by a caught exception whose description is
        // empty.
        return QCoreApplication::translate("NativeRead", "The document couldn’t be read.");
    case Domain::xml:
        return description.isEmpty() ? QCoreApplication::translate("NativeRead", "The document couldn’t be read.")
                                     : description;
    case Domain::posix:
        return PosixError(code).message();
    case Domain::file:
        break;
    }
    // Only the file domain gets here, so these codes can't be confused with equal numbers from
    // errno or an XML parser.
    switch (code) {
    case fileTooLarge:
        return QCoreApplication::translate("NativeRead", "The file is too large to read.");
    case writeUnknown:
        return QCoreApplication::translate("NativeRead", "The picture couldn’t be written.");
    case userCancelled:
        return QCoreApplication::translate("NativeRead", "Reading was cancelled.");
    case featureUnsupported:
        return QCoreApplication::translate("NativeRead", "VellFiles can’t read this kind of document.");
    // fileCorrupt (259) has no case of its own and lands here.
    default:
        return QCoreApplication::translate("NativeRead",
                                           "The file couldn’t be opened because it isn’t in the correct format.");
    }
}

} // namespace vf
