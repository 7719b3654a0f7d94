/*
 * Parses a request body as JSON and wipes in place both the raw body and every string parsed from
 * it, recursing through arrays and objects.
 */
#include "request_body.h"

#include "common/wipe.h"

namespace zmr::cli::ui {

void wipe_texts(Json &j) {
    if (j.is_string()) {
        common::secure_wipe(j.get_ref<std::string &>());
    } else if (j.is_structured()) {
        for (auto &member : j) wipe_texts(member);
    }
}

WipedBody::WipedBody(std::string &body) : body_(body), json_(Json::parse(body, nullptr, false)) {
    if (json_.is_discarded() || !json_.is_object()) {
        wipe();
        throw ApiError{400, "the request body is no JSON object"};
    }
}

void WipedBody::wipe() {
    // A discarded parse holds no texts, so only the raw body is wiped.
    if (!json_.is_discarded()) wipe_texts(json_);
    common::secure_wipe(body_);
}

}  // namespace zmr::cli::ui
