#include "src/logging/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/dirs.h"
#include "src/logging/format.h"

namespace hol_vane_lib::logging {

namespace fs = std::filesystem;

namespace {

void report(const std::string& text) { std::fprintf(stderr, "log: %s\n", text.c_str()); }

// The text after "{stem}_" when `name` is a rotated file of `stem`, else empty.
std::string_view rotation_key(std::string_view name, std::string_view stem) {
    constexpr std::string_view ext = ".log";
    if (name.size() < stem.size() + 1 + 1 + ext.size()) return {};
    if (!name.starts_with(stem) || name[stem.size()] != '_' || !name.ends_with(ext)) return {};
    return name.substr(stem.size() + 1);
}

// Makes `folder` and the parents it lacks, each readable by its owner only.
base::Result<void> make_private_folders(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0) break;
        missing.push_back(p);
        if (p == p.root_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return base::error(
                fmt::format("cannot create the log folder {}: {}", folder.string(), platform::error_text(errno)));
    return base::success();
}

// The folder itself, never a link to one elsewhere.
base::Result<int> open_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int err = errno;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return base::error(fmt::format("the log folder {} is a symbolic link, not a folder", folder.string()));
    return base::error(fmt::format("cannot open the log folder {}: {}", folder.string(), platform::error_text(err)));
}

bool exists_at(int dir_fd, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

base::Result<int> open_private_append(int dir_fd, const std::string& name, const fs::path& shown) {
    auto failed = [&](const std::string& why) {
        return base::error(fmt::format("cannot open {}: {}", shown.string(), why));
    };
    // A new file is made here and nowhere else; an existing name is opened as
    // it is, never through a link, and without waiting on a pipe.
    int fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        struct stat seen {};
        if (::fstatat(dir_fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(seen.st_mode)) return failed("it is a symbolic link");
            if (!S_ISREG(seen.st_mode) && !S_ISDIR(seen.st_mode)) return failed("it is not a regular file");
        }
        // Checked again on what was opened: the name may have changed since.
        fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP) return failed("it is a symbolic link");
        return failed(platform::error_text(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return failed(platform::error_text(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed("it is not a regular file");
    }
    ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    // A file left readable by others (by an earlier version) is the player's own all the same.
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    return fd;
}

RotatingFile::RotatingFile(base::PassKey<RotatingFile>, fs::path folder, int dir_fd, std::string stem, Clock clock,
                           RotationLimits limits)
    : folder_(std::move(folder)), dir_fd_(dir_fd), stem_(std::move(stem)), clock_(std::move(clock)), limits_(limits) {}

RotatingFile::~RotatingFile() {
    close_live();
    if (dir_fd_ >= 0) ::close(dir_fd_);
}

fs::path RotatingFile::live_path() const { return folder_ / (stem_ + ".log"); }

base::Result<std::unique_ptr<RotatingFile>> RotatingFile::open(const fs::path& folder, std::string stem, Clock clock,
                                                               RotationLimits limits) {
    if (auto made = make_private_folders(folder); !made) return base::error(made.error());
    auto dir_fd = open_folder(folder);
    if (!dir_fd) return base::error(dir_fd.error());
    auto file = std::make_unique<RotatingFile>(base::PassKey<RotatingFile>{}, folder, dir_fd.value(), std::move(stem),
                                               std::move(clock), limits);
    std::lock_guard lock(file->mu_);
    if (auto opened = file->open_live(); !opened) return base::error(opened.error());
    if (file->size_ >= file->limits_.max_bytes) {
        // A failed rotation here is no reason to run without a log: keep appending.
        if (auto rotated = file->rotate(); !rotated) report(rotated.error());
    }
    file->prune(file->limits_.keep);
    return file;
}

base::Result<void> RotatingFile::open_live() {
    auto fd = open_private_append(dir_fd_, stem_ + ".log", live_path());
    if (!fd) return base::error(fd.error());
    struct stat st {};
    ::fstat(fd.value(), &st);
    fd_ = fd.value();
    size_ = static_cast<std::uint64_t>(st.st_size);
    return base::success();
}

void RotatingFile::close_live() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

void RotatingFile::prune(std::size_t keep) {
    std::vector<std::string> rotated;  // the key after "{stem}_", then the name
    {
        // A listing of its own: closedir() closes the descriptor it is given.
        int list_fd = ::openat(dir_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = list_fd >= 0 ? ::fdopendir(list_fd) : nullptr;
        if (!dir) {
            const int err = errno;
            if (list_fd >= 0) ::close(list_fd);
            report(fmt::format("cannot list {}: {}", folder_.string(), platform::error_text(err)));
            return;
        }
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (rotation_key(name, stem_).empty()) continue;
            struct stat st {};
            // Only files: a link of a rotated name is neither followed nor counted.
            if (::fstatat(dir_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            rotated.push_back(name);
        }
        ::closedir(dir);
    }
    if (rotated.size() <= keep) return;
    // Names of one stem differ only after "{stem}_", so their order is the keys' order.
    std::sort(rotated.begin(), rotated.end());
    for (std::size_t i = 0; i + keep < rotated.size(); ++i)
        if (::unlinkat(dir_fd_, rotated[i].c_str(), 0) != 0)
            report(fmt::format("cannot delete {}: {}", (folder_ / rotated[i]).string(), platform::error_text(errno)));
}

base::Result<void> RotatingFile::rotate() {
    close_live();
    prune(limits_.keep > 0 ? limits_.keep - 1 : 0);
    const std::string live = stem_ + ".log";
    const std::string target = rotated_file_name(stem_, clock_());
    base::Result<void> moved = base::success();
    // Renaming moves names, never what a link points to.
    if (exists_at(dir_fd_, target)) {
        const std::string bak = target + ".bak";
        if (::renameat(dir_fd_, target.c_str(), dir_fd_, bak.c_str()) != 0)
            moved = base::error(fmt::format("cannot move {} aside to {}: {}", (folder_ / target).string(),
                                            (folder_ / bak).string(), platform::error_text(errno)));
    }
    if (moved && ::renameat(dir_fd_, live.c_str(), dir_fd_, target.c_str()) != 0)
        moved = base::error(fmt::format("cannot rotate {} to {}: {}", (folder_ / live).string(),
                                        (folder_ / target).string(), platform::error_text(errno)));
    // Whatever happened, keep a live file open so later lines have somewhere to go.
    auto reopened = open_live();
    if (!moved) return moved;
    return reopened;
}

base::Result<void> RotatingFile::write(std::string_view line) {
    std::lock_guard<TargetMutex> lock(mu_);
    if (fd_ < 0) {
        if (auto opened = open_live(); !opened) return opened;
    }
    if (size_ > 0 && size_ + line.size() > limits_.max_bytes) {
        if (auto rotated = rotate(); !rotated) return rotated;
    }
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            return base::error(fmt::format("cannot write {}: {}", live_path().string(), platform::error_text(err)));
        }
        p += n;
        left -= static_cast<size_t>(n);
        size_ += static_cast<std::uint64_t>(n);
    }
    return base::success();
}

void RotatingFile::write_line(std::string_view line) {
    if (auto written = write(line); !written) report(written.error());
}

}  // namespace hol_vane_lib::logging
