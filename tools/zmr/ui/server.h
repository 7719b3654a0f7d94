// zmr ui: the local configuration page and its JSON API (docs/ui.md).
//
// The server listens on 127.0.0.1 only. Every request must carry the run's
// token (a cookie after the first visit, or the X-Zmr-Token header), name the
// loopback address and port as its Host (a foreign name is a DNS rebinding
// attempt), and a request that changes anything must come from the page's own
// origin with the token header as well. The page's files are built into the
// program; nothing is fetched from elsewhere.
#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace zmr::cli::ui {

using Json = nlohmann::ordered_json;

// A file of the page, embedded at build time (generated assets.cpp).
struct Asset {
    const char *path;  // "/app.js"
    const char *type;  // "text/javascript; charset=utf-8"
    const unsigned char *data;
    size_t size;
};
extern const Asset kAssets[];
extern const size_t kAssetCount;

// A failure the API reports as {"error": message, ...extra} with an HTTP status.
struct ApiError {
    int status;
    std::string message;
    Json extra = Json::object();
};

// Registers the /api routes. Every library call runs under library: the
// library's discovery tables are process-wide.
void add_api_routes(httplib::Server &server, std::mutex &library);

// Writes a JSON reply; texts that are not UTF-8 become U+FFFD.
void send_json(httplib::Response &res, const Json &j, int status = 200);

struct Options {
    int port = 0;  // 0: a free port the system chooses
    bool open_browser = true;
};

// Serves until interrupted (Ctrl-C, SIGTERM); an exit code.
int serve(const Options &o);

// The gate every request passes before its route (see the top of this file).
// token: the run's token; port: the port listened on. Handled means the
// request was answered (refused, or redirected after the token's first use).
bool gate_refuses(const httplib::Request &req, httplib::Response &res, const std::string &token, int port);

}  // namespace zmr::cli::ui
