#pragma once
// The start of every console program: its arguments as UTF-8 texts and a last guard that
// turns an escaping exception into one line on standard error and exit status 1.
//
// Windows hands `main` its arguments in the ANSI code page, which cannot hold every name
// (an installation folder "José" arrives as invalid UTF-8, a Greek or Japanese name as
// question marks); the wide command line holds the real text, so the arguments are taken
// from there. Header only, so that linkport, which shares no library with the rest, uses
// the same code.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "util/version.h"
#include "util/wide_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace nd::util {

// Splits a Windows command line into arguments by the rules of the C runtime: blanks
// separate arguments outside quotes; 2n backslashes before a quote give n backslashes
// and the quote opens or closes a quoted part, 2n+1 give n backslashes and a literal
// quote; "" inside a quoted part is a literal quote; other backslashes are literal. The
// program name (the first argument) ends at the first blank outside quotes and takes
// backslashes as they stand.
inline std::vector<std::wstring> SplitWindowsCommandLine(std::wstring_view line) {
    std::vector<std::wstring> args;
    size_t i = 0;
    const auto blank = [&](size_t k) { return line[k] == L' ' || line[k] == L'\t'; };
    // The program name.
    {
        std::wstring name;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            if (line[i] == L'"') {
                quoted = !quoted;
            } else if (!quoted && blank(i)) {
                break;
            } else {
                name.push_back(line[i]);
            }
        }
        args.push_back(std::move(name));
    }
    for (;;) {
        while (i < line.size() && blank(i)) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::wstring arg;
        bool quoted = false;
        while (i < line.size() && (quoted || !blank(i))) {
            if (line[i] == L'\\') {
                size_t n = 0;
                while (i < line.size() && line[i] == L'\\') {
                    ++n;
                    ++i;
                }
                if (i < line.size() && line[i] == L'"') {
                    arg.append(n / 2, L'\\');
                    if (n % 2 == 1) {
                        arg.push_back(L'"');
                        ++i;
                    }
                    // An even count leaves the quote to the branch below.
                } else {
                    arg.append(n, L'\\');
                }
                continue;
            }
            if (line[i] == L'"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    arg.push_back(L'"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg.push_back(line[i]);
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

// One argument quoted for a Windows command line so that SplitWindowsCommandLine (and
// the C runtime of the program started) gives it back unchanged.
inline std::wstring QuoteWindowsArgument(std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        return std::wstring(arg);
    }
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; elsewhere they
        // stand as they are.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Before the closing quote every backslash is doubled.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// The program's arguments, the program name first, as UTF-8. On POSIX systems they are
// taken as they come (file names there are bytes, normally UTF-8).
inline std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::vector<std::string> args;
    for (const auto& arg : SplitWindowsCommandLine(::GetCommandLineW())) {
        args.push_back(WideToUtf8(arg));
    }
    return args;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

// Runs body(args) with the UTF-8 arguments (program name first) and returns its exit
// status. An exception that escapes is reported as "NAME: REASON" and gives status 1, so
// no tool ends in the runtime's abort dialog.
// "--version" alone prints the program's name and release and ends it.
template <typename Body> int RunProgram(const char* name, int argc, char** argv, Body&& body) {
    try {
#ifdef _WIN32
        // The texts are UTF-8; a console shows them right only with this code page.
        ::SetConsoleOutputCP(CP_UTF8);
#endif
        if (argc == 2 && std::string_view(argv[1]) == "--version") {
            std::printf("%s %s\n", name, kVersion);
            return 0;
        }
        return body(Utf8Arguments(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: unexpected error\n", name);
    }
    return 1;
}

// As RunProgram, for a body written against argc and argv: they hold the UTF-8 texts.
template <typename Body> int RunProgramArgv(const char* name, int argc, char** argv, Body&& body) {
    return RunProgram(name, argc, argv, [&](std::vector<std::string> args) {
        std::vector<char*> pointers;
        for (auto& arg : args) {
            pointers.push_back(arg.data());
        }
        pointers.push_back(nullptr);
        return body(static_cast<int>(args.size()), pointers.data());
    });
}

} // namespace nd::util
