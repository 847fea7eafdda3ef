#include "Support/Sounds.h"

#include <QLoggingCategory>

#include <canberra.h>

#include <atomic>
#include <mutex>

namespace vf::Sounds {

namespace {

Q_LOGGING_CATEGORY(lcSounds, "vellfiles.sounds")

std::atomic<bool> g_on {false};
std::atomic<Beep> g_beep {nullptr};
std::atomic<std::size_t> g_requests {0};

// One libcanberra context, made on first use. A context that could not be made is not kept, so
// the next sound tries again (a sound server may have started meanwhile).
std::mutex g_mutex;
ca_context* g_context = nullptr;

void play(const char* event, const char* description)
{
    if (!g_on.load())
        return;
    g_requests.fetch_add(1);
    std::lock_guard lock(g_mutex);
    if (!g_context) {
        ca_context* context = nullptr;
        if (ca_context_create(&context) != CA_SUCCESS)
            return;
        ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "VellFiles", CA_PROP_APPLICATION_ID,
                                "dev.vellfiles.VellFiles", nullptr);
        if (const int opened = ca_context_open(context); opened != CA_SUCCESS) {
            qCDebug(lcSounds) << "no sound output:" << ca_strerror(opened);
            ca_context_destroy(context);
            return;
        }
        g_context = context;
    }
    if (const int played = ca_context_play(g_context, 0, CA_PROP_EVENT_ID, event, CA_PROP_EVENT_DESCRIPTION,
                                           description, nullptr);
        played != CA_SUCCESS)
        qCDebug(lcSounds) << "sound" << event << "not played:" << ca_strerror(played);
}

} // namespace

void useApplicationSounds(Beep beep)
{
    g_beep.store(beep);
    g_on.store(true);
}

bool areOn()
{
    return g_on.load();
}

void beep()
{
    if (!g_on.load())
        return;
    if (const Beep beep = g_beep.load())
        beep();
}

void movedToTrash()
{
}

void emptiedTrash()
{
    play("trash-empty", "Trash emptied");
}

std::size_t requests() noexcept
{
    return g_requests.load();
}

} // namespace vf::Sounds
