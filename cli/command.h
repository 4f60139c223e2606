#pragma once
// nemacli commands register themselves here; each lives in a cmd_<name>.cpp of its own.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace nd::cli {

struct Command {
    std::string name;
    std::string summary; // one line for the general usage text
    std::string usage;   // full text for "nemacli NAME --help"
    // Arguments after the command name. Returns the exit status: 0 success, 1 missing
    // file or bad option, 2 malformed input.
    std::function<int(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)>
        run;
};

std::vector<Command>& Commands();
// The registered command of that name, or null. Commands that run others (reprocess
// --report, the joint reports) call them through this, as the command line would.
const Command* FindCommand(const std::string& name);

struct CommandRegistrar {
    explicit CommandRegistrar(Command command);
};

} // namespace nd::cli
