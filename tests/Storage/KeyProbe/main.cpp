// Runs one step of the keychain integration test in a process of its own, against the Secret
// Service of the session bus it was started on.
//   count         how many items the store holds for the storage key, with a digest of each
//   write TEXT    seals TEXT into history.sealed of the application storage
//   read          prints what history.sealed holds
//   read-at-quit  the same with the quit's give-up of keyring waits half a second away
//   write-later FIRST SECOND GO   seals FIRST, prints "waiting", and once the file GO exists
//                 seals SECOND with the same storage
//   s3 set|get|remove|count ID [SECRET]   works on the S3 secret of the server with that id
// What the storage tells the user about the keyring is printed as "told: ..." lines.
#include "Connections/RemoteKeychain.h"
#include "Platform/Keychain.h"
#include "Storage/SecureStorage.h"
#include "Storage/SecureStorageContext.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <libsecret/secret.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include <unistd.h>

namespace {

int count(const char* service)
{
    static const SecretSchema schema = {
        "dev.vellfiles.KeyProbe", SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    GError* error = nullptr;
    GList* items = secret_password_search_sync(
        &schema, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error, "service", service, nullptr);
    if (error) {
        std::printf("error %d %s\n", error->code, error->message);
        g_error_free(error);
        return 1;
    }
    std::printf("items=%u", g_list_length(items));
    for (GList* at = items; at; at = at->next) {
        auto* item = static_cast<SecretRetrievable*>(at->data);
        SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, &error);
        if (error || !value) {
            std::printf(" unreadable");
            g_clear_error(&error);
            continue;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        const QByteArray digest = QCryptographicHash::hash(QByteArray(bytes, static_cast<qsizetype>(length)),
                                                           QCryptographicHash::Sha256).toHex().left(16);
        std::printf(" length=%zu digest=%s", static_cast<std::size_t>(length), digest.constData());
        secret_value_unref(value);
    }
    std::printf("\n");
    g_list_free_full(items, g_object_unref);
    return 0;
}

int s3(int argc, char** argv)
{
    vf::RemoteServer server;
    server.id = QString::fromUtf8(argv[3]);
    server.kind = vf::RemoteServer::Kind::s3;
    server.host = QStringLiteral("s3.example.com");
    server.bucket = QStringLiteral("probe-bucket");
    const vf::RemoteKeychain& keychain = vf::RemoteKeychain::shared();
    if (std::strcmp(argv[2], "set") == 0 && argc >= 5) {
        std::printf("set=%d\n", keychain.setSecret(QString::fromUtf8(argv[4]), server));
    } else if (std::strcmp(argv[2], "get") == 0) {
        const std::optional<QString> secret = keychain.secret(server);
        std::printf("get=%s\n", secret ? secret->toUtf8().constData() : "(none)");
    } else if (std::strcmp(argv[2], "count") == 0) {
        return count(vf::RemoteKeychain::service);
    } else if (std::strcmp(argv[2], "remove") == 0) {
        std::printf("remove=%d\n", keychain.remove(server));
    } else {
        return 2;
    }
    return 0;
}

// The application shows these in its window; here they are printed in order with the rest.
struct PrintedNotices final : vf::SecureStorage::KeyNotices {
    void keyringWillAsk() override { std::printf("told: will ask\n"); std::fflush(stdout); }
    void keyNotStored() override { std::printf("told: not stored\n"); std::fflush(stdout); }
    void keyStored() override { std::printf("told: stored\n"); std::fflush(stdout); }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "count") == 0)
        return count(vf::SecureStorage::kKeychainService);
    if (argc >= 4 && std::strcmp(argv[1], "s3") == 0)
        return s3(argc, argv);

    vf::SecureStorage::useApplicationStorage(std::make_shared<PrintedNotices>());
    const auto context = vf::SecureStorage::Context::shared();
    const vf::URL target = context->url("history.sealed");
    const auto write = [&](const char* text) {
        try {
            context->write(text, target);
            std::printf("written\n");
            std::fflush(stdout);
            return true;
        } catch (const std::exception& error) {
            std::printf("write failed: %s\n", error.what());
            std::fflush(stdout);
            return false;
        }
    };
    if (argc >= 3 && std::strcmp(argv[1], "write") == 0)
        return write(argv[2]) ? 0 : 1;
    if (argc >= 5 && std::strcmp(argv[1], "write-later") == 0) {
        write(argv[2]);
        std::printf("waiting\n");
        std::fflush(stdout);
        // The script makes the file once it has done its part; a minute ends a script that failed.
        for (int tries = 0; ::access(argv[4], F_OK) != 0; ++tries) {
            if (tries > 1200)
                return 1;
            ::usleep(50'000);
        }
        return write(argv[3]) ? 0 : 1;
    }
    if (argc >= 2 && std::strcmp(argv[1], "read-at-quit") == 0) {
        vf::Keychain::giveUpWaitsAt(std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
        const auto result = context->read(target);
        std::printf("%s\ngave up=%d\n", result.hasValue() ? "read" : "read failed", vf::Keychain::gaveUpAWait());
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "read") == 0) {
        const auto result = context->read(target);
        if (result.hasValue())
            std::printf("read=%s\n", result.bytes.constData());
        else
            std::printf(result.isMissing() ? "missing\n" : "read failed\n");
        return result.hasValue() ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s count | write TEXT | write-later FIRST SECOND GO | read | s3 set|get|remove|count ID [SECRET]\n", argv[0]);
    return 2;
}
