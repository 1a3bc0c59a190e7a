/*
 * Appends log lines to a live file and renames it under a dated name once the next line would not
 * fit. A line goes through write(), which may reopen or rotate first; rotate() closes, prunes,
 * renames and reopens in that order. The descriptor and byte count change together, and mu_ guards
 * both: open() and write() take it, the private steps count on it being held.
 */
#include "src/logging_file.h"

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
#include "src/logging_format.h"

namespace hol_vane_lib::logging {

namespace fs = std::filesystem;

namespace {

// Goes straight to standard error: a log record sent from here could come back to write() while
// mu_ is held, and that lock is not recursive.
void report(const std::string& text) { std::fprintf(stderr, "log: %s\n", text.c_str()); }

std::string fs_error_text(const std::error_code& ec) { return platform::error_text(ec.value()); }

// The text after "{stem}_" when `name` is a rotated file of `stem`, else empty.
std::string_view rotation_key(std::string_view name, std::string_view stem) {
    constexpr std::string_view ext = ".log";
    // The shortest match has one character between "_" and ".log", 13 characters for the stem
    // "holvane". This check also keeps the index name[stem.size()] below in range.
    if (name.size() < stem.size() + 1 + 1 + ext.size()) return {};
    if (!name.starts_with(stem) || name[stem.size()] != '_' || !name.ends_with(ext)) return {};
    return name.substr(stem.size() + 1);
}

}  // namespace

RotatingFile::RotatingFile(base::PassKey<RotatingFile>, fs::path folder, std::string stem, Clock clock,
                           RotationLimits limits)
    : folder_(std::move(folder)), stem_(std::move(stem)), clock_(std::move(clock)), limits_(limits) {}

RotatingFile::~RotatingFile() { close_live(); }

fs::path RotatingFile::live_path() const { return folder_ / (stem_ + ".log"); }

base::Result<std::unique_ptr<RotatingFile>> RotatingFile::open(const fs::path& folder, std::string stem, Clock clock,
                                                               RotationLimits limits) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return base::error(fmt::format("cannot create the log folder {}: {}", folder.string(), fs_error_text(ec)));
    auto file = std::make_unique<RotatingFile>(base::PassKey<RotatingFile>{}, folder, std::move(stem),
                                               std::move(clock), limits);
    // The private steps expect the lock. Declared after `file`, it is released before an early
    // return destroys the mutex inside the object.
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
    const fs::path path = live_path();
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return base::error(fmt::format("cannot open {}: {}", path.string(), platform::error_text(errno)));
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        // Saved first because close() may overwrite errno.
        const int err = errno;
        ::close(fd);
        return base::error(fmt::format("cannot open {}: {}", path.string(), platform::error_text(err)));
    }
    fd_ = fd;
    // Appending continues an earlier run's file, so its present length counts towards the limit.
    // Anything but a regular file starts at 0.
    size_ = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    return base::success();
}

void RotatingFile::close_live() {
    if (fd_ >= 0) ::close(fd_);
    // A negative descriptor makes the next write() try to open the file again.
    fd_ = -1;
    size_ = 0;
}

void RotatingFile::prune(std::size_t keep) {
    std::error_code ec;
    std::vector<std::pair<std::string, fs::path>> rotated;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from `ec`, so one entry whose type cannot be read is skipped without ending
        // the listing.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        const std::string name = it->path().filename().string();
        const std::string_view key = rotation_key(name, stem_);
        if (!key.empty()) rotated.emplace_back(std::string(key), it->path());
    }
    // A listing that broke off may lack the oldest files, so nothing is deleted on the strength of
    // it.
    if (ec) {
        report(fmt::format("cannot list {}: {}", folder_.string(), fs_error_text(ec)));
        return;
    }
    if (rotated.size() <= keep) return;
    // Keys start with a zero-padded date and time, so text order puts the oldest stamp first. With
    // 6 files and keep 4, indexes 0 and 1 go.
    std::sort(rotated.begin(), rotated.end());
    for (std::size_t i = 0; i + keep < rotated.size(); ++i) {
        std::error_code rm_ec;
        fs::remove(rotated[i].second, rm_ec);
        if (rm_ec) report(fmt::format("cannot delete {}: {}", rotated[i].second.string(), fs_error_text(rm_ec)));
    }
}

base::Result<void> RotatingFile::rotate() {
    close_live();
    // Leaves room for the file about to be renamed: with keep 4, three stay and the live one
    // becomes the fourth.
    prune(limits_.keep > 0 ? limits_.keep - 1 : 0);
    const fs::path live = live_path();
    const fs::path target = folder_ / rotated_file_name(stem_, clock_());
    std::error_code ec;
    base::Result<void> moved = base::success();
    // Names are exact to the second, so a second rotation within it finds its name taken, and a
    // plain rename would replace that file. symlink_status also sees a link whose target is gone.
    if (fs::exists(fs::symlink_status(target, ec))) {
        fs::path bak = target;
        bak += ".bak";
        fs::rename(target, bak, ec);
        if (ec)
            moved = base::error(
                fmt::format("cannot move {} aside to {}: {}", target.string(), bak.string(), fs_error_text(ec)));
    }
    if (moved) {
        fs::rename(live, target, ec);
        if (ec)
            moved = base::error(fmt::format("cannot rotate {} to {}: {}", live.string(), target.string(),
                                            fs_error_text(ec)));
    }
    // Whatever happened, keep a live file open so later lines have somewhere to go.
    auto reopened = open_live();
    // The failed move is reported ahead of a failed reopen, as it came first.
    if (!moved) return moved;
    return reopened;
}

base::Result<void> RotatingFile::write(std::string_view line) {
    std::lock_guard<TargetMutex> lock(mu_);
    if (fd_ < 0) {
        if (auto opened = open_live(); !opened) return opened;
    }
    // With 4,999,950 bytes and the default limit, a 50-byte line still fits exactly and a 51-byte
    // one rotates. An empty file takes a line of whatever length, since rotating could not make
    // more room.
    if (size_ > 0 && size_ + line.size() > limits_.max_bytes) {
        if (auto rotated = rotate(); !rotated) return rotated;
    }
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A zero return sets no errno, so it is reported as EIO instead of looping.
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            return base::error(fmt::format("cannot write {}: {}", live_path().string(), platform::error_text(err)));
        }
        // write() may take only part of the line; the loop sends the rest, and size_ counts each
        // part that reached the file.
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
