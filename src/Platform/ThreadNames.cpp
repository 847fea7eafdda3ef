#include "Platform/ThreadNames.h"

#include <pthread.h>

namespace vf {

std::string osThreadName(std::string_view label)
{
    constexpr std::string_view prefix = "dev.vellfiles.";
    std::string name;
    if (label.starts_with(prefix))
        name = "vf-" + std::string(label.substr(prefix.size()));
    else
        name = std::string(label);
    if (name.size() > 15)
        name.resize(15);
    return name;
}

void nameCurrentThread(std::string_view label)
{
    pthread_setname_np(pthread_self(), osThreadName(label).c_str());
}

} // namespace vf
