// The subcommand and option tree as JSON, for what is generated from it at
// build time (shell completions, the command list of the manual page) and for
// the tests that hold those to the tree.
#include <ostream>

#include <nlohmann/json.hpp>

#include "cli.h"

namespace zmr::cli {
namespace {

nlohmann::json option_json(const CLI::Option &o) {
    nlohmann::json j;
    j["names"] = nlohmann::json::array();
    for (const auto &s : o.get_snames()) j["names"].push_back("-" + s);
    for (const auto &l : o.get_lnames()) j["names"].push_back("--" + l);
    j["positional"] = o.get_positional() && !o.nonpositional();
    if (j["positional"]) j["name"] = o.get_single_name();
    // Flags take no value; everything else takes one word per use.
    j["takes_value"] = o.get_expected_max() > 0;
    j["repeatable"] = o.get_items_expected_max() > 1;
    j["required"] = o.get_required();
    j["type"] = o.get_type_name();
    j["description"] = o.get_description();
    return j;
}

// An option group is an unnamed subcommand whose options belong to its parent.
void add_options(const CLI::App &app, nlohmann::json &out) {
    for (const CLI::Option *o : app.get_options()) out.push_back(option_json(*o));
    for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; }))
        if (sub->get_name().empty()) add_options(*sub, out);
}

nlohmann::json app_json(const CLI::App &app) {
    nlohmann::json j;
    j["name"] = app.get_name();
    j["aliases"] = app.get_aliases();
    j["description"] = app.get_description();
    j["options"] = nlohmann::json::array();
    j["subcommands"] = nlohmann::json::array();
    add_options(app, j["options"]);
    for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; }))
        if (!sub->get_name().empty()) j["subcommands"].push_back(app_json(*sub));
    return j;
}

}  // namespace

void print_command_tree(const CLI::App &app, std::ostream &out) { out << app_json(app).dump(1) << '\n'; }

}  // namespace zmr::cli
