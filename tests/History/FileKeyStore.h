#pragma once

#include "Platform/KeyStore.h"

#include <QFile>
#include <QSaveFile>

#include <string>

namespace vf::test {

// A secret store kept in one file, so that several processes of a test find the same key.
class FileKeyStore final : public KeyStore {
public:
    explicit FileKeyStore(std::string path) : m_path(std::move(path)) {}

    Lookup find(const std::string&, const std::string&) override
    {
        QFile file(QString::fromStdString(m_path));
        if (!file.exists())
            return std::optional<QByteArray>();
        if (!file.open(QIODevice::ReadOnly))
            return std::unexpected(StoreError{1, "unreadable"});
        return std::optional<QByteArray>(file.readAll());
    }

    Added add(const Item&, QByteArrayView secret) override
    {
        QSaveFile file(QString::fromStdString(m_path));
        if (!file.open(QIODevice::WriteOnly) || file.write(secret.toByteArray()) != secret.size() || !file.commit())
            return std::unexpected(StoreError{2, "not written"});
        return {};
    }

private:
    std::string m_path;
};

} // namespace vf::test
