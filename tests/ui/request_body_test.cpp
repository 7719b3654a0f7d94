// Request bodies that carry secrets are wiped where they lie, with every text
// parsed from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "request_body.h"

namespace zmr::cli::ui {
namespace {

// Where a text lies and how long it was, to look at the bytes after the wipe.
using Place = std::pair<const char *, size_t>;

Place place(const std::string &s) { return {s.data(), s.size()}; }

bool zeroed(Place p) { return std::all_of(p.first, p.first + p.second, [](char c) { return c == '\0'; }); }

TEST(WipedBody, WipesTheBodyAndEveryParsedTextWhereTheyLie) {
    std::string body = R"({"password": "a configuration password long enough for the heap",)"
                       R"( "devices": [{"key": "a stored key, also on the heap"}], "pw": "short", "n": 5})";
    const Place in_body = place(body);
    WipedBody b(body);
    Json &j = b.json();
    std::vector<Place> parsed = {place(j["password"].get_ref<std::string &>()),
                                 place(j["devices"][0]["key"].get_ref<std::string &>()),
                                 place(j["pw"].get_ref<std::string &>())};
    b.wipe();
    EXPECT_TRUE(body.empty());
    EXPECT_TRUE(zeroed(in_body));
    for (const Place &p : parsed) EXPECT_TRUE(zeroed(p));
    EXPECT_EQ(j["n"], 5);
    EXPECT_EQ(j["password"], "");
}

TEST(WipedBody, WipesABodyItRefuses) {
    for (std::string body : {std::string(R"(["a secret in a list, not an object"])"),
                             std::string(R"({"password": "a secret in a body cut sh)")}) {
        const Place in_body = place(body);
        EXPECT_THROW(WipedBody b(body), ApiError);
        EXPECT_TRUE(body.empty());
        EXPECT_TRUE(zeroed(in_body));
    }
}

}  // namespace
}  // namespace zmr::cli::ui
