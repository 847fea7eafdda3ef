#pragma once

#include "Platform/URL.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <string>

namespace vf {

// What the update check knows of one selected application before it asks anyone: its name and
// version and how it is updated. Value.
struct InstalledApp {
    // How the application is updated.
    class Source {
    public:
        enum class Case {
            feed,          // its update information names an allowed address
            flatpak,       // exported by Flatpak: the Flatpak lookup answers for it
            itself,        // none of the others: the program cannot tell
            refusedFeed,   // its update information names an address that is not allowed or malformed
            systemPackage, // installed by one of the distribution's packages
            unreadable,    // its information could not be read
        };

        // The zsync control file, or a GitHub release whose assets are matched with `assetPattern`.
        static Source feed(QUrl url, QString assetPattern = {});
        static Source flatpak(QString applicationID);
        static Source itself(bool hasUpdater);
        static Source refusedFeed();
        static Source systemPackage(std::string package);
        static Source unreadable();

        Case kind() const noexcept { return m_case; }
        const QUrl& url() const noexcept { return m_url; }
        // Empty for a zsync address.
        const QString& assetPattern() const noexcept { return m_text; }
        const QString& flatpakID() const noexcept { return m_text; }
        bool hasUpdater() const noexcept { return m_hasUpdater; }
        const std::string& package() const noexcept { return m_package; }

        bool operator==(const Source&) const = default;

    private:
        Source(Case kind) : m_case(kind) {}
        Case m_case;
        QUrl m_url;
        QString m_text;
        std::string m_package;
        bool m_hasUpdater = false;
    };

    URL url;
    QString name;
    std::optional<QString> bundleID;   // the desktop id, or the Flatpak application id
    std::optional<QString> version;
    std::optional<QString> build;
    Source source = Source::unreadable();
    bool isThisVellFiles = false;

    bool operator==(const InstalledApp&) const = default;
};

} // namespace vf
