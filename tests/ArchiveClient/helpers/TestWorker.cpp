// A stand-in worker for the service's tests: its request is a command instead of an archive
// request ("exit N", "sleep MS", "facts", and "bytes N": N bytes, then it waits to be stopped).
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv)
{
    std::string request;
    char buffer[4096];
    ssize_t got;
    // The request ends at end of file, so this waits until the writing end is closed. A read error
    // ends it too, with the bytes that came before.
    while ((got = ::read(0, buffer, sizeof buffer)) > 0)
        request.append(buffer, std::size_t(got));
    const std::size_t space = request.find(' ');
    const std::string command = request.substr(0, space);
    // "exit 7" gives the command "exit" and the value 7. "facts" has no space, so the whole
    // request is the command and the value is 0.
    const long long value = space == std::string::npos ? 0 : std::atoll(request.c_str() + space + 1);
    if (command == "exit")
        return int(value);
    if (command == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(value));
        return 0;
    }
    if (command == "bytes") {
        static char block[65536];
        std::memset(block, 'x', sizeof block);
        for (long long left = value; left > 0;) {
            // A write may take less than it was given, so the count falls by what was taken:
            // 100000 needs at least two writes, 65536 and 34464.
            const ssize_t put = ::write(1, block, std::size_t(std::min<long long>(left, sizeof block)));
            if (put <= 0)
                return 43;
            left -= put;
        }
        ::pause();
        return 0;
    }
    if (command == "facts") {
        std::string facts = "fds";
        if (DIR* d = ::opendir("/proc/self/fd")) {
            const int own = ::dirfd(d);
            while (dirent* e = ::readdir(d)) {
                // Listing the folder opens a descriptor of its own, which would otherwise be
                // counted as one the worker was started with.
                if (e->d_name[0] != '.' && std::atoi(e->d_name) != own)
                    facts += std::string(" ") + e->d_name;
            }
            ::closedir(d);
        }
        int variables = 0;
        for (char** v = environ; *v; ++v)
            ++variables;
        facts += "\nenv " + std::to_string(variables) + "\nargs";
        for (int i = 0; i < argc; ++i)
            facts += std::string(" ") + argv[i];
        facts += "\n";
        return ::write(1, facts.data(), facts.size()) == ssize_t(facts.size()) ? 0 : 43;
    }
    return 43;
}
