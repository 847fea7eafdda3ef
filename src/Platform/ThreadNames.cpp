/*
 * Shortens thread labels to what the system takes and sets them on the calling thread.
 */
#include "Platform/ThreadNames.h"

#include <cctype>

#include <pthread.h>

namespace vf {

std::string osThreadName(std::string_view label)
{
    constexpr std::string_view prefix = "dev.vellfiles.";
    // "VellFiles.History.writes" becomes "vf-history".
    constexpr std::string_view namePrefix = "VellFiles.";
    std::string name;
    if (label.starts_with(prefix)) {
        name = "vf-" + std::string(label.substr(prefix.size()));
    } else if (label.starts_with(namePrefix) && label.size() > namePrefix.size()) {
        const std::string_view rest = label.substr(namePrefix.size());
        // Without a further dot, find gives npos and substr keeps the whole rest.
        name = "vf-" + std::string(rest.substr(0, rest.find('.')));
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else
        name = std::string(label);
    // pthread_setname_np rejects a longer name instead of cutting it, and the thread would keep
    // its old one.
    if (name.size() > 15)
        name.resize(15);
    return name;
}

void nameCurrentThread(std::string_view label)
{
    pthread_setname_np(pthread_self(), osThreadName(label).c_str());
}

} // namespace vf
