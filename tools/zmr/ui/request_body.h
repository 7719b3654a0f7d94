// Request bodies carry passwords, keys and configuration documents (which
// hold the devices' secrets). httplib hands a handler its request as const
// but owns it as a plain object for the request's life, so the body is wiped
// where it lies once the handler is done, together with every text parsed
// from it.
#pragma once
#include <string>

#include "common/wipe.h"
#include "server.h"

namespace zmr::cli::ui {

// Wipes every text value of j, at any depth, where it lies.
void wipe_texts(Json &j);

// The JSON object of a request body; the body and the parsed texts are wiped
// when it ends, on every path. Members read by reference stay in it, so no
// unwiped copy is made.
class WipedBody {
public:
    // body: the request's own buffer. A body that is no JSON object is wiped,
    // then ApiError 400.
    explicit WipedBody(std::string &body);
    ~WipedBody() { wipe(); }
    WipedBody(const WipedBody &) = delete;
    WipedBody &operator=(const WipedBody &) = delete;

    Json &json() { return json_; }
    void wipe();

private:
    std::string &body_;
    Json json_;
};

// A text made from such a body (a document in the device's encoding), wiped when it ends.
struct WipedText {
    std::string text;
    ~WipedText() { common::secure_wipe(text); }
};

}  // namespace zmr::cli::ui
