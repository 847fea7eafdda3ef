#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::bench {

// A deterministic tree: folders of 5 to 40 entries, about 5 % of the names not ASCII (some not
// UTF-8 at all), hidden folders and noise folders among them.
inline std::int64_t makeTree(const std::string& root, std::int64_t entries)
{
    std::mt19937_64 random(47);
    std::vector<std::string> folders{root};
    std::int64_t made = 0;
    static const char* const odd[] = {"caf\xC3\xA9", "na\xC3\xAFve", "\xE6\x97\xA5\xE8\xA8\x98", "r\xE9sum\xE9", "\xD0\xB4\xD0\xBE\xD0\xBA"};
    static const char* const special[] = {".config", ".cache", "node_modules", ".git", "target", "src", "docs"};
    for (std::size_t at = 0; made < entries; ++at) {
        const std::string folder = folders[at % folders.size()];
        const int count = 5 + static_cast<int>(random() % 36);
        for (int i = 0; i < count && made < entries; ++i, ++made) {
            std::string name;
            if (random() % 20 == 0)
                name = std::string(odd[random() % 5]) + "-" + std::to_string(made);
            else
                name = "item-" + std::to_string(made);
            const bool isFolder = random() % 12 == 0;
            if (isFolder) {
                // Hidden and noise folders by their real names, never right below the root: the
                // folders first made hold most of the tree, which would be all noise then.
                if (random() % 4 == 0 && at != 0)
                    name = special[random() % 7];
                const std::string path = folder + "/" + name;
                if (::mkdir(path.c_str(), 0755) != 0) {
                    --made;   // the name was taken: nothing new
                    continue;
                }
                folders.push_back(path);
            } else {
                const std::string path = folder + "/" + name + ".txt";
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    const std::string contents(static_cast<std::size_t>(random() % 3000), 'x');
                    [[maybe_unused]] const auto written = ::write(fd, contents.data(), contents.size());
                    ::close(fd);
                }
            }
        }
    }
    return made;
}

} // namespace vf::bench
