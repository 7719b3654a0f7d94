// zmr discover / store / stored: device discovery and the stored list.
#include "cli.h"

namespace zmr::cli {

void add_discovery_commands(CLI::App &, Context &) {}

}  // namespace zmr::cli
