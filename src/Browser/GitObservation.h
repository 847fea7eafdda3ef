#pragma once

#include "Platform/URL.h"

#include <functional>
#include <utility>

namespace vf {

// A pane's interest in the git repository that holds its folder. Releasing it tells the status
// store that this observer is gone. The git store itself comes later; until then nothing hands
// one out.
class GitObservation {
public:
    GitObservation(URL repository, std::function<void()> ended)
        : m_repository(std::move(repository)), m_ended(std::move(ended))
    {
    }
    ~GitObservation()
    {
        if (m_ended)
            m_ended();
    }
    GitObservation(const GitObservation&) = delete;
    GitObservation& operator=(const GitObservation&) = delete;

    const URL& repository() const noexcept { return m_repository; }

private:
    URL m_repository;
    std::function<void()> m_ended;
};

} // namespace vf
