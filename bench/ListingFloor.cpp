// The least a listing can do: getdents64 over one folder and one statx per entry, asking for
// the fields the folder loader asks for, with the same flags. Prints the number of entries and a
// sum of the facts read, or with --since NS the nanoseconds from NS (CLOCK_MONOTONIC, taken by
// the parent before starting this process) to the end of the listing. With --threads N the
// status reads are shared as the loader shares them: the reading thread hands chunks of names to
// N - 1 helpers and takes what is left once every name is read.
// Usage: ListingFloor <folder> [--threads N] [--since NS]
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

struct linux_dirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME | STATX_BTIME;
// The loader's chunk of names per hand-over.
constexpr std::size_t kChunk = 128;

struct Totals {
    std::atomic<unsigned long> entries {0};
    std::atomic<unsigned long long> bytes {0};
};

void statAll(int folder, const std::vector<std::string>& names, Totals& totals)
{
    unsigned long entries = 0;
    unsigned long long bytes = 0;
    for (const std::string& name : names) {
        struct statx status {};
        if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kMask, &status) == 0) {
            bytes += status.stx_size + status.stx_mtime.tv_sec + status.stx_btime.tv_sec;
            ++entries;
        }
    }
    totals.entries += entries;
    totals.bytes += bytes;
}

// Chunks of names waiting for a thread to read their status.
class Chunks {
public:
    void hand(std::vector<std::string> names)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(names));
        }
        m_changed.notify_one();
    }
    void close()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
    }
    // The next chunk; none once closed and empty. The reading thread never waits.
    std::optional<std::vector<std::string>> take(bool wait)
    {
        std::unique_lock lock(m_mutex);
        if (wait)
            m_changed.wait(lock, [this] { return m_closed || !m_queue.empty(); });
        if (m_queue.empty())
            return std::nullopt;
        std::vector<std::string> names = std::move(m_queue.front());
        m_queue.pop_front();
        return names;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<std::string>> m_queue;
    bool m_closed = false;
};

} // namespace

int main(int argc, char** argv)
{
    const char* since = nullptr;
    int threads = 1;
    bool usage = argc < 2;
    for (int i = 2; i < argc && !usage; i += 2) {
        if (i + 1 >= argc)
            usage = true;
        else if (std::strcmp(argv[i], "--since") == 0)
            since = argv[i + 1];
        else if (std::strcmp(argv[i], "--threads") == 0)
            threads = std::max(1, std::atoi(argv[i + 1]));
        else
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr, "usage: %s <folder> [--threads N] [--since NS]\n", argv[0]);
        return 2;
    }
    const int folder = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        std::perror(argv[1]);
        return 1;
    }
    Totals totals;
    Chunks chunks;
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back([&] {
            while (auto names = chunks.take(true))
                statAll(folder, *names, totals);
        });
    // The buffer size glibc's readdir uses.
    alignas(8) static char buffer[32768];
    std::vector<std::string> names;
    names.reserve(kChunk);
    unsigned long entries = 0;
    unsigned long long bytes = 0;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
        if (n < 0) {
            std::perror("getdents64");
            return 1;
        }
        if (n == 0)
            break;
        for (long offset = 0; offset < n;) {
            const auto* record = reinterpret_cast<const linux_dirent64*>(buffer + offset);
            offset += record->d_reclen;
            const char* name = record->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (threads == 1) {
                // One thread reads each status as its name comes, as before.
                struct statx status {};
                if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kMask, &status) == 0) {
                    bytes += status.stx_size + status.stx_mtime.tv_sec + status.stx_btime.tv_sec;
                    ++entries;
                }
                continue;
            }
            names.emplace_back(name);
            if (names.size() == kChunk) {
                chunks.hand(std::move(names));
                names = {};
                names.reserve(kChunk);
            }
        }
    }
    totals.entries += entries;
    totals.bytes += bytes;
    if (!names.empty())
        chunks.hand(std::move(names));
    chunks.close();
    while (auto left = chunks.take(false))
        statAll(folder, *left, totals);
    for (std::thread& helper : helpers)
        helper.join();
    ::close(folder);
    if (since) {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ns = (long long)now.tv_sec * 1'000'000'000LL + now.tv_nsec - std::atoll(since);
        std::printf("%lu %lld\n", totals.entries.load(), ns);
    } else {
        std::printf("%lu %llu\n", totals.entries.load(), totals.bytes.load());
    }
    return 0;
}
