#pragma once

// Annotations for ThreadSanitizer; empty in other builds. Qt is not built with it, so the locks
// inside Qt's event queue and thread pool are invisible to it: where work crosses threads through
// Qt, the sending side releases and the receiving side acquires the same address.

#if defined(__SANITIZE_THREAD__)
#define VF_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VF_THREAD_SANITIZER 1
#endif
#endif

#ifdef VF_THREAD_SANITIZER
extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
}
#define VF_TSAN_RELEASE(addr) __tsan_release(const_cast<void*>(static_cast<const volatile void*>(addr)))
#define VF_TSAN_ACQUIRE(addr) __tsan_acquire(const_cast<void*>(static_cast<const volatile void*>(addr)))
// Memory accesses of this thread in between are not recorded: Qt's inline templates build the
// queued call object here, and Qt hands it over under locks the sanitizer cannot see.
#define VF_TSAN_IGNORE_BEGIN() __tsan_ignore_thread_begin()
#define VF_TSAN_IGNORE_END() __tsan_ignore_thread_end()
#else
#define VF_TSAN_RELEASE(addr) ((void)0)
#define VF_TSAN_ACQUIRE(addr) ((void)0)
#define VF_TSAN_IGNORE_BEGIN() ((void)0)
#define VF_TSAN_IGNORE_END() ((void)0)
#endif

namespace vf {

// True in a build with ThreadSanitizer.
inline constexpr bool kThreadSanitizer =
#ifdef VF_THREAD_SANITIZER
    true;
#else
    false;
#endif

} // namespace vf
