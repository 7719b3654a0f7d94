// The demo devices' documents, read from the source tree.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

namespace fake {

inline std::string demo_document(const std::string &name) {
    std::ifstream in(std::string(ZMR_DEMO_DIR) + "/" + name + ".xml");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace fake
