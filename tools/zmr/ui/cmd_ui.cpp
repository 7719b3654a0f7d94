// zmr ui [--port N] [--no-browser]: serves the configuration page.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <iostream>
#include <random>

#include <httplib.h>

#include "../args.h"
#include "../cli.h"
#include "../os.h"
#include "../output.h"
#include "server.h"

namespace zmr::cli {
namespace ui {
namespace {

// 128 random bits as hexadecimal.
std::string new_token() {
    // Four 32-bit draws, each printed as eight zero-padded hex digits, give a 32-character token;
    // each 9-byte buffer holds the eight digits plus the terminator.
    std::random_device random;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        token += part;
    }
    return token;
}

// Linear search over the embedded asset table by exact path; nullptr tells the caller to answer
// 404.
const Asset *find_asset(const std::string &path) {
    for (size_t i = 0; i < kAssetCount; ++i)
        if (path == kAssets[i].path) return &kAssets[i];
    return nullptr;
}

}  // namespace

// Compact output with non-ASCII left unescaped; invalid UTF-8 is replaced rather than making dump
// throw.
void send_json(httplib::Response &res, const Json &j, int status) {
    res.status = status;
    res.set_content(j.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

// The library session opens first and lives until serve returns; without it nothing is served.
int serve(const Options &o) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    const std::string token = new_token();
    httplib::Server server;
    std::mutex library;
    // Filled in after binding; the gate reads it through the reference capture, so requests see
    // the real port.
    int port = 0;
    server.set_default_headers({
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
         "form-action 'none'; frame-ancestors 'none'; base-uri 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
        {"Cross-Origin-Opener-Policy", "same-origin"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
    });
    // Documents are far below this; a larger body is refused unread.
    server.set_payload_max_length(2 << 20);
    // Every request passes the gate before any route; Handled stops routing with the gate's
    // response.
    server.set_pre_routing_handler([&](const httplib::Request &req, httplib::Response &res) {
        return gate_refuses(req, res, token, port) ? httplib::Server::HandlerResponse::Handled
                                                   : httplib::Server::HandlerResponse::Unhandled;
    });
    // An ApiError's extra fields are sent with "error" added, so a password failure goes out as
    // 401 with password_required true; other exceptions become 500.
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
        try {
            std::rethrow_exception(ep);
        } catch (const ApiError &e) {
            Json j = e.extra;
            j["error"] = e.message;
            send_json(res, j, e.status);
        } catch (const std::exception &e) {
            send_json(res, Json{{"error", std::string("internal error: ") + e.what()}}, 500);
        } catch (...) {
            send_json(res, Json{{"error", "internal error"}}, 500);
        }
    });
    // Only empty-bodied 404s get the JSON body, so a route's own 404 answer is kept.
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.status == 404 && res.body.empty()) send_json(res, Json{{"error", "no such page"}}, 404);
    });
    auto page = [&](const httplib::Request &req, httplib::Response &res) {
        // The root serves the index page; any path not in the asset table is a JSON 404.
        const Asset *asset = find_asset(req.path == "/" ? "/index.html" : req.path);
        if (asset == nullptr) {
            send_json(res, Json{{"error", "no such page"}}, 404);
            return;
        }
        res.set_content(reinterpret_cast<const char *>(asset->data), asset->size, asset->type);
    };
    server.Get("/", page);
    // Only a lowercase-letter name with one of these four extensions reaches the asset lookup.
    server.Get(R"(/[a-z]+\.(js|css|svg|html))", page);
    // The page asks for the token it must send with changes: only a request
    // that passed the gate (with the cookie) gets it, and no other site can
    // read the answer.
    server.Get("/api/session", [&token](const httplib::Request &, httplib::Response &res) {
        send_json(res, Json{{"token", token}, {"version", version_text()}});
    });
    // The API routes share this mutex around library calls.
    add_api_routes(server, library);

    // With port 0 the system picks a free port and bind_to_any_port returns it; a fixed port is
    // kept on success and becomes -1 on failure.
    port = o.port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", o.port) ? o.port : -1);
    if (port <= 0)
        return fail("ui", o.port == 0 ? std::string("cannot listen on the loopback address")
                                      : "cannot listen on 127.0.0.1:" + std::to_string(o.port) +
                                            " (is it in use? --port 0 picks a free one)");
    // Watched from before the address is printed: whoever reads it may
    // interrupt at once. A stop asked for before the server runs waits for it.
    std::atomic<bool> interrupted{false};
    // Runs when an interrupt arrives: it waits up to 200 × 10 ms = 2 s for the server to start,
    // then stops it.
    os::InterruptWatch interrupt([&server, &interrupted] {
        interrupted = true;
        for (int i = 0; i < 200 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server.stop();
    });
    // The token travels in the query string of the printed and opened address.
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token;
    std::cout << "zmr ui: serving the configuration page at\n    " << url << "\nPress Ctrl-C to stop.\n"
              << std::flush;
    std::unique_ptr<os::BrowserLaunch> browser;
    // The launch object is held until serve returns.
    if (o.open_browser) browser = std::make_unique<os::BrowserLaunch>(url);
    // An interrupt that came while printing or launching skips listening entirely.
    if (!interrupted) server.listen_after_bind();
    std::cout << "zmr ui: stopped\n";
    return kExitOk;
}

}  // namespace ui

void add_ui_command(CLI::App &app, Context &ctx) {
    // Static because CLI11 writes into these after parsing, and the callback runs after this
    // function has returned.
    static ui::Options options;
    static bool no_browser = false;
    auto *cmd = app.add_subcommand(
        "ui", "Serve the configuration page on this machine's loopback address and open it in the browser");
    cmd->add_option("--port", options.port, "port to listen on (default: a free one)")
        ->check(args::number(0, 65535, "a port number"));
    cmd->add_flag("--no-browser", no_browser, "only print the page's address");
    cmd->callback([&ctx] {
        // The flag is inverted here, inside the callback, because it is set only once parsing is
        // done.
        options.open_browser = !no_browser;
        ctx.exit_code = ui::serve(options);
    });
}

}  // namespace zmr::cli
