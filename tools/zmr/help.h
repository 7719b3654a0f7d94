// The help zmr prints: descriptions wrapped to the width of a terminal, each
// option with the name of its value, and nothing of the parser's internals
// (type names, validator ranges, REQUIRED or Excludes markers).
#pragma once
#include <memory>

#include <CLI/CLI.hpp>

namespace zmr::cli {

std::shared_ptr<CLI::Formatter> help_formatter();

}  // namespace zmr::cli
