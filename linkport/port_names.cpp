/*
 * Turns a port name into the path to open. On Windows PortPathFor only adds a prefix; elsewhere it
 * loads the map file into a string and passes it to PosixDevicePathFor, which does no file access
 * itself.
 */
#include "port_names.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace nd::linkport {

namespace {

// The number of a name "COM" + digits (the letters in any case), or -1.
long ComNumber(const std::string& name) {
    // At most nine digits can follow the letters, so even 999999999 fits a 32-bit long.
    if (name.size() < 4 || name.size() > 12)
        return -1;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return -1;
    }
    long n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// Also strips the carriage return that getline leaves on CR LF lines.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

} // namespace

std::string PosixDevicePathFor(const std::string& name, const std::string& mapText) {
    const long n = ComNumber(name);
    if (n < 0)
        return name;
    std::istringstream lines(mapText);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string path = Trim(line.substr(eq + 1));
        // Numbers are compared, not spellings: "com03 = /dev/ttyS1" serves COM3. The first match
        // with a path wins; an entry with an empty path is passed over.
        if (ComNumber(Trim(line.substr(0, eq))) == n && !path.empty())
            return path;
    }
    return "/dev/ttyUSB" + std::to_string(n - 1);
}

std::string PortPathFor(const std::string& name, const std::string& programDir) {
#ifdef _WIN32
    (void)programDir;
    return "\\\\.\\" + name;
#else
    std::string mapText;
    std::ifstream in(programDir.empty() ? std::string("comports.dat")
                                        : programDir + "/comports.dat",
                     std::ios::binary);
    // An unreadable file leaves the map empty, so COM3 becomes /dev/ttyUSB2.
    if (in) {
        std::ostringstream all;
        all << in.rdbuf();
        mapText = all.str();
    }
    return PosixDevicePathFor(name, mapText);
#endif
}

} // namespace nd::linkport
