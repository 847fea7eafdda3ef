// The least a listing can do: getdents64 over one folder and one statx per entry, asking for
// the fields the folder loader asks for, with the same flags. Prints the number of entries and a
// sum of the facts read, or with --since NS the nanoseconds from NS (CLOCK_MONOTONIC, taken by
// the parent before starting this process) to the end of the listing.
// Usage: ListingFloor <folder> [--since NS]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

struct linux_dirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

int main(int argc, char** argv)
{
    const bool timed = argc == 4 && std::strcmp(argv[2], "--since") == 0;
    if (argc != 2 && !timed) {
        std::fprintf(stderr, "usage: %s <folder> [--since NS]\n", argv[0]);
        return 2;
    }
    const int folder = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME | STATX_BTIME;
    // The buffer size glibc's readdir uses.
    alignas(8) static char buffer[32768];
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
            struct statx status {};
            if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &status) == 0) {
                bytes += status.stx_size + status.stx_mtime.tv_sec + status.stx_btime.tv_sec;
                ++entries;
            }
        }
    }
    ::close(folder);
    if (timed) {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ns = (long long)now.tv_sec * 1'000'000'000LL + now.tv_nsec - std::atoll(argv[3]);
        std::printf("%lu %lld\n", entries, ns);
    } else {
        std::printf("%lu %llu\n", entries, bytes);
    }
    return 0;
}
