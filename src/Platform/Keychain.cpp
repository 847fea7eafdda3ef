#include "Platform/Keychain.h"

#include <libsecret/secret.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vf {

namespace {

// Matched by attributes only, so an item that another schema name made is still found (and so
// never replaced by mistake).
const SecretSchema* genericPasswordSchema()
{
    static const SecretSchema schema = {
        "dev.vellfiles.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

KeyStore::StoreError storeError(GError* error)
{
    KeyStore::StoreError out;
    out.code = error->code;
    out.message = error->message ? error->message : "";
    g_error_free(error);
    return out;
}

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

using Clock = std::chrono::steady_clock;
// The time from which stores are given up; "never" until the quit sets it.
std::atomic<Clock::rep> g_giveUpAt {Clock::time_point::max().time_since_epoch().count()};
std::atomic<bool> g_gaveUp {false};

bool pastGiveUp()
{
    return Clock::now().time_since_epoch().count() >= g_giveUpAt.load(std::memory_order_acquire);
}

// One asynchronous libsecret call, run on a context of its own so that the quit can give it up:
// the first store may wait on the keyring's prompt for as long as it stays open, and a daemon that
// stopped answering holds every call until the bus's own timeout (25 s) ends it.
struct Call {
    GCancellable* cancellable = nullptr;
    GAsyncResult* result = nullptr;
};

void callFinished(GObject*, GAsyncResult* result, gpointer data)
{
    static_cast<Call*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

// Checks the quit's deadline while the call waits.
gboolean checkGiveUp(gpointer data)
{
    auto* call = static_cast<Call*>(data);
    if (pastGiveUp() && !g_cancellable_is_cancelled(call->cancellable)) {
        g_gaveUp.store(true, std::memory_order_release);
        g_cancellable_cancel(call->cancellable);
    }
    return G_SOURCE_CONTINUE;
}

// Starts the call with its cancellable, waits for its result and hands it to `finish`.
template <class Finish>
auto run(const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start, Finish finish)
{
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Call call;
    call.cancellable = g_cancellable_new();
    if (pastGiveUp()) {
        g_gaveUp.store(true, std::memory_order_release);
        g_cancellable_cancel(call.cancellable);
    }
    GSource* watch = g_timeout_source_new(50);
    g_source_set_callback(watch, checkGiveUp, &call, nullptr);
    g_source_attach(watch, context);
    start(call.cancellable, callFinished, &call);
    while (!call.result)
        g_main_context_iteration(context, TRUE);
    auto answer = finish(call.result);
    g_object_unref(call.result);
    g_source_destroy(watch);
    g_source_unref(watch);
    g_object_unref(call.cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return answer;
}

} // namespace

KeyStore::Lookup Keychain::find(const std::string& service, const std::string& account)
{
    GError* error = nullptr;
    std::unique_ptr<SecretValue, ValueUnref> value(run(
        [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_password_lookup(genericPasswordSchema(), cancellable, done, data, "service", service.c_str(),
                                   "account", account.c_str(), nullptr);
        },
        [&](GAsyncResult* result) { return secret_password_lookup_binary_finish(result, &error); }));
    // libsecret answers NULL both for "no item" and for a failure; only the GError tells them apart.
    if (error)
        return std::unexpected(storeError(error));
    if (!value)
        return std::optional<QByteArray>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<QByteArray>(QByteArray(bytes, static_cast<qsizetype>(length)));
}

KeyStore::Added Keychain::add(const Item& item, QByteArrayView secret)
{
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(secret.data(), secret.size(), "application/octet-stream"));
    GError* error = nullptr;
    const gboolean stored = run(
        [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_password_store_binary(genericPasswordSchema(), SECRET_COLLECTION_DEFAULT, item.label.c_str(),
                                         value.get(), cancellable, done, data, "service", item.service.c_str(),
                                         "account", item.account.c_str(), nullptr);
        },
        [&](GAsyncResult* result) { return secret_password_store_finish(result, &error); });
    if (error)
        return std::unexpected(storeError(error));
    if (!stored)
        return std::unexpected(StoreError{0, "the secret store refused the item"});
    return {};
}

void Keychain::giveUpWaitsAt(std::chrono::steady_clock::time_point deadline)
{
    g_giveUpAt.store(deadline.time_since_epoch().count(), std::memory_order_release);
}

bool Keychain::gaveUpAWait()
{
    return g_gaveUp.load(std::memory_order_acquire);
}

KeyStore::Changed Keychain::update(const Item& item, QByteArrayView secret)
{
    // Storing over the same attributes replaces the item in place; the lookup first keeps an
    // update from adding one.
    const Lookup existing = find(item.service, item.account);
    if (!existing)
        return std::unexpected(existing.error());
    if (!*existing)
        return false;
    const Added stored = add(item, secret);
    if (!stored)
        return std::unexpected(stored.error());
    return true;
}

KeyStore::Changed Keychain::remove(const std::string& service, const std::string& account)
{
    GError* error = nullptr;
    const gboolean removed = run(
        [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_password_clear(genericPasswordSchema(), cancellable, done, data, "service", service.c_str(),
                                  "account", account.c_str(), nullptr);
        },
        [&](GAsyncResult* result) { return secret_password_clear_finish(result, &error); });
    if (error)
        return std::unexpected(storeError(error));
    return removed != FALSE;
}

bool Keychain::asksForNewKeyring()
{
    GError* error = nullptr;
    SecretService* service = run(
        [](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_service_get(SECRET_SERVICE_NONE, cancellable, done, data);
        },
        [&](GAsyncResult* result) { return secret_service_get_finish(result, &error); });
    if (!service) {
        g_clear_error(&error);
        return false;
    }
    SecretCollection* collection = run(
        [service](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, done,
                                        data);
        },
        [&](GAsyncResult* result) { return secret_collection_for_alias_finish(result, &error); });
    g_object_unref(service);
    if (error) {
        g_error_free(error);
        return false;
    }
    if (!collection)
        return true;
    g_object_unref(collection);
    return false;
}

} // namespace vf
