#include <httplib.h>

#include "server.h"

namespace zmr::cli::ui {
namespace {

constexpr const char *kCookie = "zmr_token";

// Compares without stopping at the first difference, so that the time a
// refusal takes tells nothing about the token.
bool same_secret(const std::string &a, const std::string &b) {
    if (a.size() != b.size() || b.empty()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The value of one cookie of the Cookie header, or "".
std::string cookie(const httplib::Request &req, const std::string &name) {
    const std::string header = req.get_header_value("Cookie");
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string pair = header.substr(pos, end - pos);
        const size_t start = pair.find_first_not_of(' ');
        pair = start == std::string::npos ? "" : pair.substr(start);
        if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
        pos = end + 1;
    }
    return "";
}

bool refuse(httplib::Response &res, int status, const std::string &message) {
    send_json(res, Json{{"error", message}}, status);
    return true;
}

bool changes_state(const std::string &method) { return method != "GET" && method != "HEAD"; }

}  // namespace

bool gate_refuses(const httplib::Request &req, httplib::Response &res, const std::string &token, int port) {
    const std::string suffix = ":" + std::to_string(port);
    const std::string host = req.get_header_value("Host");
    if (host != "127.0.0.1" + suffix && host != "localhost" + suffix)
        return refuse(res, 403, "refused: the request names a host other than this machine's loopback address");

    const bool has_cookie = same_secret(cookie(req, kCookie), token);
    const bool has_header = same_secret(req.get_header_value("X-Zmr-Token"), token);
    if (changes_state(req.method)) {
        // A browser names the page that sent a request in Origin; only our
        // own page may change anything, and it sends the token header too.
        if (req.get_header_value("Origin") != "http://" + host)
            return refuse(res, 403, "refused: a request that changes anything must come from this page");
        if (!has_header) return refuse(res, 403, "refused: the request lacks the token header");
        return false;
    }
    if (has_cookie || has_header) return false;
    // The first visit with the printed URL: the token becomes a cookie and
    // leaves the address bar (and so the browser's history).
    if (req.path == "/" && req.has_param("token") && same_secret(req.get_param_value("token"), token)) {
        res.set_header("Set-Cookie", std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
        res.set_redirect("/", 303);
        return true;
    }
    return refuse(res, 403, "refused: open the address that 'zmr ui' printed (it holds the token)");
}

}  // namespace zmr::cli::ui
