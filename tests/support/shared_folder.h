#pragma once
// Folders that other users may write, and what another user leaves there:
// links to files of the superuser's and files of its own. Needs the
// superuser, who makes the other user's entries and gives them away.
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "temp_dir.h"

namespace zvtest {

constexpr uid_t kOtherUser = 65534;

// Drops this process's groups and takes uid as its user and group id, for
// good; false when that fails. For forked children of the superuser.
bool becomeUser(uid_t uid);

class SharedFolder {
public:
    // A folder of owner's (the superuser's by default) with the given mode
    // (1777: like /tmp).
    explicit SharedFolder(mode_t mode = 01777, uid_t owner = 0);
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // A private file of the superuser's outside the shared folder (0640).
    const std::string& rootFile() const { return rootFile_; }
    static const char* rootBytes() { return "the superuser's own bytes"; }

    // A link owned by owner at path, naming target.
    static bool plantLink(const std::string& path, const std::string& target, uid_t owner = kOtherUser);
    // A regular file owned by owner at path, mode 0666.
    static bool plantFile(const std::string& path, const std::string& bytes, uid_t owner = kOtherUser);

private:
    TempDir base_;
    std::string path_, rootFile_;
};

// Saves onto what another user left in a shared folder: a link to the
// superuser's private file, and a regular file of its own (name + ext),
// also inside a folder of its own there (reached directly, through a link
// or nested), where only the superuser's own entries may be written.
// Each save must fail and leave the link, the file it names and the planted
// file as they were, with no other name left in the folder. A link of the
// superuser's own in the same folder is still written through. save gets
// the target path and returns whether it reports success. Call only as the
// superuser.
void checkForeignTargetsRefused(const std::function<bool(const std::string&)>& save, const std::string& ext);

}  // namespace zvtest
