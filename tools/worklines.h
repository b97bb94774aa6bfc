#pragma once

#include <cstdint>
#include <string>

// Log lines that look like a robot at work: flows started and stopped, steps,
// the odd warning or error, some of them with non-ASCII text. The same seed
// always gives the same lines, so the simulator's flood and the benchmark
// measure exactly the same input.
namespace worklines {

struct Message
{
    const char* status;
    const char* level;
    std::string msg; // JSON-escaped already
};

class Generator
{
public:
    explicit Generator(std::uint32_t seed = 1);

    // The next message of the robot's work.
    Message nextMessage();
    // Appends the next complete line (one JSON object and a line feed). With
    // an empty time text a made-up, steadily advancing time stamp is used.
    void appendLine(std::string& out, const std::string& time = std::string());

private:
    std::uint32_t random();
    std::uint32_t below(std::uint32_t n) { return random() % n; }
    std::string fakeTime();

    std::uint64_t m_state;
    std::uint64_t m_index = 0;
};

} // namespace worklines
