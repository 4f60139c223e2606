// nemacli: headless access to the analysis for analysts, scripts and batch jobs.
#include <algorithm>
#include <iostream>

#include "cli/command.h"
#include "util/program_args.h"

namespace nd::cli {

// The list is a static inside the function, so it exists from the first call on. Registrars in
// other source files run during static initialization in no fixed order, and a plain global might
// not be constructed yet.
std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

// The pointer aims into the vector, so registering another command could leave it dangling.
const Command* FindCommand(const std::string& name) {
    for (const Command& c : Commands()) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

CommandRegistrar::CommandRegistrar(Command command) {
    Commands().push_back(std::move(command));
}

namespace {

void PrintUsage(std::ostream& out) {
    // Sorts a copy, which keeps the registry and pointers into it undisturbed.
    auto commands = Commands();
    std::sort(commands.begin(), commands.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    out << "usage: nemacli COMMAND [options]\n\ncommands:\n";
    for (const auto& c : commands) {
        // Pads names to 18 columns: "train" gets 13 spaces, and a name of 18 or more still gets
        // one.
        out << "  " << c.name << std::string(c.name.size() < 18 ? 18 - c.name.size() : 1, ' ')
            << c.summary << "\n";
    }
    out << "\n\"nemacli COMMAND --help\" describes one command.\n";
}

} // namespace
} // namespace nd::cli

namespace {

int CliMain(std::vector<std::string> args) {
    using namespace nd::cli;
    // Drops the program name, so args must hold at least one entry.
    args.erase(args.begin());
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintUsage(std::cout);
        return args.empty() ? 1 : 0;
    }
    if (const Command* c = FindCommand(args[0])) {
        std::vector<std::string> rest(args.begin() + 1, args.end());
        // --help is honoured at any position and before the command sees its arguments.
        if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
            std::cout << c->usage;
            return 0;
        }
        return c->run(rest, std::cout, std::cerr);
    }
    std::cerr << "nemacli: unknown command \"" << args[0] << "\"\n";
    PrintUsage(std::cerr);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    return nd::util::RunProgram("nemacli", argc, argv, CliMain);
}
