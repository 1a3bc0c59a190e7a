#include "src/backup.h"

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

// SQLite's quick check of a copy, read-only: no answer when it is sound, else
// what SQLite found. The copy is fresh and nobody else has it, so it is opened
// as immutable: no lock, and no journal or shared-memory file beside it.
std::optional<std::string> quick_check_problem(const std::filesystem::path& copy) {
    sqlite3* raw = nullptr;
    // The path may hold '?' or '#', which a URI would take as its own.
    std::string escaped;
    for (char c : copy.string()) {
        if (c == '?' || c == '#' || c == '%') escaped += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        else escaped += c;
    }
    const std::string address = "file:" + escaped + "?immutable=1";
    const int rc = sqlite3_open_v2(address.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    base::Handle<sqlite3, sqlite3_close_v2> db(raw);
    if (rc != SQLITE_OK) return std::string(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));

    sqlite3_stmt* raw_stmt = nullptr;
    const std::string query = fmt::format("PRAGMA quick_check({})", kReportedProblems);
    if (sqlite3_prepare_v2(db.get(), query.c_str(), -1, &raw_stmt, nullptr) != SQLITE_OK)
        return std::string(sqlite3_errmsg(db.get()));
    base::Handle<sqlite3_stmt, sqlite3_finalize> stmt(raw_stmt);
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
    std::filesystem::copy_file(database, fresh, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        // A partial copy must not stay behind. unlink() leaves a folder of that
        // name alone: only a file can be a partial copy.
        (void)::unlink(fresh.c_str());
        return failed(fmt::format("cannot copy {} to {}: {}", database.string(), destination.string(),
                                  platform::error_text(ec.value())));
    }
    if (auto problem = quick_check_problem(fresh)) {
        (void)::unlink(fresh.c_str());
        return failed(fmt::format("the copy of {} failed SQLite's quick check and was removed: {}", database.string(),
                                  *problem));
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
