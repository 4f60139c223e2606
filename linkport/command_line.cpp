/*
 * Splits the argument list into Options and derives from the command text how the exchange is to
 * run. ModeOf() picks the kind of exchange, and SeriesCountOf() reads the number of images for a
 * series. Both search the raw text, so "AUTO" without "=" is a series of one image.
 */
#include "command_line.h"

#include <climits>

namespace nd::linkport {

std::string removePrefixAndQuotes(const std::string& argument, const std::string& prefix) {
    std::string value = argument;
    // The prefix goes first because the quotes stand behind it: -d"my runs" gives my runs. A lone
    // quote is kept.
    if (value.compare(0, prefix.size(), prefix) == 0)
        value.erase(0, prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

Options ParseOptions(const std::vector<std::string>& args) {
    Options o;
    // at() throws when fewer than two arguments are given.
    o.port = args.at(0);
    o.command = args.at(1);
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("-d", 0) == 0) {
            std::string folder = removePrefixAndQuotes(a, "-d");
            // -dC:\runs gives "C:\runs/" and "C:\runs/img/"; a bare -d gives an empty base folder
            // and "img/".
            if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
                folder += '/';
            o.baseFolder = folder;
            o.imageFolder = folder + "img/";
        } else if (a.rfind("-f", 0) == 0) {
            o.answerFile = removePrefixAndQuotes(a, "-f");
        }
    }
    return o;
}

std::string UsageText(const std::string& programPath) {
    return "Uso: " + programPath +
           " COMn \"comando\" -d\"Destination_folder\" -f\"Interchange_file\"";
}

Mode ModeOf(const std::string& command) {
    if (command.find("AUTO") != std::string::npos)
        return Mode::Series;
    if (command.find("TRANSMIT") != std::string::npos ||
        command.find("PREVIEW") != std::string::npos)
        return Mode::SingleImage;
    return Mode::Text;
}

std::optional<SeriesCount> SeriesCountOf(const std::string& command) {
    SeriesCount c;
    c.text = "1";
    const auto at = command.find("AUTO=");
    if (at != std::string::npos)
        c.text = command.substr(at + 5);
    std::size_t i = 0;
    while (i < c.text.size() && (c.text[i] == ' ' || c.text[i] == '\t'))
        ++i;
    if (i == c.text.size() || c.text[i] < '0' || c.text[i] > '9')
        return std::nullopt;
    long long n = 0;
    // The limit is tested after each digit, long before long long could overflow: 2147483647 is
    // accepted, 2147483648 refused. "AUTO=12,5" gives the text "12,5" and 12 images.
    for (; i < c.text.size() && c.text[i] >= '0' && c.text[i] <= '9'; ++i) {
        n = n * 10 + (c.text[i] - '0');
        if (n > INT_MAX)
            return std::nullopt;
    }
    c.images = static_cast<int>(n);
    return c;
}

} // namespace nd::linkport
