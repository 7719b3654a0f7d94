// Reading passwords, keys and passphrases: from the terminal without echo when
// standard input is one (prompt on stderr), otherwise one line of standard
// input per secret. A line ends at LF or CRLF; the line end is not part of the
// secret. A secret longer than its record holds, or with a NUL or a lone CR
// inside, is refused, never cut: reading stops at the first such byte, so an
// endless line is never read whole.
#pragma once
#include <cstddef>
#include <string>

namespace zmr::cli {

enum class SecretStatus {
    Ok,
    End,          // the input ended before the line began
    TooLong,      // more than max_bytes
    HasNul,       // a NUL byte inside
    HasLineBreak, // a CR not followed by LF
    ReadError,
};

// A secret in a fixed buffer, wiped when it ends.
class Secret {
public:
    static constexpr size_t kCapacity = 255;

    Secret() = default;
    ~Secret();
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;

    const char *c_str() const { return text_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();

private:
    friend SecretStatus read_secret(const std::string &, size_t, Secret &);
    char text_[kCapacity + 1] = {};
    size_t size_ = 0;
};

// Reads one secret of at most max_bytes (at most Secret::kCapacity). The
// prompt is shown on stderr when standard input is a terminal. On any status
// but Ok, out is empty.
SecretStatus read_secret(const std::string &prompt, size_t max_bytes, Secret &out);

// Why a secret was refused, to follow its name: "is longer than 31 bytes",
// "contains a NUL byte", "contains a line break", "is missing: the input
// ended", "could not be read: <reason>".
std::string secret_problem(SecretStatus status, size_t max_bytes);

}  // namespace zmr::cli
