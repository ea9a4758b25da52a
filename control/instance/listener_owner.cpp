/*
 * Ties a listening socket to a process through the socket's inode number, which appears both in
 * the kernel's TCP table and in the links under the process's /proc fd directory. ListeningInodes
 * collects the candidates, and OwnsLoopbackListener looks for one of them among the open
 * descriptors. A table or directory that cannot be read gives false, so false can also mean that
 * ownership could not be established.
 */
#include "instance/listener_owner.hpp"

#include "storage/storage_file.hpp"

#include <dirent.h>
#include <set>
#include <sstream>
#include <unistd.h>

namespace wvq::control {

namespace {

constexpr const char* kListenState = "0A";
constexpr const char* kLoopbackHex = "0100007F"; // 127.0.0.1 as the kernel prints it

// Inodes of the IPv4 sockets of our own user listening on 127.0.0.1:port.
std::set<std::string> ListeningInodes(unsigned short port) {
    std::set<std::string> inodes;
    FileContent table = ReadWholeFile("/proc/net/tcp");
    if (table.error) return inodes;
    char wanted[16];
    // Port 8080 gives "0100007F:1F90", spelled as in the table with upper-case digits, so whole
    // strings can be compared.
    std::snprintf(wanted, sizeof wanted, "%s:%04X", kLoopbackHex, port);
    std::istringstream lines(table.data);
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (local == wanted && state == kListenState && uid == std::to_string(::geteuid()) && inode != "0")
            inodes.insert(inode);
    }
    return inodes;
}

} // namespace

bool OwnsLoopbackListener(pid_t pid, unsigned short port) {
    const std::set<std::string> inodes = ListeningInodes(port);
    if (inodes.empty()) return false;
    const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
    DIR* descriptors = ::opendir(directory.c_str());
    if (descriptors == nullptr) return false;
    bool owns = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        char target[64];
        const std::string link = directory + "/" + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        // Entries that are not links, such as "." and "..", fail in readlink and are passed over.
        if (length <= 0) continue;
        const std::string text(target, static_cast<std::size_t>(length));
        // "socket:[12345]" has 14 characters, so this takes 5 from position 8, leaving "12345".
        if (text.starts_with("socket:[") && inodes.count(text.substr(8, text.size() - 9))) {
            owns = true;
            break;
        }
    }
    ::closedir(descriptors);
    return owns;
}

} // namespace wvq::control
