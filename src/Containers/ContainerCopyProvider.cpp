/*
 * Answers questions about a copy URL by looking up its copy in the container files' store, which
 * gives the container (source) and the copy's root (top). ContainerCopies then turns the URL into
 * the path inside, and a URL without a copy gives no value or a plain fallback.
 */
#include "Containers/ContainerCopyProvider.h"

#include "Containers/ContainerCopies.h"
#include "Containers/ContainerFiles.h"

namespace vf {

bool ContainerCopyProvider::contains(const URL& url) const
{
    return files().copies()->contains(url);
}

bool ContainerCopyProvider::isPlaceholder(const URL& url) const
{
    // Listed but not fetched: a regular file with no read or write bit, as in server copies.
    return files().copies()->isPlaceholder(url);
}

QString ContainerCopyProvider::message(const Error& error, const URL& item) const
{
    // The item decides which container the wording is about, so pass the URL that failed.
    if (const auto copy = files().copies()->copy(item))
        return ContainerFiles::message(error, copy->source);
    return error.message();
}

std::optional<QString> ContainerCopyProvider::displayPath(const URL& url) const
{
    const auto copy = files().copies()->copy(url);
    if (!copy)
        return std::nullopt;
    const auto inside = ContainerCopies::containerPath(url, copy->top);
    if (!inside)
        return std::nullopt;
    // For a container named web this gives "web:/etc/hosts", and "web:/" for its top folder.
    return copy->source.name + QLatin1Char(':') + QString::fromStdString(*inside);
}

std::optional<QString> ContainerCopyProvider::sourceName(const URL& url) const
{
    if (const auto copy = files().copies()->copy(url))
        return copy->source.name;
    return std::nullopt;
}

std::optional<std::string> ContainerCopyProvider::clipboardPath(const URL& url) const
{
    const auto copy = files().copies()->copy(url);
    if (!copy)
        return std::nullopt;
    // Checked first because containerPath would answer "/" for the top. Both sides are
    // standardized, as they are in containerPath, so different spellings of the top still match.
    if (url.lexicallyStandardized() == copy->top.lexicallyStandardized())
        return copy->source.name.toStdString();
    return ContainerCopies::containerPath(url, copy->top);
}

} // namespace vf
