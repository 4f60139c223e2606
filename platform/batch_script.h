#pragma once
// Batch scripts that the program writes and hands to the command interpreter: one list
// of steps, rendered either as a Windows batch file (run by cmd /c) or as a POSIX sh
// script (run by /bin/sh). The Windows text is the stored form other tools and people
// know; the sh form does the same steps on the machines without cmd.
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"
#include "util/expected.h"

namespace nd::platform {

enum class ScriptDialect { WindowsBatch, PosixShell };

// The dialect of the machine the program runs on.
ScriptDialect NativeScriptDialect();
// "findrun" -> "findrun.bat" or "findrun.sh".
std::string ScriptFileName(std::string_view baseName, ScriptDialect dialect);

// One word of a command line: literal text, optionally followed by a path whose parts
// are joined with the dialect's separator. A program word names a program of the
// installation: its last part gets ".exe" in the Windows dialect.
struct ScriptWord {
    std::string prefix;
    std::vector<std::string> path;
    bool program = false;

    static ScriptWord Text(std::string text);
    static ScriptWord Path(std::vector<std::string> parts, std::string prefix = {});
    static ScriptWord Program(std::vector<std::string> parts);
};

struct ScriptStep {
    enum class Kind {
        EchoOff,    // "@echo off" (sh does not echo its commands anyway)
        Run,        // program and arguments
        Delete,     // "del" / "rm -f"
        Echo,       // a text line on standard output
        EchoToFile, // a text line that replaces a file (progress files another process reads)
        Open,       // a line naming a file, which cmd opens with its program; sh asks the
                    // desktop's opener
        Blank,      // an empty line
    };
    Kind kind = Kind::Blank;
    std::vector<ScriptWord> words; // Run: program then arguments; Delete/EchoToFile: the file
    std::string text;              // Echo, EchoToFile
    bool quiet = false;            // standard output to ">nul" / ">/dev/null"
};

class BatchScript {
public:
    BatchScript& echoOff();
    BatchScript& run(ScriptWord program, std::vector<ScriptWord> args, bool quiet);
    BatchScript& remove(ScriptWord file, bool quiet);
    BatchScript& echo(std::string text);
    // The file holds the text and a line end afterwards; in sh it is replaced by a rename,
    // so a reader never sees it empty or half written.
    BatchScript& echoToFile(std::string text, ScriptWord file);
    BatchScript& open(ScriptWord file);
    BatchScript& blank();

    const std::vector<ScriptStep>& steps() const { return steps_; }
    bool empty() const { return steps_.empty(); }

    // Windows: every line ends in CR LF, the words as they stand ("%" doubled), in double
    // quotes only when a blank or one of cmd's operators would split them; a word holding
    // a quote is quoted for the program's argument reader with a caret before each of
    // cmd's characters. sh: "#!/bin/sh" first, lines end in LF, every word single-quoted.
    // (A line end in a word or text cannot reach a program through cmd: WriteScript
    // refuses such a Windows script.)
    std::string render(ScriptDialect dialect) const;

private:
    std::vector<ScriptStep> steps_;
};

// Splits an option text such as " -pl5 -ph9" into words (blanks separate them).
std::vector<ScriptWord> SplitOptionWords(std::string_view options);

// Writes the rendered script whole (temporary name, then rename). A Windows script with a
// line end in any word or text is refused, naming the file and the text, and so is one
// whose own path holds two "%", which its command line cannot pass on.
util::Status WriteScript(const std::string& path, const BatchScript& script, ScriptDialect dialect);

// The command line that runs a written script: cmd /v:off /s /c ""PATH"" (PATH quoted for
// cmd, a verbatim command) or /bin/sh PATH.
CommandLine ScriptCommand(const std::string& scriptPath, const std::string& workingFolder,
                          ScriptDialect dialect);

} // namespace nd::platform
