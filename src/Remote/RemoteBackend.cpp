/*
 * Gives each backend a space answer of none unless it overrides it, and builds exists on one kind
 * request.
 */
#include "Remote/RemoteBackend.h"

namespace vf {

QCoro::Task<std::optional<RemoteSpace>> RemoteBackend::space(QString path)
{
    (void)path;
    co_return std::nullopt;
}

QCoro::Task<bool> RemoteBackend::exists(std::shared_ptr<RemoteBackend> backend, QString path)
{
    const std::optional<RemoteItemKind> found = co_await backend->kind(std::move(path));
    co_return found.has_value();
}

} // namespace vf
