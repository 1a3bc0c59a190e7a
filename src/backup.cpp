#include "src/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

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
// A copy being written: a name of its own for every call, never a backup name.
constexpr std::string_view kPartialPrefix = ".holvane-";
constexpr std::string_view kPartialSuffix = ".partial";
constexpr int kPartialNameTries = 8;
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
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&&) = delete;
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

// How many runs the journal of an open database holds; 0 when it has none, no
// journal table at all, or cannot be read.
std::int64_t runs_in(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM run", -1, &raw, nullptr) != SQLITE_OK) return 0;
    Stmt stmt(raw);
    return sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

// The runs an older copy holds, read without a lock or a journal beside it
// (the copy is never written) and never through a link.
std::int64_t runs_in_copy(const std::filesystem::path& copy) {
    // The path may hold '?' or '#', which a URI would take as its own.
    std::string address = "file:";
    for (char c : copy.string()) {
        if (c == '?' || c == '#' || c == '%')
            address += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        else
            address += c;
    }
    address += "?immutable=1";
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(address.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW, nullptr);
    Db db(raw);
    return rc == SQLITE_OK ? runs_in(db.get()) : 0;
}

// SQLite's full check of a copy's pages, in memory: no answer when they are sound,
// else what SQLite found. `runs` is how many runs the sound copy holds.
std::optional<std::string> check_problem(const Image& image, std::int64_t& runs) {
    runs = 0;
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
    const bool wal_header =
        image.size >= kHeaderSize && header[kWriteVersion] == kWalVersion && header[kReadVersion] == kWalVersion;
    struct RestoreHeader {
        unsigned char* header;
        bool wal;
        ~RestoreHeader() {
            if (wal) header[kWriteVersion] = header[kReadVersion] = kWalVersion;
        }
    } restore{header, wal_header};
    if (wal_header) header[kWriteVersion] = header[kReadVersion] = kLegacyVersion;
    // The block stays the caller's: no free on close, no growth.
    const int rc =
        sqlite3_deserialize(db.get(), "main", image.bytes.get(), image.size, image.size, SQLITE_DESERIALIZE_READONLY);
    if (rc != SQLITE_OK) return std::string(sqlite3_errmsg(db.get()));

    sqlite3_stmt* raw_stmt = nullptr;
    // The quick check passes an index that no longer matches its table; only
    // the full check compares them, and a copy whose index lies is no backup.
    const std::string query = fmt::format("PRAGMA integrity_check({})", kReportedProblems);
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
    if (found.size() == 1 && found[0] == "ok") {
        runs = runs_in(db.get());
        return std::nullopt;
    }
    if (found.empty()) return std::string("the check gave no answer");
    return fmt::format("{}", fmt::join(found, "; "));
}

// A name nobody can foresee, so nothing can be planted there beforehand, and
// two overlapping calls never write into one file.
std::string partial_name() {
    unsigned char random[8] = {};
    std::size_t got = 0;
    while (got < sizeof random) {
        const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Should the system refuse random bytes, the exclusive create still never
    // opens a file it did not make; the name only gets easier to guess.
    const auto counter = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::string name(kPartialPrefix);
    for (unsigned char b : random) name += fmt::format("{:02x}", b);
    name += fmt::format("{:x}", counter & 0xffff);
    name += kPartialSuffix;
    return name;
}

// The partial copies this process is writing. Any other partial file in the
// backups folder was left by a backup that never ended (the program killed in
// the middle of one); only one program runs on a profile, so it is nobody's.
std::mutex g_writing_mu;
std::set<std::string> g_writing;

void mark_writing(const std::string& name, bool writing) {
    const std::lock_guard lock(g_writing_mu);
    if (writing)
        g_writing.insert(name);
    else
        g_writing.erase(name);
}

bool is_writing(const std::string& name) {
    const std::lock_guard lock(g_writing_mu);
    return g_writing.count(name) != 0;
}

bool is_partial_name(std::string_view name) {
    return name.size() > kPartialPrefix.size() + kPartialSuffix.size() && name.starts_with(kPartialPrefix) &&
           name.ends_with(kPartialSuffix);
}

// Writes the block to a new file in the folder, created by this call alone and
// never through a link, and flushes it to the disk. Answers the file's name; a
// partial file is removed.
base::Result<std::string> write_image(int folder_fd, const Image& image) {
    std::string name;
    int raw = -1;
    for (int i = 0; i < kPartialNameTries && raw < 0; ++i) {
        name = partial_name();
        // Marked before it exists, so no sweep of leftovers ever sees it unmarked.
        mark_writing(name, true);
        // The mode the process's umask leaves of 0666.
        raw = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (raw < 0) {
            const int err = errno;
            mark_writing(name, false);
            errno = err;
            if (err != EEXIST) break;
        }
    }
    if (raw < 0) return base::error(platform::error_text(errno));
    OwnedFd fd(raw);
    const auto give_up = [&](int code) {
        (void)::unlinkat(folder_fd, name.c_str(), 0);
        mark_writing(name, false);
        return base::error(platform::error_text(code));
    };
    const auto* at = image.bytes.get();
    auto left = static_cast<std::size_t>(image.size);
    while (left > 0) {
        const ssize_t n = ::write(fd.get(), at, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up(errno);
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return give_up(errno);
    if (fd.close() != 0) return give_up(errno);
    return name;
}

// Opens the backups folder, made with any missing parents when it is not there.
// Whatever stands in its place and is no folder is refused, a symbolic link
// above all: the copies would go where it points and the prune would delete
// files there.
base::Result<OwnedFd> open_folder(const std::filesystem::path& folder) {
    const auto refuse = [&](int err) {
        struct stat st {};
        const bool link = ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        return base::error(fmt::format("cannot create {}: {}", folder.string(),
                                       link ? std::string("it is a symbolic link") : platform::error_text(err)));
    };
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return refuse(ec.value());
    // The mode the process's umask leaves of 0777.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return refuse(errno);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return refuse(errno);
    return OwnedFd(fd);
}

// A listing of the folder behind `folder_fd`, on a descriptor of its own; none
// on failure, with errno set.
Listing open_listing(int folder_fd) {
    const int fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Listing();
    Listing listing(::fdopendir(fd));
    if (!listing) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return listing;
    }
    // The copy shares its place in the folder with every other copy of the
    // descriptor: a listing read before would leave this one at its end.
    ::rewinddir(listing.get());
    return listing;
}

// Removes the partial copies that backups which never ended left behind (each
// as large as the database), and no file of any other name.
void remove_leftovers(int folder_fd, const std::filesystem::path& folder) {
    Listing listing = open_listing(folder_fd);
    if (!listing) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing.get())) {
        std::string name = entry->d_name;
        if (is_partial_name(name) && !is_writing(name)) stale.push_back(std::move(name));
    }
    for (const auto& name : stale) {
        // A link of such a name goes too: unlinking removes the link, never its target.
        if (::unlinkat(folder_fd, name.c_str(), 0) == 0)
            HV_INFO(kTarget, "[backup] removed {}, left by a backup that did not end", name);
        else if (errno != ENOENT)
            HV_WARN(kTarget, "[backup] cannot remove {} in {}: {}", name, folder.string(), platform::error_text(errno));
    }
}

// Deletes every well-formed copy but the newest ones. The copy just made is never
// a candidate: when the clock went back it sorts before older copies, and
// deleting it would lose the backup that is about to be reported as made.
// Nor is an older copy that holds more runs than the new one: an emptied or
// replaced database must not push the player's journal out of the backups; the
// player deletes such copies himself.
void prune(int folder_fd, const std::filesystem::path& folder, const std::string& created, std::int64_t created_runs) {
    Listing listing = open_listing(folder_fd);
    if (!listing) {
        HV_WARN(kTarget, "[backup] cannot list {} for pruning: {}", folder.string(), platform::error_text(errno));
        return;
    }
    std::vector<std::string> names = list_backups(std::move(listing));
    names.erase(std::remove(names.begin(), names.end(), created), names.end());
    std::stable_sort(names.begin(), names.end());
    const std::size_t keep_others = kKeptBackups - 1;
    if (names.size() <= keep_others) return;
    const std::size_t excess = names.size() - keep_others;
    for (std::size_t i = 0; i < excess; ++i) {
        if (const std::int64_t runs = runs_in_copy(folder / names[i]); runs > created_runs) {
            HV_WARN(kTarget, "[backup] kept old backup {}: it holds {} runs, the new copy {}", names[i], runs,
                    created_runs);
            continue;
        }
        if (::unlinkat(folder_fd, names[i].c_str(), 0) == 0)
            HV_INFO(kTarget, "[backup] removed old backup {}", names[i]);
        else if (errno != ENOENT)  // else an overlapping call removed it first
            HV_WARN(kTarget, "[backup] cannot remove old backup {}: {}", names[i], platform::error_text(errno));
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

std::vector<std::string> list_backups(Listing listing) {
    std::vector<std::string> names;
    const int folder_fd = ::dirfd(listing.get());
    while (const dirent* entry = ::readdir(listing.get())) {
        // The test admits ASCII only, so it also keeps out names that are not text.
        std::string name = entry->d_name;
        if (!is_backup_file_name(name)) continue;
        // A link is no copy, whatever it points at.
        struct stat st {};
        if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(std::move(name));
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
    auto folder_fd = open_folder(folder);
    if (!folder_fd) return failed(folder_fd.error());

    // The copy takes its name only once SQLite found it sound, so a copy of a
    // damaged database never counts as a backup, never pushes a good one out in
    // the prune, and never replaces one made in the same second.
    const auto destination = folder / name;
    const int dir = folder_fd.value().get();
    remove_leftovers(dir, folder);
    bool damaged = false;
    auto image = read_database(database, damaged);
    if (!image && !damaged)
        return failed(fmt::format("cannot copy {} to {}: {}", database.string(), destination.string(), image.error()));
    std::int64_t runs = 0;
    if (auto problem = image ? check_problem(image.value(), runs) : std::optional<std::string>(image.error()))
        return failed(fmt::format("the copy of {} failed SQLite's integrity check: {}", database.string(), *problem));
    auto partial = write_image(dir, image.value());
    if (!partial)
        return failed(
            fmt::format("cannot copy {} to {}: {}", database.string(), destination.string(), partial.error()));
    // Renaming replaces a link of the copy's name, never what it points at.
    const int renamed = ::renameat(dir, partial.value().c_str(), dir, name.c_str());
    const int rename_err = errno;
    if (renamed != 0) (void)::unlinkat(dir, partial.value().c_str(), 0);
    mark_writing(partial.value(), false);
    if (renamed != 0) {
        return failed(fmt::format("cannot copy {} to {}: {}", database.string(), destination.string(),
                                  platform::error_text(rename_err)));
    }
    // The new name is on the disk before the prune deletes older copies.
    (void)::fsync(dir);

    prune(dir, folder, name, runs);
    HV_INFO(kTarget, "[backup] created {}", name);
    return std::optional<std::string>(name);
}

BackupsJournal backups_journal(const std::filesystem::path& config_dir) {
    BackupsJournal journal{config_dir / host::kSqlBackupsFolder, 0};
    // Never made here, and a link in its place is none of the player's copies.
    OwnedFd folder_fd(::open(journal.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder_fd.get() < 0) return journal;
    Listing listing = open_listing(folder_fd.get());
    if (!listing) return journal;
    for (const auto& name : list_backups(std::move(listing)))
        journal.most_runs = std::max(journal.most_runs, runs_in_copy(journal.folder / name));
    return journal;
}

base::Result<BackupsJournal> backups_journal(host::App& app) {
    const std::string& identifier = app.context().identity.identifier;
    if (identifier.empty())
        return base::error(std::string("cannot resolve the app config directory: the application identifier is empty"));
    return backups_journal(platform::config_dir(identifier));
}

base::Result<std::optional<std::string>> backup_database(host::App& app) {
    const std::string& identifier = app.context().identity.identifier;
    if (identifier.empty())
        return failed("cannot resolve the app config directory: the application identifier is empty");
    return backup_database(platform::config_dir(identifier), [] { return std::chrono::system_clock::now(); });
}

}  // namespace hol_vane_lib::backup
