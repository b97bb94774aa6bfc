// Stands in for the runner writing credentials.yaml beside the tray: for a
// given time it adds one vault key after another to one workspace's entry,
// each time reading the whole file, adding the key and writing the file back,
// either as the runner does (a temporary file renamed over it) or rewriting it
// in place in two halves with a pause between them, so that a reader can
// catch it half written, every 40 to 120 ms. Prints how many keys it added.
//
// usage: credentials_writer_helper FILE WORKSPACE rename|inplace SECONDS

#include <yaml-cpp/yaml.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

bool readAll(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return true;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done <= 0)
            return false;
        data += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const std::string path = argv[1];
    const std::string workspace = argv[2];
    const bool inPlace = std::string(argv[3]) == "inplace";
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int(std::stod(argv[4]) * 1000));

    int added = 0;
    while (std::chrono::steady_clock::now() < until) {
        std::string text;
        if (!readAll(path, &text))
            return 3;
        YAML::Node document;
        try {
            document = YAML::Load(text);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "unreadable file after %d keys: %s\n", added, e.what());
            return 4;
        }
        document["credentials"][workspace]["vaults"]["key-" + std::to_string(added)] = "value";
        YAML::Emitter emitter;
        emitter << document;
        const std::string out = std::string(emitter.c_str()) + "\n";

        if (inPlace) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
            if (fd < 0)
                return 5;
            const size_t half = out.size() / 2;
            const bool ok = writeAll(fd, out.data(), half) &&
                            (std::this_thread::sleep_for(std::chrono::milliseconds(2)), true) &&
                            writeAll(fd, out.data() + half, out.size() - half);
            ::close(fd);
            if (!ok)
                return 5;
        } else {
            const std::string temp = path + ".runner-tmp";
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || !writeAll(fd, out.data(), out.size()) || ::close(fd) != 0)
                return 5;
            if (::rename(temp.c_str(), path.c_str()) != 0)
                return 5;
        }
        ++added;
        // A busy runner, but one that leaves the file alone now and then.
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + (added * 37) % 80));
    }
    std::printf("%d\n", added);
    return 0;
}
