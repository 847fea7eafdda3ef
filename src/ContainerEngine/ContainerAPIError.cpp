/*
 * Builds the error value for failed engine requests and turns it into a sentence. The three
 * factories set the code and the one or two fields that go with it, leaving the rest at their
 * defaults; message() then picks its wording by code and reads just the fields of that code.
 */
#include "ContainerEngine/ContainerAPIError.h"

#include <QCoreApplication>
#include <QLocale>

namespace vf {

ContainerAPIError ContainerAPIError::status(int status, QString text)
{
    ContainerAPIError error(Code::status);
    error.statusCode = status;
    error.text = std::move(text);
    return error;
}

ContainerAPIError ContainerAPIError::transport(UnixHTTP::Failure failure)
{
    ContainerAPIError error(Code::transport);
    error.failure = std::move(failure);
    return error;
}

// The code is taken as given. message() words the limit only for tooManyEvents and tooManyEntries;
// with another code the number is kept and compared but not shown.
ContainerAPIError ContainerAPIError::beyond(Code code, std::int64_t limit)
{
    ContainerAPIError error(code);
    error.limit = limit;
    return error;
}

QString ContainerAPIError::message() const
{
    switch (code) {
    case Code::status:
        if (!text.isEmpty())
            return text; // the engine's own words, already cleaned
        return QCoreApplication::translate("ContainerAPIError", "The container engine answered with status %1.",
                                           "An HTTP status code")
            .arg(statusCode);
    // An error built with the constructor alone can have this code and no failure, so the optional
    // is tested before it is read; the sentence is then empty.
    case Code::transport:
        return failure ? failure->message() : QString();
    case Code::notRunning:
        return QCoreApplication::translate("ContainerAPIError", "The container isn’t running.");
    case Code::notFound:
        return QCoreApplication::translate("ContainerAPIError", "The container couldn’t be found.");
    case Code::noShell:
        return QCoreApplication::translate("ContainerAPIError", "The container has no shell to list its folders with.");
    case Code::malformed:
        return QCoreApplication::translate("ContainerAPIError",
                                           "The container engine sent an answer VellFiles doesn’t understand.");
    // QLocale groups the digits in the user's way: a limit of 10000 reads "10,000" in US English.
    case Code::tooManyEvents:
        return QCoreApplication::translate("ContainerAPIError",
                                           "The container engine sent more than %1 events in a second, so VellFiles "
                                           "stopped following them for a while.")
            .arg(QLocale().toString(qlonglong(limit)));
    case Code::tooManyEntries:
        return QCoreApplication::translate("ContainerAPIError",
                                           "The folder holds more than %1 items, more than VellFiles copies out of a "
                                           "container.")
            .arg(QLocale().toString(qlonglong(limit)));
    }
    // Reached only when code holds a value outside the enumeration, since each enumerator returns
    // above.
    return {};
}

} // namespace vf
