#pragma once
// A size-limited log file that moves itself aside under a dated name when full:
// the live file `{stem}.log` in a folder, rotated files `{stem}_{date}_{time}.log`.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/pass_key.h"
#include "base/result.h"
#include "src/logging/mutex.h"
#include "src/logging/targets.h"

namespace hol_vane_lib::logging {

struct RotationLimits {
    std::uint64_t max_bytes = 5'000'000;  // a live file never grows past this (unless one line is longer)
    std::size_t keep = 4;                 // rotated files that remain
};

// Opens `name` in the folder `dir_fd` for appending without following a link:
// created anew for its owner only (0600) when missing, else opened only when it
// is a regular file, and made 0600 when it is the process's own. `shown` is the
// path the failure texts name.
[[nodiscard]] base::Result<int> open_private_append(int dir_fd, const std::string& name,
                                                    const std::filesystem::path& shown);

class RotatingFile final : public LineTarget {
public:
    // Creates the folder with its parents (each one made here readable by its
    // owner only), opens the live file for appending, rotates it when it is
    // already at the limit and prunes old rotated files. Fails when the folder
    // or the live file cannot be made, when the folder is a symbolic link, and
    // when the live file is a link or anything but a regular file: the log is
    // never written, moved or pruned anywhere but in a real folder of its own.
    // A new file is created for its owner only (0600); an existing one of the
    // same owner is made so.
    [[nodiscard]] static base::Result<std::unique_ptr<RotatingFile>> open(const std::filesystem::path& folder,
                                                                          std::string stem, Clock clock,
                                                                          RotationLimits limits = {});
    ~RotatingFile() override;
    RotatingFile(const RotatingFile&) = delete;
    RotatingFile& operator=(const RotatingFile&) = delete;

    // Writes one whole line, rotating first when it would take a non-empty live
    // file past the limit. On failure the line is lost for this file only.
    [[nodiscard]] base::Result<void> write(std::string_view line);

    // write(), with a failure reported on standard error.
    void write_line(std::string_view line) override;

    std::filesystem::path live_path() const;

    // Only open() makes one.
    RotatingFile(base::PassKey<RotatingFile>, std::filesystem::path folder, int dir_fd, std::string stem, Clock clock,
                 RotationLimits limits);

private:
    [[nodiscard]] base::Result<void> open_live();
    [[nodiscard]] base::Result<void> rotate();
    void close_live();
    // Deletes the oldest rotated files until at most `keep` remain; failures go to stderr.
    void prune(std::size_t keep);

    std::filesystem::path folder_;
    int dir_fd_ = -1;  // the folder, opened once: every name is looked up in it
    std::string stem_;
    Clock clock_;
    RotationLimits limits_;
    TargetMutex mu_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace hol_vane_lib::logging
