#pragma once

#include "Copies/ContainerCopyStore.h"
#include "Remote/RemoteCopyStore.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vf::test {

// True when `url` is `top` or lies below it, paths compared folded.
inline bool isWithin(const URL& url, const URL& top)
{
    std::string path = url.lexicallyStandardized().path();
    std::string base = top.lexicallyStandardized().path();
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    while (base.size() > 1 && base.ends_with('/'))
        base.pop_back();
    return path == base || path.starts_with(base + "/");
}

// The record of a container copied from the named engine.
inline ContainerSource namedSource(const QString& name, const QString& engineName)
{
    return ContainerSource {.socket = "/run/engine.sock", .apiVersion = QStringLiteral("1.41"), .engineName = engineName,
                            .id = QString(64, QLatin1Char('a')), .name = name};
}

// Container copies the test lays out: engine folders by path and container copies by top folder.
class FakeContainerCopies final : public ContainerCopyStore {
public:
    std::map<std::string, QString> engines;
    std::map<std::string, Source> containers;
    std::optional<URL> copyRoot;

    std::optional<ContainerEngine> engineFolder(const URL& url) const override
    {
        const auto found = engines.find(url.lexicallyStandardized().path());
        if (found == engines.end())
            return std::nullopt;
        return ContainerEngine {"/run/engine.sock", found->second, QStringLiteral("1.41")};
    }
    std::optional<Copy> copy(const URL& containing) const override
    {
        for (const auto& [top, source] : containers) {
            const URL folder = URL::fileURL(top, true);
            if (isWithin(containing, folder))
                return Copy {source, folder};
        }
        return std::nullopt;
    }
    std::optional<URL> root() const override { return copyRoot; }
};

// The real server copy tree below a root of the test's, over saved records the test fills in.
class FakeServerCopies {
public:
    explicit FakeServerCopies(const std::string& root = "/servers")
        : store(std::make_shared<RemoteCopyStore>(URL::fileURL(root, true), [saved = m_saved](const QString& id) {
            const auto found = saved->find(id);
            return found == saved->end() ? std::nullopt : std::optional<RemoteServer>(found->second);
        }))
    {
    }
    void save(const RemoteServer& server) { (*m_saved)[server.id] = server; }

private:
    std::shared_ptr<std::map<QString, RemoteServer>> m_saved = std::make_shared<std::map<QString, RemoteServer>>();

public:
    std::shared_ptr<RemoteCopyStore> store;
};

} // namespace vf::test
