#pragma once

#include <functional>
#include <memory>

namespace vf {

namespace detail {
struct CancelState;
}

// A read-only view of a cancellation flag. The default token is never cancelled.
class CancelToken {
public:
    CancelToken() = default;

    bool isCancelled() const noexcept;
    // Throws vf::Cancelled when the token is cancelled.
    void throwIfCancelled() const;

    // Keeps a handler registered while it lives. Its destructor unregisters the handler and,
    // if another thread is running it at that moment, waits until it has returned.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

    private:
        friend class CancelToken;
        Registration(std::shared_ptr<detail::CancelState> state, unsigned long long id);
        void reset();
        std::shared_ptr<detail::CancelState> m_state;
        unsigned long long m_id = 0;
    };

    // Runs the handler once when the token is cancelled; at once, on this thread, if it already is.
    [[nodiscard]] Registration onCancel(std::function<void()> handler) const;

private:
    friend class CancelSource;
    explicit CancelToken(std::shared_ptr<detail::CancelState> state) : m_state(std::move(state)) {}
    std::shared_ptr<detail::CancelState> m_state;
};

// The owner of a cancellation flag.
class CancelSource {
public:
    CancelSource();

    CancelToken token() const;
    // Idempotent and callable from any thread: sets the flag, then runs the handlers.
    void cancel() noexcept;
    bool isCancelled() const noexcept;

    // A source that is also cancelled when the parent token is (a child task's).
    static CancelSource linkedTo(const CancelToken& parent);

private:
    std::shared_ptr<detail::CancelState> m_state;
    std::shared_ptr<CancelToken::Registration> m_parentLink;
};

} // namespace vf
