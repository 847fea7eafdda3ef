#include "Support/Sounds.h"

#include <QLoggingCategory>

#include <canberra.h>

#include <atomic>
#include <mutex>

#include <dlfcn.h>

namespace vf::Sounds {

namespace {

Q_LOGGING_CATEGORY(lcSounds, "vellfiles.sounds")

std::atomic<bool> g_on {false};
std::atomic<Beep> g_beep {nullptr};
std::atomic<std::size_t> g_requests {0};

// libcanberra, with the sound server and codec libraries it brings, is loaded with the first
// sound rather than with the program: most runs play none, and every start would pay for loading
// them. Tried once; without it no sound plays.
struct Canberra {
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_change_props) changeProps = nullptr;
    decltype(&ca_context_open) open = nullptr;
    decltype(&ca_context_destroy) destroy = nullptr;
    decltype(&ca_context_play) play = nullptr;
    decltype(&ca_strerror) describe = nullptr;
};

template<class Function>
bool find(void* library, const char* name, Function& into)
{
    into = reinterpret_cast<Function>(::dlsym(library, name));
    return into != nullptr;
}

const Canberra* loadCanberra()
{
    void* library = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        qCWarning(lcSounds) << "no sounds: libcanberra could not be loaded:" << ::dlerror();
        return nullptr;
    }
    static Canberra functions;
    if (!find(library, "ca_context_create", functions.create)
        || !find(library, "ca_context_change_props", functions.changeProps)
        || !find(library, "ca_context_open", functions.open) || !find(library, "ca_context_destroy", functions.destroy)
        || !find(library, "ca_context_play", functions.play) || !find(library, "ca_strerror", functions.describe)) {
        qCWarning(lcSounds) << "no sounds: libcanberra lacks a function:" << ::dlerror();
        return nullptr;
    }
    return &functions;
}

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
    static const Canberra* const ca = loadCanberra();
    if (!ca)
        return;
    if (!g_context) {
        ca_context* context = nullptr;
        if (ca->create(&context) != CA_SUCCESS)
            return;
        ca->changeProps(context, CA_PROP_APPLICATION_NAME, "VellFiles", CA_PROP_APPLICATION_ID,
                        "dev.vellfiles.VellFiles", nullptr);
        if (const int opened = ca->open(context); opened != CA_SUCCESS) {
            qCDebug(lcSounds) << "no sound output:" << ca->describe(opened);
            ca->destroy(context);
            return;
        }
        g_context = context;
    }
    if (const int played = ca->play(g_context, 0, CA_PROP_EVENT_ID, event, CA_PROP_EVENT_DESCRIPTION, description,
                                    nullptr);
        played != CA_SUCCESS)
        qCDebug(lcSounds) << "sound" << event << "not played:" << ca->describe(played);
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
