// Opening a call-record file beneath the record folder, one path component at a time
// (openat with O_NOFOLLOW), so that neither a planted link nor ".." redirects the write.
#include "record/record_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "errors.hpp"

namespace velmorapid::record {

namespace {

// Owns one descriptor and closes it when it goes out of scope, so the throws in open_record_file
// leak none. A negative value means nothing is held.
class Fd {
public:
    explicit Fd(int fd) noexcept : fd_(fd) {}
    // Leaves -1 in the source, so a descriptor is closed once even when the vector of directories
    // grows and moves its elements.
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }
    int release() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::vector<std::string> split_components(const std::string& name) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        auto slash = name.find('/', start);
        // Without a further slash the count runs past the end and substr takes the rest. "a//b"
        // gives "a", "", "b", and an empty name gives one empty part, so the result is never
        // empty.
        parts.emplace_back(name.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

}  // namespace

int open_record_file(const std::string& folder, const std::string& name) {
    // c_str() would end at the NUL, and the system would open a shorter name than the one given.
    if (folder.find('\0') != std::string::npos || name.find('\0') != std::string::npos)
        throw ValueError("embedded null byte");
    const std::string full = folder + "/" + name;
    auto fail = [&full](int err) { throw std::system_error(err, std::generic_category(), full); };

    // The open directories from the folder down to the current one. ".." pops this stack instead
    // of asking the file system, so "a/../x" opens x in the folder itself, and the folder's own
    // entry is never popped.
    std::vector<Fd> dirs;
    dirs.emplace_back(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirs.back().get() < 0) fail(errno);

    const auto parts = split_components(name);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (dirs.size() == 1)
                throw ValueError("record file name leads outside the record folder: '" + name + "'");
            dirs.pop_back();
            continue;
        }
        dirs.emplace_back(
            ::openat(dirs.back().get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dirs.back().get() < 0) fail(errno);
    }
    // A last component "" or ".." cannot be opened for writing (ENOENT, EISDIR).
    Fd file(::openat(dirs.back().get(), parts.back().c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0) fail(errno);
    // The caller takes over the file, while the directories close on return.
    return file.release();
}

}  // namespace velmorapid::record
