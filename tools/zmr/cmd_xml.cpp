// zmr xml ...: offline conversion of configuration documents.
#include "cli.h"

namespace zmr::cli {

void add_xml_commands(CLI::App &, Context &) {}

}  // namespace zmr::cli
