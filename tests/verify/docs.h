// The sample configuration documents in tests/verify/docs, by file name.
#pragma once
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace zmr::testdocs {

inline std::string load(const std::string &name) {
    std::ifstream in(std::string(ZMR_TEST_DOCS) + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("missing test document " + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zmr::testdocs
