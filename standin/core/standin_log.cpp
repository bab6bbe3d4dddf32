#include "standin_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::mutex fileMutex;

std::string folder()
{
    const char *base = std::getenv("LOCALAPPDATA");
    if (!base || !*base) return {};
#ifdef _WIN32
    return std::string(base) + "\\naveth";
#else
    return std::string(base) + "/naveth";
#endif
}

std::string timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms));
    return text;
}

void write(const char *level, const std::string &message)
{
    const std::string dir = folder();
    if (dir.empty()) return;
    // One line of the event: line breaks inside it would read as lines of their own.
    std::string line = timestamp() + " [" + level + "] ";
    for (char c : message)
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    line.push_back('\n');

    std::lock_guard lock(fileMutex);
#ifdef _WIN32
    _mkdir(dir.c_str());
    std::FILE *file = std::fopen((dir + "\\naveth.log").c_str(), "ab");
#else
    mkdir(dir.c_str(), 0700);
    // The user's alone, as the client's files are; a log left open to others by an earlier run is closed.
    const int fd = ::open((dir + "/naveth.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    struct stat status {};
    if (fd >= 0 && ::fstat(fd, &status) == 0 && (status.st_mode & 077) != 0) ::fchmod(fd, 0600);
    std::FILE *file = fd >= 0 ? ::fdopen(fd, "ab") : nullptr;
    if (!file && fd >= 0) ::close(fd);
#endif
    if (!file) return; // a log that cannot be written never stops the tunnel
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

} // namespace

namespace standin_log {

void info(const std::string &text)
{
    write("INFO", text);
}

void warn(const std::string &text)
{
    write("WARN", text);
}

void error(const std::string &text)
{
    write("ERROR", text);
}

} // namespace standin_log
