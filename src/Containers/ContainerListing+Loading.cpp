/*
 * Loads the listing of a container folder and turns failures into sentences and notifications. A
 * full load tries the shell listing first and falls back to the archive listing when the error
 * leaves hope for it; a preview load stays with the shell. Both hand the work to blocking() and
 * await it. The error texts for a container folder and for the engine folder share the sentences
 * about an unreachable or slow engine, and the report methods post those texts under one
 * notification name.
 */
#include "Containers/ContainerListing.h"

#include "ContainerEngine/ContainerAPIError.h"
#include "Containers/Blocking.h"
#include "Platform/FileError.h"
#include "Platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QVariant>

#include <optional>

namespace vf {

namespace {

// Takes the base exception so that callers can pass on whatever they caught; an error of another
// type, or one without a recorded failure, gives nullopt.
std::optional<UnixHTTP::Failure::Code> transportOf(const std::exception& error)
{
    const auto* api = dynamic_cast<const ContainerAPIError*>(&error);
    if (api && api->code == ContainerAPIError::Code::transport && api->failure)
        return api->failure->code;
    return std::nullopt;
}

// The two sentences about the engine itself, shared by folders and engine folders.
std::optional<QString> engineSentence(const std::exception& error, const QString& engineName)
{
    const std::optional<UnixHTTP::Failure::Code> transport = transportOf(error);
    // The third argument of translate() is part of the key a translation is looked up by, so
    // rewording it detaches the existing translations.
    if (transport == UnixHTTP::Failure::Code::connect)
        return QCoreApplication::translate("ContainerFiles", "%1 isn’t running.",
                                           "Container files: the engine (Docker Desktop, OrbStack…) can’t be reached")
            .arg(engineName);
    if (transport == UnixHTTP::Failure::Code::timeout)
        return QCoreApplication::translate("ContainerFiles", "%1 didn’t answer in time.",
                                           "Container files: the engine took too long")
            .arg(engineName);
    // With nullopt the caller falls back to its own general sentence.
    return std::nullopt;
}

} // namespace

// A missing container or folder, and an engine that refuses the connection, would fail the archive
// request the same way. Other errors, a timeout or a missing shell among them, are worth the
// second attempt.
bool ContainerListing::archiveMayHelp(const ContainerAPIError& error)
{
    if (error.code == ContainerAPIError::Code::notFound)
        return false;
    return !(error.code == ContainerAPIError::Code::transport && error.failure
             && error.failure->code == UnixHTTP::Failure::Code::connect);
}

// The parameters come by value: the coroutine frame then owns them, while a reference could dangle
// once the coroutine is suspended.
QCoro::Task<ContainerListingResult> ContainerListing::loadListing(ContainerSource source, std::string path)
{
    const ContainerEngine engine = source.engine();
    const QString id = source.id;
    // Captures copies, since `engine`, `id` and `path` are needed again for the archive attempt.
    auto shell = [engine, id, path] { return viaShell(engine, id, path); };
    try {
        std::vector<ListedEntry> entries = co_await blocking(std::move(shell));
        co_return ContainerListingResult {std::move(entries), {}, freshFor};
    } catch (const ContainerAPIError& error) {
        // The handler just ends when the archive may help, because C++ does not allow co_await
        // inside a catch block. Errors of other types are not caught and reach the caller at once.
        if (!archiveMayHelp(error))
            throw;
    }
    auto archive = [engine, id, path] { return viaArchive(engine, id, path); };
    // If this fails as well, the caller sees the archive's error and not the shell's.
    ArchiveListing listing = co_await blocking(std::move(archive));
    co_return ContainerListingResult {std::move(listing.entries), std::move(listing.contents), archiveFreshFor};
}

QCoro::Task<ContainerListingResult> ContainerListing::loadPreviewListing(ContainerSource source, std::string path)
{
    const ContainerEngine engine = source.engine();
    const QString id = source.id;
    auto shell = [engine, id, path] { return viaShell(engine, id, path); };
    std::vector<ListedEntry> entries = co_await blocking(std::move(shell));
    // A folder over the limit is refused instead of cut short; exactly previewLimit entries still
    // pass.
    if (entries.size() > std::size_t(previewLimit))
        throw FileError(FileError::Code::tooLarge);
    co_return ContainerListingResult {std::move(entries), {}, freshFor};
}

QString ContainerListing::message(const std::exception& error, const ContainerSource& source)
{
    const auto* api = dynamic_cast<const ContainerAPIError*>(&error);
    // Checked before the engine sentences, and the general sentence comes last, so the most
    // specific cause that applies is the one shown.
    if (api && api->code == ContainerAPIError::Code::notFound)
        return QCoreApplication::translate("ContainerFiles", "“%1” no longer exists, or this folder is gone from it.",
                                           "Container files: the container or the folder was removed")
            .arg(source.name);
    if (std::optional<QString> sentence = engineSentence(error, source.engineName))
        return *sentence;
    return QCoreApplication::translate("ContainerFiles", "VellFiles couldn’t read this folder from “%1”.",
                                       "Container files: listing a folder failed")
        .arg(source.name);
}

QString ContainerListing::engineMessage(const std::exception& error, const ContainerEngine& engine)
{
    if (std::optional<QString> sentence = engineSentence(error, engine.name))
        return *sentence;
    return QCoreApplication::translate(
               "ContainerFiles", "VellFiles couldn’t list the containers on %1.",
               "Containers folder: the engine's list couldn't be read; placeholder: Docker Desktop, OrbStack…")
        .arg(engine.name);
}

void ContainerListing::report(NotificationCenter& center, const std::exception& error, const URL& folder,
                              const ContainerSource& source, const QString& copyRoot)
{
    // Carries the same three keys as reportEngine(), so one observer can handle both. The message
    // is translated here, at the time of posting.
    center.post(QLatin1String(copyProblem), nullptr,
                {{QStringLiteral("folder"), QVariant::fromValue(folder)},
                 {QStringLiteral("message"), message(error, source)},
                 {QStringLiteral("copyRoot"), copyRoot}});
}

void ContainerListing::reportEngine(NotificationCenter& center, const std::exception& error, const URL& folder,
                                    const ContainerEngine& engine, const QString& copyRoot)
{
    center.post(QLatin1String(copyProblem), nullptr,
                {{QStringLiteral("folder"), QVariant::fromValue(folder)},
                 {QStringLiteral("message"), engineMessage(error, engine)},
                 {QStringLiteral("copyRoot"), copyRoot}});
}

void ContainerListing::announce(NotificationCenter& center, const std::vector<URL>& urls)
{
    // The whole vector travels as one QVariant, so a batch of files makes a single notification.
    center.post(QLatin1String(filesFetched), nullptr, {{QStringLiteral("urls"), QVariant::fromValue(urls)}});
}

} // namespace vf
