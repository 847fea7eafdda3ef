/*
 * Turns a failure into one sentence for the user: the kind picks the branch, and for an answer
 * from the store the error code, then its message, then the bare status decide the wording.
 */
#include "Connections/S3Error.h"

#include <QCoreApplication>

namespace vf {

QString S3Error::message() const
{
    switch (kind) {
    case Kind::service:
        if (code == u"AccessDenied")
            return QCoreApplication::translate("S3Error", "The bucket doesn’t allow that with this access key.");
        if (code == u"NoSuchKey")
            return QCoreApplication::translate("S3Error", "It isn’t in the bucket anymore.");
        if (code == u"NoSuchBucket")
            return QCoreApplication::translate("S3Error", "There’s no such bucket at this address.");
        if (code == u"SignatureDoesNotMatch" || code == u"InvalidAccessKeyId")
            return QCoreApplication::translate("S3Error", "The access key or its secret isn’t right.");
        // Reached only for codes without a sentence above; a message of 1000 characters is cut to
        // its first 300.
        if (!text.isEmpty())
            return text.left(300); // the store's own words, never translated
        // With no message, status 503 and code SlowDown give "answered 503 (SlowDown)". Both
        // values go in through one arg call, so a "%1" inside the code is not replaced in turn.
        return QCoreApplication::translate("S3Error", "The storage service answered %1 (%2).",
            "An HTTP status and an error code")
            .arg(QString::number(status), code);
    case Kind::badResponse:
        return QCoreApplication::translate("S3Error", "The storage service sent something VellFiles doesn’t understand.");
    case Kind::tooLarge:
        return QCoreApplication::translate("S3Error", "Files over 5 GB can’t be uploaded to a bucket yet.");
    case Kind::insecure:
        return QCoreApplication::translate(
            "S3Error", "VellFiles only sends credentials over a secure (https) connection.");
    case Kind::changed:
        return QCoreApplication::translate(
            "S3Error", "It changed in the bucket while it was being read. Reload the folder and try again.");
    case Kind::timedOut:
        return QCoreApplication::translate("S3Error", "The request timed out.");
    case Kind::transport:
        return text;
    }
    // Each kind has returned by here.
    return {};
}

} // namespace vf
