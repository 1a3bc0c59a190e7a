#include "src/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/handle.h"
#include "host/log.h"
#include "host/plugins/sql.h"
#include "platform/dirs.h"

namespace hol_vane_lib::backup {

namespace {

constexpr const char* kTarget = "hol_vane_lib::backup";
constexpr std::string_view kPrefix = "holvane-";
constexpr std::string_view kSuffix = ".db";
constexpr const char* kDatabaseFile = "holvane.db";
// A copy that is not yet checked; never a backup name.
constexpr std::string_view kUncheckedSuffix = ".unchecked";
constexpr std::size_t kNameLength = 26;
constexpr std::size_t kStampHyphen = 16;

base::Result<std::optional<std::string>> failed(std::string text) {
    HV_ERROR(kTarget, "[backup] failed: {}", text);
    return base::error(std::move(text));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr int kReportedProblems = 5;
// The database header's file format bytes: 1 for a rollback journal, 2 for a
// write-ahead journal.
constexpr sqlite3_int64 kHeaderSize = 100;
constexpr std::size_t kWriteVersion = 18;
constexpr std::size_t kReadVersion = 19;
constexpr unsigned char kLegacyVersion = 1;
constexpr unsigned char kWalVersion = 2;

// Owns a descriptor; closes it once.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }
    // The close's own answer: a write-back failure may only show here.
    [[nodiscard]] int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// The database's pages as one block, owned.
struct Image {
    base::Handle<unsigned char, sqlite3_free> bytes;
    sqlite3_int64 size = 0;
};

using Db = base::Handle<sqlite3, sqlite3_close_v2>;
using Stmt = base::Handle<sqlite3_stmt, sqlite3_finalize>;

// Reads the database through a connection of its own. The live file is never
// opened outside SQLite: closing any other descriptor of it drops the process's
// POSIX locks, another program then takes the page's connection for gone,
// merges and deletes its write-ahead journal, and the page goes on writing into
// a deleted file. SQLite shares the locks of one file among its connections in
// a process and keeps them while any connection holds them. The pages are read
// in one read transaction, so the copy is a consistent state of the database,
// committed journal frames included.
// `damaged` tells a file SQLite cannot read as a database from a failure to read.
base::Result<Image> read_database(const std::filesystem::path& database, bool& damaged) {
    damaged = false;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) return base::error(std::string(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc)));
    sqlite3_extended_result_codes(db.get(), 1);
    // The page's connection owns the journal; this one only reads.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db.get(), 5000);
    Image image;
    image.bytes.reset(sqlite3_serialize(db.get(), "main", &image.size, 0));
    // An empty file serialises as no bytes, and so does a failure; SQLite's
    // error code tells them apart.
    if (!image.bytes && sqlite3_errcode(db.get()) != SQLITE_OK) {
        const int err = sqlite3_errcode(db.get());
        damaged = err == SQLITE_NOTADB || err == SQLITE_CORRUPT;
        return base::error(std::string(sqlite3_errmsg(db.get())));
    }
    if (!image.bytes) image.size = 0;
    return image;
}

// SQLite's check of a copy's pages, in memory: no answer when they are sound,
// else what SQLite found.
std::optional<std::string> check_problem(const Image& image) {
    if (image.size == 0) return std::nullopt;
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        Db failed_db(raw);
        return std::string("cannot open a connection for the check");
    }
    Db db(raw);
    // A database in memory cannot keep a write-ahead journal, and one whose
    // header asks for it cannot be read there: the check reads the pages as a
    // rollback database, and the copy keeps its header as it was.
    unsigned char* header = image.bytes.get();
    const bool wal_header = image.size >= kHeaderSize && header[kWriteVersion] == kWalVersion &&
                            header[kReadVersion] == kWalVersion;
    struct RestoreHeader {
        unsigned char* header;
        bool wal;
        ~RestoreHeader() {
            if (wal) header[kWriteVersion] = header[kReadVersion] = kWalVersion;
        }
    } restore{header, wal_header};
    if (wal_header) header[kWriteVersion] = header[kReadVersion] = kLegacyVersion;
    // The block stays the caller's: no free on close, no growth.
    const int rc = sqlite3_deserialize(db.get(), "main", image.bytes.get(), image.size, image.size,
                                       SQLITE_DESERIALIZE_READONLY);
    if (rc != SQLITE_OK) return std::string(sqlite3_errmsg(db.get()));

    sqlite3_stmt* raw_stmt = nullptr;
    const std::string query = fmt::format("PRAGMA quick_check({})", kReportedProblems);
    if (sqlite3_prepare_v2(db.get(), query.c_str(), -1, &raw_stmt, nullptr) != SQLITE_OK)
        return std::string(sqlite3_errmsg(db.get()));
    Stmt stmt(raw_stmt);
    std::vector<std::string> found;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
        found.emplace_back(text ? text : "");
    }
    if (step != SQLITE_DONE) return std::string(sqlite3_errmsg(db.get()));
    if (found.size() == 1 && found[0] == "ok") return std::nullopt;
    if (found.empty()) return std::string("the check gave no answer");
    return fmt::format("{}", fmt::join(found, "; "));
}

// Writes the block to a new file and flushes it to the disk: an errno on failure.
int write_image(const std::filesystem::path& to, const Image& image) {
    OwnedFd fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.get() < 0) return errno;
    const auto* at = image.bytes.get();
    auto left = static_cast<std::size_t>(image.size);
    while (left > 0) {
        const ssize_t n = ::write(fd.get(), at, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return errno;
    if (fd.close() != 0) return errno;
    return 0;
}

// Deletes every well-formed copy but the newest ones. The copy just made is never
// a candidate: when the clock went back it sorts before older copies, and
// deleting it would lose the backup that is about to be reported as made.
void prune(const std::filesystem::path& folder, const std::string& created) {
    std::error_code ec;
    std::filesystem::directory_iterator listing(folder, ec);
    if (ec) {
        HV_WARN(kTarget, "[backup] cannot list {} for pruning: {}", folder.string(), platform::error_text(ec.value()));
        return;
    }
    std::vector<std::string> names = list_backups(std::move(listing));
    names.erase(std::remove(names.begin(), names.end(), created), names.end());
    std::stable_sort(names.begin(), names.end());
    const std::size_t keep_others = kKeptBackups - 1;
    if (names.size() <= keep_others) return;
    const std::size_t excess = names.size() - keep_others;
    for (std::size_t i = 0; i < excess; ++i) {
        std::error_code rm;
        std::filesystem::remove(folder / names[i], rm);
        if (rm)
            HV_WARN(kTarget, "[backup] cannot remove old backup {}: {}", names[i], platform::error_text(rm.value()));
        else
            HV_INFO(kTarget, "[backup] removed old backup {}", names[i]);
    }
}

}  // namespace

std::string backup_file_name(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    gmtime_r(&secs, &utc);
    return fmt::format("{}{:04}{:02}{:02}-{:02}{:02}{:02}{}", kPrefix, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, kSuffix);
}

bool is_backup_file_name(std::string_view name) {
    if (name.size() != kNameLength) return false;
    if (name.substr(0, kPrefix.size()) != kPrefix) return false;
    if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
    if (name[kStampHyphen] != '-') return false;
    for (std::size_t i = kPrefix.size(); i < kNameLength - kSuffix.size(); ++i)
        if (i != kStampHyphen && !is_digit(name[i])) return false;
    return true;
}

std::vector<std::string> list_backups(std::filesystem::directory_iterator listing) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::move(listing); it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code kind;
        if (!it->is_regular_file(kind) || kind) continue;
        // The test admits ASCII only, so it also keeps out names that are not text.
        std::string name = it->path().filename().string();
        if (is_backup_file_name(name)) names.push_back(std::move(name));
    }
    return names;
}

base::Result<std::optional<std::string>> backup_database(const std::filesystem::path& config_dir, const Clock& now) {
    const std::string name = backup_file_name(now());
    const auto database = config_dir / kDatabaseFile;

    std::error_code ec;
    if (!std::filesystem::is_regular_file(database, ec)) {
        HV_INFO(kTarget, "[backup] skipped, no database yet in {}", config_dir.string());
        return std::optional<std::string>();
    }

    const auto folder = config_dir / host::kSqlBackupsFolder;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder))
        return failed(fmt::format("cannot create {}: {}", folder.string(), platform::error_text(ec ? ec.value() : ENOTDIR)));

    // The copy takes its name only once SQLite found it sound, so a copy of a
    // damaged database never counts as a backup, never pushes a good one out in
    // the prune, and never replaces one made in the same second.
    const auto destination = folder / name;
    const auto fresh = folder / (name + std::string(kUncheckedSuffix));
    bool damaged = false;
    auto image = read_database(database, damaged);
    if (!image && !damaged)
        return failed(fmt::format("cannot copy {} to {}: {}", database.string(), destination.string(), image.error()));
    if (auto problem = image ? check_problem(image.value()) : std::optional<std::string>(image.error()))
        return failed(fmt::format("the copy of {} failed SQLite's quick check and was removed: {}", database.string(),
                                  *problem));
    if (const int err = write_image(fresh, image.value()); err != 0) {
        // A partial copy must not stay behind. unlink() leaves a folder of that
        // name alone: only a file can be a partial copy.
        (void)::unlink(fresh.c_str());
        return failed(fmt::format("cannot copy {} to {}: {}", database.string(), destination.string(),
                                  platform::error_text(err)));
    }
    if (::rename(fresh.c_str(), destination.c_str()) != 0) {
        const int err = errno;
        (void)::unlink(fresh.c_str());
        return failed(fmt::format("cannot copy {} to {}: {}", database.string(), destination.string(),
                                  platform::error_text(err)));
    }

    prune(folder, name);
    HV_INFO(kTarget, "[backup] created {}", name);
    return std::optional<std::string>(name);
}

base::Result<std::optional<std::string>> backup_database(host::App& app) {
    const std::string& identifier = app.context().identity.identifier;
    if (identifier.empty())
        return failed("cannot resolve the app config directory: the application identifier is empty");
    return backup_database(platform::config_dir(identifier), [] { return std::chrono::system_clock::now(); });
}

}  // namespace hol_vane_lib::backup
