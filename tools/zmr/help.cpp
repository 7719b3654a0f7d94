/*
 * Lays out CLI11 help in 80 columns, with names in a 28-column gutter. entry pads each name, and
 * wrap indents the description's continuation lines so they stay under the gutter. sentence gives
 * every description a capital first letter and no full stop. help_formatter hands out a new
 * Formatter for the app.
 */
#include "help.h"

#include <cctype>
#include <sstream>
#include <string>

namespace zmr::cli {
namespace {

constexpr size_t kWidth = 80;
constexpr size_t kColumn = 28;

// Words of text in lines of at most width characters; a line feed in text
// starts a new line.
std::string wrap(const std::string &text, size_t width, size_t indent) {
    // Each line of text is a paragraph. Words are split on whitespace, so runs of spaces collapse.
    // A word longer than width still goes on a line of its own. The indent is added only after a
    // break, because the caller has already placed the first line.
    std::string out, line;
    std::istringstream paragraphs(text);
    std::string paragraph;
    bool first = true;
    while (std::getline(paragraphs, paragraph)) {
        if (!first) out += "\n" + std::string(indent, ' ');
        first = false;
        std::istringstream words(paragraph);
        std::string word;
        line.clear();
        while (words >> word) {
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                out += line + "\n" + std::string(indent, ' ');
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        out += line;
    }
    return out;
}

// "  name        description", the description wrapped beside the names.
std::string entry(const std::string &name, const std::string &description) {
    std::string out = "  " + name;
    if (description.empty()) return out + "\n";
    // A name plus a space wider than 28 columns pushes the description to the next line at column
    // 28. "  --profile PROFILE" is 19 characters, so it gets 9 spaces of padding.
    if (out.size() + 1 > kColumn) out += "\n" + std::string(kColumn, ' ');
    else out.append(kColumn - out.size(), ' ');
    // Descriptions wrap to 52 columns, the width right of the gutter.
    return out + wrap(description, kWidth - kColumn, kColumn) + "\n";
}

// One style for every description: a capital first, no full stop.
std::string sentence(std::string text) {
    if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

class Formatter : public CLI::Formatter {
public:
    Formatter() {
        label("Positionals", "Arguments");
        label("Subcommands", "Commands");
        label("SUBCOMMAND", "COMMAND");
    }

    std::string make_option(const CLI::Option *opt, bool is_positional) const override {
        return entry(make_option_name(opt, is_positional) + make_option_opts(opt), make_option_desc(opt));
    }

    // The value's name only: --profile PROFILE.
    std::string make_option_opts(const CLI::Option *opt) const override {
        // Positionals and options with no type name, such as flags, get nothing.
        if (opt->get_positional() || opt->get_type_name().empty()) return {};
        // The long name is preferred. Dashes become underscores and letters become capitals, so
        // dry-run shows as DRY_RUN.
        std::string name = opt->get_lnames().empty() ? opt->get_snames().front() : opt->get_lnames().front();
        for (char &c : name) c = c == '-' ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
        return " " + name;
    }

    std::string make_option_desc(const CLI::Option *opt) const override {
        std::string text = sentence(opt->get_description());
        if (!opt->get_default_str().empty()) text += " (default " + opt->get_default_str() + ")";
        // An option whose maximum reaches CLI11's vector size takes repeated values.
        if (opt->get_expected_max() >= CLI::detail::expected_max_vector_size) text += "; may be given more than once";
        return text;
    }

    std::string make_option_usage(const CLI::Option *opt) const override {
        const std::string name = make_option_name(opt, true);
        return opt->get_required() ? name : "[" + name + "]";
    }

    std::string make_subcommand(const CLI::App *sub) const override {
        return entry(sub->get_display_name(true), first_sentence(sub->get_description()));
    }

    // Lines longer than the width wrapped; shorter ones (tables) kept as they are.
    std::string make_footer(const CLI::App *app) const override {
        std::istringstream lines(app->get_footer());
        std::string line, out;
        while (std::getline(lines, line)) out += (line.size() > kWidth ? wrap(line, kWidth, 0) : line) + "\n";
        return out;
    }

    std::string make_description(const CLI::App *app) const override {
        const std::string text = sentence(app->get_description());
        return text.empty() ? std::string() : wrap(text, kWidth, 0) + "\n";
    }

private:
    // A command's list entry: its description up to the first full stop.
    static std::string first_sentence(const std::string &text) {
        // Only ". " ends the first sentence; a closing full stop with nothing after it is stripped
        // by sentence. "Find devices. Then store" becomes "Find devices".
        const size_t end = text.find(". ");
        return sentence(end == std::string::npos ? text : text.substr(0, end));
    }
};

}  // namespace

std::shared_ptr<CLI::Formatter> help_formatter() { return std::make_shared<Formatter>(); }

}  // namespace zmr::cli
