#include "platform/batch_script.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

#include "util/paths.h"
#include "util/text_file.h"

namespace nd::platform {

namespace {

char Separator(ScriptDialect dialect) {
    return dialect == ScriptDialect::WindowsBatch ? '\\' : '/';
}

std::string WordText(const ScriptWord& word, ScriptDialect dialect) {
    std::string text = word.prefix;
    for (size_t i = 0; i < word.path.size(); ++i) {
        if (i > 0 && !text.empty() && text.back() != Separator(dialect))
            text += Separator(dialect);
        text += word.path[i];
    }
    if (word.program && dialect == ScriptDialect::WindowsBatch)
        text += ".exe";
    return text;
}

// cmd expands "%" even in a batch file's literal text; doubled it stands for itself.
std::string BatchLiteral(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '%')
            out += '%';
        out += c;
    }
    return out;
}

// A program reads its arguments by the C runtime's rules: a word in double quotes, a
// quote inside it as \", and backslashes doubled where they stand before a quote.
std::string RuntimeQuoted(std::string_view text) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

// A word of a command line. Blanks split it and & | < > ^ start another command, so a
// word holding any of them (an installation under "Program Files", a project named
// "A & B") goes in double quotes, where cmd takes them literally; , ; = split the words of
// cmd's own commands such as del. Every other word stays as it stands.
//
// A quote inside a word would end cmd's quoting half way, and what follows would be
// read as commands. Such a word is quoted for the program's argument reader instead, and
// every character cmd would act on, the quotes included, gets a caret: cmd then hands
// the program exactly that quoted word. (No path holds a quote, so this form is never the
// program or the file of del or ">", which cmd reads itself.) "!" stays as it is: the
// script runs with delayed expansion off (see ScriptCommand).
std::string BatchWord(std::string_view text) {
    if (text.find('"') != std::string_view::npos) {
        std::string out;
        for (char c : RuntimeQuoted(text)) {
            if (c == '"' || c == '^' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' ||
                c == ')')
                out += '^';
            else if (c == '%')
                out += '%';
            out += c;
        }
        return out;
    }
    std::string out = BatchLiteral(text);
    if (out.find_first_of(" \t&|<>^,;=()") == std::string::npos)
        return out;
    // Backslashes before the closing quote are doubled, or a program's argument reader
    // would take the last one as escaping the quote.
    const size_t last = out.find_last_not_of('\\');
    const size_t trailing = out.size() - (last == std::string::npos ? 0 : last + 1);
    return "\"" + out + std::string(trailing, '\\') + "\"";
}

// In echo text cmd also reads & | < > ^ as operators, and a quote would stop the carets
// after it from counting; a caret makes each literal.
std::string BatchEchoText(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '&' || c == '|' || c == '<' || c == '>' || c == '^' || c == '"')
            out += '^';
        out += c;
    }
    return BatchLiteral(out);
}

// Every word reaches sh single-quoted, so no character of a path or an option (a blank, a
// quote, "$", "*", a leading "~", a word that looks like "NAME=value") can change what
// the line does.
std::string ShellQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string RenderBatchLine(const ScriptStep& step) {
    const ScriptDialect d = ScriptDialect::WindowsBatch;
    const std::string nul = step.quiet ? " >nul" : "";
    switch (step.kind) {
    case ScriptStep::Kind::EchoOff:
        return "@echo off";
    case ScriptStep::Kind::Run: {
        std::string line;
        for (size_t i = 0; i < step.words.size(); ++i) {
            if (i > 0)
                line += ' ';
            line += BatchWord(WordText(step.words[i], d));
        }
        return line + nul;
    }
    case ScriptStep::Kind::Delete:
        return "del " + BatchWord(WordText(step.words.front(), d)) + nul;
    case ScriptStep::Kind::Echo:
        return "echo " + BatchEchoText(step.text);
    case ScriptStep::Kind::EchoToFile:
        return "echo " + BatchEchoText(step.text) + " >" +
               BatchWord(WordText(step.words.front(), d));
    case ScriptStep::Kind::Open:
        return BatchWord(WordText(step.words.front(), d));
    case ScriptStep::Kind::Blank:
        break;
    }
    return {};
}

std::string RenderShellLine(const ScriptStep& step) {
    const ScriptDialect d = ScriptDialect::PosixShell;
    const std::string null = step.quiet ? " >/dev/null" : "";
    switch (step.kind) {
    case ScriptStep::Kind::EchoOff:
        return {};
    case ScriptStep::Kind::Run: {
        std::string line;
        for (size_t i = 0; i < step.words.size(); ++i) {
            if (i > 0)
                line += ' ';
            line += ShellQuote(WordText(step.words[i], d));
        }
        return line + null;
    }
    case ScriptStep::Kind::Delete:
        return "rm -f " + ShellQuote(WordText(step.words.front(), d)) + null;
    case ScriptStep::Kind::Echo:
        return "echo " + ShellQuote(step.text);
    case ScriptStep::Kind::EchoToFile: {
        // Same bytes as cmd's echo writes (the text, the blank before ">", CR LF), written
        // under a temporary name and renamed over the file.
        const std::string file = WordText(step.words.front(), d);
        const std::string temp = ShellQuote(file + ".tmp");
        return "printf '%s\\r\\n' " + ShellQuote(step.text + " ") + " >" + temp + " && mv -f " +
               temp + " " + ShellQuote(file);
    }
    case ScriptStep::Kind::Open:
        return "xdg-open " + ShellQuote(WordText(step.words.front(), d)) + " >/dev/null 2>&1 &";
    case ScriptStep::Kind::Blank:
        break;
    }
    return {};
}

} // namespace

ScriptDialect NativeScriptDialect() {
#ifdef _WIN32
    return ScriptDialect::WindowsBatch;
#else
    return ScriptDialect::PosixShell;
#endif
}

std::string ScriptFileName(std::string_view baseName, ScriptDialect dialect) {
    return std::string(baseName) + (dialect == ScriptDialect::WindowsBatch ? ".bat" : ".sh");
}

ScriptWord ScriptWord::Text(std::string text) {
    ScriptWord w;
    w.prefix = std::move(text);
    return w;
}

ScriptWord ScriptWord::Path(std::vector<std::string> parts, std::string prefix) {
    ScriptWord w;
    w.prefix = std::move(prefix);
    w.path = std::move(parts);
    return w;
}

ScriptWord ScriptWord::Program(std::vector<std::string> parts) {
    ScriptWord w = Path(std::move(parts));
    w.program = true;
    return w;
}

BatchScript& BatchScript::echoOff() {
    steps_.push_back({ScriptStep::Kind::EchoOff, {}, {}, false});
    return *this;
}

BatchScript& BatchScript::run(ScriptWord program, std::vector<ScriptWord> args, bool quiet) {
    ScriptStep step{ScriptStep::Kind::Run, {std::move(program)}, {}, quiet};
    for (auto& a : args)
        step.words.push_back(std::move(a));
    steps_.push_back(std::move(step));
    return *this;
}

BatchScript& BatchScript::remove(ScriptWord file, bool quiet) {
    steps_.push_back({ScriptStep::Kind::Delete, {std::move(file)}, {}, quiet});
    return *this;
}

BatchScript& BatchScript::echo(std::string text) {
    steps_.push_back({ScriptStep::Kind::Echo, {}, std::move(text), false});
    return *this;
}

BatchScript& BatchScript::echoToFile(std::string text, ScriptWord file) {
    steps_.push_back({ScriptStep::Kind::EchoToFile, {std::move(file)}, std::move(text), false});
    return *this;
}

BatchScript& BatchScript::open(ScriptWord file) {
    steps_.push_back({ScriptStep::Kind::Open, {std::move(file)}, {}, false});
    return *this;
}

BatchScript& BatchScript::blank() {
    steps_.push_back({ScriptStep::Kind::Blank, {}, {}, false});
    return *this;
}

std::string BatchScript::render(ScriptDialect dialect) const {
    std::string out;
    if (dialect == ScriptDialect::WindowsBatch) {
        for (const auto& step : steps_)
            out += RenderBatchLine(step) + "\r\n";
        return out;
    }
    out = "#!/bin/sh\n";
    for (const auto& step : steps_) {
        if (step.kind == ScriptStep::Kind::EchoOff)
            continue;
        out += RenderShellLine(step) + "\n";
    }
    return out;
}

std::vector<ScriptWord> SplitOptionWords(std::string_view options) {
    std::vector<ScriptWord> words;
    size_t i = 0;
    while (i < options.size()) {
        while (i < options.size() && options[i] == ' ')
            ++i;
        size_t end = i;
        while (end < options.size() && options[end] != ' ')
            ++end;
        if (end > i)
            words.push_back(ScriptWord::Text(std::string(options.substr(i, end - i))));
        i = end;
    }
    return words;
}

#ifdef _WIN32
namespace {
// cmd reads a batch file in the console's code page (the OEM one, such as 850), not in
// UTF-8: an installation folder named "José" must reach it as that code page spells it.
util::Expected<std::string> InConsoleCodePage(const std::string& utf8, const std::string& path) {
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; })) {
        return utf8;
    }
    const int wide =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), wide);
    BOOL lost = FALSE;
    const int n = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), wide, nullptr, 0,
                                      nullptr, &lost);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), wide, out.data(), n, nullptr,
                        &lost);
    if (lost) {
        return util::MakeError(path + ": the command interpreter reads it in code page " +
                               std::to_string(GetOEMCP()) +
                               ", which cannot spell every letter of the folder names in it; "
                               "use folders with plain names (for example C:\\nemadesk)");
    }
    return out;
}
} // namespace
#endif

namespace {
// A line end ends cmd's command wherever it stands, quoted or not, and no escape carries
// it into a program's argument: a batch file cannot pass such a word on.
util::Status CheckLineEnds(const std::string& path, const BatchScript& script) {
    const auto refuse = [&path](const std::string& text) -> util::Status {
        std::string shown;
        for (char c : text)
            shown += c == '\n'   ? std::string("\\n")
                     : c == '\r' ? std::string("\\r")
                                 : std::string(1, c);
        return util::MakeError(path + ": \"" + shown +
                               "\" holds a line end, which a batch file cannot pass on; the "
                               "script is not written");
    };
    for (const auto& step : script.steps()) {
        if (step.text.find_first_of("\r\n") != std::string::npos)
            return refuse(step.text);
        for (const auto& word : step.words) {
            const std::string text = WordText(word, ScriptDialect::WindowsBatch);
            if (text.find_first_of("\r\n") != std::string::npos)
                return refuse(text);
        }
    }
    return util::Status::Ok();
}
} // namespace

util::Status WriteScript(const std::string& path, const BatchScript& script,
                         ScriptDialect dialect) {
    if (dialect == ScriptDialect::WindowsBatch) {
        // cmd expands %NAME% on its own command line even in quotes, and there no escape
        // holds, so a script whose path has two "%" could run from another folder.
        if (std::count(path.begin(), path.end(), '%') >= 2)
            return util::MakeError(path + ": cmd would read the text between two \"%\" in "
                                          "this path as a variable; the script is not written "
                                          "(rename the folder)");
        if (auto checked = CheckLineEnds(path, script); !checked)
            return checked;
    }
    std::string text = script.render(dialect);
#ifdef _WIN32
    if (dialect == ScriptDialect::WindowsBatch) {
        auto spelled = InConsoleCodePage(text, path);
        if (!spelled) {
            return util::MakeError(spelled.error());
        }
        text = std::move(*spelled);
    }
#endif
    return util::WriteFileAtomic(util::PathFromUtf8(path), text);
}

CommandLine ScriptCommand(const std::string& scriptPath, const std::string& workingFolder,
                          ScriptDialect dialect) {
    CommandLine command;
    if (dialect == ScriptDialect::WindowsBatch) {
        // cmd reads its command line by its own rules, not the C runtime's: the path goes
        // in double quotes, where & | < > ^ ( ) are letters, and /s makes cmd take off
        // only the outer pair of quotes around the whole command, whatever the path holds.
        // No "call", which would expand "%" a second time; a path in which cmd could read
        // %NAME% at all is refused by WriteScript. Delayed expansion off whatever the
        // machine's default, so that "!" is a letter in the path and in the script's words.
        command.program = SystemProgram("cmd.exe");
        command.args = {"/v:off", "/s", "/c", "\"\"" + scriptPath + "\"\""};
        command.verbatim = true;
    } else {
        command.program = "/bin/sh";
        command.args = {scriptPath};
    }
    command.workingFolder = workingFolder;
    command.style = WindowStyle::Hidden;
    return command;
}

} // namespace nd::platform
