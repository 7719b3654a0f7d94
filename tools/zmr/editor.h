// A document handed to the user's editor: a private copy in a fresh folder,
// removed at scope end unless kept.
#pragma once
#include <filesystem>
#include <string>

namespace zmr::cli {

class EditCopy {
public:
    EditCopy() = default;
    EditCopy(const EditCopy &) = delete;
    EditCopy &operator=(const EditCopy &) = delete;
    ~EditCopy() { discard(); }

    // Makes the folder, a fresh name that nobody else can have prepared, so
    // that the file named in it cannot be redirected; false with a message.
    bool make_folder(const std::string &file_name, std::string &error);
    // The copy's file (valid after make_folder).
    const std::filesystem::path &file() const { return file_; }
    // Runs $VISUAL, else $EDITOR, else vi on the file; false if it failed.
    // editor gets the command that ran. A hangup or termination signal that
    // came meanwhile removes the copy and then ends the process by it.
    bool run_editor(std::string &editor);
    // Leaves the folder and its file for the user.
    void keep() { folder_.clear(); }
    // Removes the folder now.
    void discard();

private:
    std::filesystem::path folder_, file_;
};

}  // namespace zmr::cli
