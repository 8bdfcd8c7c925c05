// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/store/usage_store.h"

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>

#include "usage/store/minute_pack.h"
#include "usage/store/state_files.h"

namespace vorn::usage {

namespace {

// Version 1, as first published; later versions are steps on top of it so
// that every database, however old, ends in the same schema.
constexpr const char* kSchemaV1 = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE interface(id INTEGER PRIMARY KEY, name TEXT NOT NULL, mac TEXT NOT NULL,
  kind TEXT NOT NULL, first_utc INTEGER NOT NULL);
CREATE TABLE counter(interface_id INTEGER PRIMARY KEY REFERENCES interface(id),
  ifindex INTEGER NOT NULL, rx_bytes INTEGER NOT NULL, tx_bytes INTEGER NOT NULL,
  read_utc INTEGER NOT NULL);
CREATE TABLE minute(interface_id INTEGER NOT NULL REFERENCES interface(id),
  start_utc INTEGER NOT NULL, seconds INTEGER NOT NULL, rx_bytes INTEGER NOT NULL,
  tx_bytes INTEGER NOT NULL, rx_peak_kbps INTEGER NOT NULL, tx_peak_kbps INTEGER NOT NULL,
  gap_rx_bytes INTEGER NOT NULL DEFAULT 0, gap_tx_bytes INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(interface_id, start_utc)) WITHOUT ROWID;
CREATE TABLE hour(interface_id INTEGER NOT NULL REFERENCES interface(id),
  start_utc INTEGER NOT NULL, seconds INTEGER NOT NULL, rx_bytes INTEGER NOT NULL,
  tx_bytes INTEGER NOT NULL, rx_peak_kbps INTEGER NOT NULL, tx_peak_kbps INTEGER NOT NULL,
  gap_rx_bytes INTEGER NOT NULL DEFAULT 0, gap_tx_bytes INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(interface_id, start_utc)) WITHOUT ROWID;
CREATE TABLE day(interface_id INTEGER NOT NULL REFERENCES interface(id),
  start_utc INTEGER NOT NULL, seconds INTEGER NOT NULL, rx_bytes INTEGER NOT NULL,
  tx_bytes INTEGER NOT NULL, rx_peak_kbps INTEGER NOT NULL, tx_peak_kbps INTEGER NOT NULL,
  gap_rx_bytes INTEGER NOT NULL DEFAULT 0, gap_tx_bytes INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(interface_id, start_utc)) WITHOUT ROWID;
)";

// Version 3: the minutes of an interface and UTC half hour in one row
// (minute_pack.h); the row's key and the table's name as before.
constexpr const char* kPackedMinute = R"(
CREATE TABLE minute(interface_id INTEGER NOT NULL REFERENCES interface(id),
  start_utc INTEGER NOT NULL, minutes BLOB NOT NULL,
  PRIMARY KEY(interface_id, start_utc)) WITHOUT ROWID;
)";

// The first row of the minute table that may hold a minute at or after
// utc: a packed row starts up to a half hour before its last minute.
int64_t FirstPackFor(int64_t utc) {
  // A row starting at 0 holds minutes up to 1740, so for utc 1740 the answer is 0 and for 1800 it
  // is 60, which leaves that row out. The guard keeps a very low bound from overflowing in the
  // subtraction.
  return utc > INT64_MIN + kPackSeconds ? utc - (kPackSeconds - 60) : INT64_MIN;
}

// Indexed by the value of Tier and by a Kept value minus kMinute, so its order has to match both
// enums.
constexpr const char* kTierTables[] = {"minute", "hour", "day"};

// A prepared statement, finalised on every way out.
class Stmt {
 public:
  // A failed prepare leaves s_ null, so throwing here leaks nothing although the destructor does
  // not run for an unfinished object.
  Stmt(sqlite3* db, const char* sql, const std::string& path) : db_(db), path_(path) {
    if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) Throw();
  }
  // One of the store's kept statements: reset on the way out, not finalised.
  Stmt(sqlite3* db, sqlite3_stmt* kept, const std::string& path)
      : db_(db), path_(path), s_(kept), kept_(true) {}
  // A kept statement is only lent to this wrapper, and UsageStore finalises it. The reset ends any
  // read still open and makes it ready for the next borrower, also when an exception passes
  // through.
  ~Stmt() {
    if (!kept_) {
      sqlite3_finalize(s_);
      return;
    }
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int i, int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary string may be bound here, unlike
  // the bytes given to BindBlob.
  Stmt& Bind(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // Bound as it is: the bytes must outlive the step.
  Stmt& BindBlob(int i, const void* data, std::size_t size) {
    sqlite3_bind_blob(s_, i, data, static_cast<int>(size), SQLITE_STATIC);
    return *this;
  }
  // A row is there to read (true) or the statement is done (false).
  bool Step() {
    // Whatever is neither a row nor the end throws, including SQLITE_BUSY once the busy timeout
    // has run out.
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Throw();
  }
  // For statements whose rows do not matter. The reset lets a loop bind and run the same statement
  // again, and drops pointers bound by BindBlob.
  void Run() {
    Step();
    Reset();
  }
  void Reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  int64_t Int(int col) const { return sqlite3_column_int64(s_, col); }
  // SQLite integers are signed, so unsigned counts are cast to int64_t when bound and cast back
  // here, which restores the same bits.
  uint64_t U64(int col) const { return static_cast<uint64_t>(sqlite3_column_int64(s_, col)); }
  // SQL NULL comes back as a null pointer and is read as "".
  std::string Text(int col) const {
    const auto* p = sqlite3_column_text(s_, col);
    return p ? reinterpret_cast<const char*>(p) : "";
  }
  int Type(int col) const { return sqlite3_column_type(s_, col); }
  // The bytes belong to the statement and last only until its next step or reset, so they must be
  // decoded or copied before that. An empty blob may come as a null pointer and gives an empty
  // span.
  std::span<const uint8_t> Blob(int col) const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s_, col));
    return {p, p ? static_cast<std::size_t>(sqlite3_column_bytes(s_, col)) : 0};
  }

 private:
  // Reads the error from the connection, so it has to run right after the failing call. The mask
  // reduces an extended code to its primary one, so that every kind of corruption is told apart
  // from other failures.
  [[noreturn]] void Throw() const {
    const int rc = sqlite3_extended_errcode(db_) & 0xff;
    if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB)
      throw UsageStoreDamaged(path_ + " is damaged (" + sqlite3_errmsg(db_) + "); not read");
    throw UsageStoreError("cannot use " + path_ + ": " + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  // A reference, not a copy: the string passed in must outlive the statement.
  const std::string& path_;
  sqlite3_stmt* s_ = nullptr;
  bool kept_ = false;
};

// The minutes of the packed row s holds in its columns interface_id,
// start_utc and minutes; a row no writer wrote is damage.
int DecodePacked(const Stmt& s, const std::string& path, std::span<UsageRow, kPackMinutes> out) {
  // The type, then the half-hour boundary, then the content are checked; n stays -1 if either of
  // the first two fails. A row at 1800 is accepted, one at 1860 is not. On success the first n
  // places of out are filled, in ascending order.
  const int64_t id = s.Int(0), start = s.Int(1);
  std::string why;
  int n = -1;
  if (s.Type(2) != SQLITE_BLOB)
    why = "no packed minutes";
  else if (PackStart(start) != start)
    why = "a row off its half hour";
  else
    n = DecodeMinutes(s.Blob(2), id, start, out, &why);
  if (n < 0)
    throw UsageStoreDamaged(path + " is damaged (minutes of interface " + std::to_string(id) +
                            " at " + std::to_string(start) + ": " + why + "); not read");
  return n;
}

// Each stored minute of [fromUtc, toUtc) of the packed minute table to f,
// by interface then time; interfaceId 0 gives every interface.
template <class F>
void ScanPacked(sqlite3* db, const std::string& path, int64_t fromUtc, int64_t toUtc,
                int64_t interfaceId, F&& f) {
  // The SQL range picks whole rows and the loop then filters single minutes. For a range from 3000
  // to 3600 the rows are searched from 1260, the row at 1800 is read, and its minutes before 3000
  // are skipped.
  std::string sql =
      "SELECT interface_id, start_utc, minutes FROM minute WHERE start_utc >= ?1 AND "
      "start_utc < ?2";
  if (interfaceId != 0) sql += " AND interface_id = ?3";
  sql += " ORDER BY interface_id, start_utc";
  Stmt s(db, sql.c_str(), path);
  s.Bind(1, FirstPackFor(fromUtc)).Bind(2, toUtc);
  if (interfaceId != 0) s.Bind(3, interfaceId);
  // Reused for each row, so f must copy a minute it wants to keep.
  std::array<UsageRow, kPackMinutes> minutes;
  while (s.Step()) {
    const int n = DecodePacked(s, path, minutes);
    for (int i = 0; i < n; ++i)
      if (minutes[i].startUtc >= fromUtc && minutes[i].startUtc < toUtc) f(minutes[i]);
  }
}

// HOME counts only as an absolute path; otherwise the folder comes from the password database, and
// "/" is the last resort.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// What a failed open or check says: damage (moved aside in Write mode) or
// anything else (refused as it is).
bool IsDamage(int rc) {
  rc &= 0xff;
  return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// There is no create flag, so a missing file is an error and has to be made beforehand.
// SQLITE_OPEN_NOMUTEX means that the connection must not be used by two threads at the same time.
sqlite3* OpenRaw(const std::string& path, bool writable, int* rc) {
  sqlite3* db = nullptr;
  const int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
                    SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
  *rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (*rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and that handle must be closed
    // too.
    sqlite3_close(db);
    return nullptr;
  }
  // From here on result codes may be extended ones, which is why IsDamage and Stmt mask them with
  // 0xff.
  sqlite3_extended_result_codes(db, 1);
  // Waits up to five seconds for a lock held by another connection before the call fails as busy.
  sqlite3_busy_timeout(db, 5000);
  return db;
}

// quick_check over the whole file: SQLITE_OK when it answers "ok", the
// error code of the failure otherwise (damage as SQLITE_CORRUPT).
int CheckFile(sqlite3* db, std::string* message) {
  // Uses the plain API and not Stmt, because the caller decides by the result code whether to move
  // the file aside, and Stmt would throw.
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      rc = (text && std::string(text) == "ok") ? SQLITE_OK : SQLITE_CORRUPT;
      if (rc != SQLITE_OK && text) {
        *message = text;
        // The check lists every fault; the first says enough on one line.
        if (auto nl = message->find('\n'); nl != std::string::npos) message->resize(nl);
      }
    }
  }
  // Fetched before the finalise, while the connection's message still belongs to the failed call.
  if (rc != SQLITE_OK && message->empty()) *message = sqlite3_errmsg(db);
  sqlite3_finalize(s);
  return rc;
}

// A reader's check: the header and the schema, the pages every query
// needs. A full check costs a read of the whole file on every start of the
// window; the recorder checks the file when it opens it, and a damaged
// page met later fails its query with SQLITE_CORRUPT.
int ProbeFile(sqlite3* db, std::string* message) {
  // Opening a database reads little or nothing of it, so a file that is not a database may show
  // itself only at this first query.
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &s, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(s) == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(db);
  if (rc != SQLITE_OK) *message = sqlite3_errmsg(db);
  sqlite3_finalize(s);
  return rc;
}

}  // namespace

// An unset, empty or relative XDG_STATE_HOME is ignored; "/s" gives "/s/vorn".
std::string DefaultStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return std::string(state) + "/vorn";
  return HomeFolder() + "/.local/state/vorn";
}

std::string DefaultDatabasePath() {
  return DefaultStateFolder() + "/usage.sqlite3";
}

// Opens and checks the database and, in Write mode, brings it to the current schema. The loop runs
// at most twice: damage found by a writer in the first round moves the file aside and creates an
// empty one, which the second round opens; damage in that round is thrown. A reader changes
// nothing and throws at once. A writer should already hold the recorder lock, as RunRecorder does.
std::unique_ptr<UsageStore> UsageStore::Open(const std::string& path, Mode mode) {
  const bool writable = mode == Mode::Write;
  std::string movedTo;
  if (writable) {
    PrepareStateFolder(FolderOf(path));
    if (!CheckDatabaseFile(path, true)) CreateDatabaseFile(path);
  } else if (struct stat st{}; lstat(FolderOf(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    throw UsageStoreError("folder " + FolderOf(path) + " is a symbolic link; not followed");
  } else if (!CheckDatabaseFile(path, false)) {
    throw UsageStoreError("no usage database at " + path + " (is vorn-recorder running?)");
  }
  for (int attempt = 0;; ++attempt) {
    int rc = SQLITE_OK;
    sqlite3* db = OpenRaw(path, writable, &rc);
    std::string message;
    if (db) rc = writable ? CheckFile(db, &message) : ProbeFile(db, &message);
    if (rc == SQLITE_OK) {
      // The store owns the connection from here, so the throws below close it through the
      // destructor.
      std::unique_ptr<UsageStore> store(new UsageStore(path, db, writable));
      store->movedAside_ = movedTo;
      if (writable) {
        // SQLite falls back to reading where the file cannot be written.
        if (sqlite3_db_readonly(db, "main") == 1)
          throw UsageStoreError("cannot write " + path + ": read-only");
        // Checked before the journal mode is set and before Migrate, so that a file with a newer
        // schema is refused without being altered.
        const int version = store->Version();
        if (version > kSchemaVersion)
          throw UsageStoreError(path + " has schema " + std::to_string(version) +
                                ", newer than this program's " + std::to_string(kSchemaVersion));
        // With a write-ahead log, readers can go on reading while the recorder commits. The mode
        // cannot be changed inside a transaction, so it is set before Migrate opens one.
        store->Exec("PRAGMA journal_mode=WAL");
        // A commit is on disk when it returns: a power loss costs at most
        // the minute not yet written.
        store->Exec("PRAGMA synchronous=FULL");
        store->Migrate();
      } else {
        if (const int version = store->Version(); version > kSchemaVersion)
          throw UsageStoreError(path + " has schema " + std::to_string(version) +
                                ", newer than this program's " + std::to_string(kSchemaVersion));
        // A reader reads a range at a time; the file's pages stay in the
        // system's cache, so its own needs to hold little.
        store->Exec("PRAGMA cache_size=-256");
      }
      return store;
    }
    // When OpenRaw failed its handle is already gone, and only the code is left to describe the
    // error.
    if (message.empty()) message = sqlite3_errstr(rc);
    // The connection has to let go of the file before it is renamed.
    if (db) sqlite3_close(db);
    // A busy, unreadable or otherwise refused file says nothing about its content, so it stays
    // where it is.
    if (!IsDamage(rc)) throw UsageStoreError("cannot open " + path + ": " + message);
    if (!writable || attempt > 0)
      throw UsageStoreDamaged(path + " is damaged (" + message + "); not read");
    movedTo = MoveAside(path, static_cast<long long>(std::time(nullptr)));
    CreateDatabaseFile(path);
  }
}

UsageStore::UsageStore(std::string path, sqlite3* db, bool writable)
    : path_(std::move(path)), db_(db), writable_(writable) {}

// Statements go first, because sqlite3_close refuses to close a connection that still has some.
// Places never prepared are null, which sqlite3_finalize accepts.
UsageStore::~UsageStore() {
  for (sqlite3_stmt* s : kept_) sqlite3_finalize(s);
  sqlite3_close(db_);
}

// Prepares a statement at its first use and returns the same one afterwards. Callers wrap it in a
// Stmt, which resets it; two wrappers around the same one at once would disturb each other.
sqlite3_stmt* UsageStore::KeptStatement(Kept which) {
  // Bare column names mean the stored row, and excluded means the new one. An hour holding 60 s
  // with a peak of 500 that gets a minute of 60 s with a peak of 300 ends with 120 s and a peak of
  // 500.
  static constexpr const char* kUpsert =
      "(interface_id, start_utc, seconds, rx_bytes, tx_bytes, rx_peak_kbps, "
      "tx_peak_kbps, gap_rx_bytes, gap_tx_bytes) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(interface_id, start_utc) DO UPDATE SET "
      "seconds = seconds + excluded.seconds, rx_bytes = rx_bytes + excluded.rx_bytes, "
      "tx_bytes = tx_bytes + excluded.tx_bytes, "
      "rx_peak_kbps = max(rx_peak_kbps, excluded.rx_peak_kbps), "
      "tx_peak_kbps = max(tx_peak_kbps, excluded.tx_peak_kbps), "
      "gap_rx_bytes = gap_rx_bytes + excluded.gap_rx_bytes, "
      "gap_tx_bytes = gap_tx_bytes + excluded.gap_tx_bytes";
  if (kept_[which]) return kept_[which];
  std::string sql;
  switch (which) {
    case kBegin:
      sql = "BEGIN IMMEDIATE";
      break;
    case kCommit:
      sql = "COMMIT";
      break;
    // The || operator yields text even for two blobs, and DecodePacked refuses anything but a
    // blob, hence the CAST.
    case kMinute:
      // A minute's entry appended to its half hour's row.
      sql =
          "INSERT INTO minute(interface_id, start_utc, minutes) VALUES(?, ?, ?) "
          "ON CONFLICT(interface_id, start_utc) DO UPDATE SET "
          "minutes = CAST(minutes || excluded.minutes AS BLOB)";
      break;
    case kHour:
    case kDay:
      // The subtraction needs kMinute, kHour and kDay to be consecutive and in the order of
      // kTierTables.
      sql = std::string("INSERT INTO ") + kTierTables[which - kMinute] + kUpsert;
      break;
    case kFirst:
      // Moves first_utc only backwards: a row whose stored time is already as early does not
      // match.
      sql = "UPDATE interface SET first_utc = ?2 WHERE id = ?1 AND first_utc > ?2";
      break;
    case kCounter:
      sql =
          "INSERT OR REPLACE INTO counter(interface_id, ifindex, rx_bytes, tx_bytes, read_utc) "
          "VALUES(?, ?, ?, ?, ?)";
      break;
    case kBoot:
      sql = "INSERT OR REPLACE INTO meta(key, value) VALUES('boot_id', ?)";
      break;
    case kKeptCount:
      break;
  }
  if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &kept_[which],
                         nullptr) != SQLITE_OK)
    throw UsageStoreError("cannot use " + path_ + ": " + sqlite3_errmsg(db_));
  return kept_[which];
}

// sqlite3_exec runs all statements in a string, which kSchemaV1 needs; a single prepare would take
// just the first. The error text is SQLite's own memory, so it is copied before sqlite3_free.
void UsageStore::Exec(const char* sql) const {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw UsageStoreError("cannot use " + path_ + ": " + message);
  }
}

// A database that has not set user_version answers 0, which Migrate takes for an empty one.
int UsageStore::Version() const {
  Stmt s(db_, "PRAGMA user_version", path_);
  return s.Step() ? static_cast<int>(s.Int(0)) : 0;
}

// A new file gets the tables of version 1 and then every later step; an older one joins at the
// step for its own version. Both therefore pass through the same code to reach kSchemaVersion.
void UsageStore::Migrate() {
  const int version = Version();
  if (version == kSchemaVersion) return;
  // One transaction: a failed step leaves the database as it was.
  Exec("BEGIN IMMEDIATE");
  try {
    int v = version;
    if (v == 0) {
      Exec(kSchemaV1);
      Stmt(db_, "INSERT INTO meta(key, value) VALUES('created_utc', ?)", path_)
          .Bind(1, static_cast<int64_t>(std::time(nullptr)))
          .Run();
      v = 1;
    }
    for (; v < kSchemaVersion; ++v) MigrateStep(v);
    Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    Exec("COMMIT");
  } catch (...) {
    // Not through Exec, which could throw and replace the error that is being passed on.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void UsageStore::MigrateStep(int from) {
  switch (from) {
    case 1:  // an interface is its name and address, once
      // Fails if a name and address pair is stored twice, and the whole migration is then rolled
      // back.
      Exec("CREATE UNIQUE INDEX interface_identity ON interface(mac, name)");
      return;
    case 2:
      PackMinutes();
      return;
  }
  throw UsageStoreError("cannot migrate " + path_ + " from schema " + std::to_string(from));
}

// 2 -> 3: each interface's minutes of a half hour into one row, every
// column kept; a minute row off its minute (none was written so) joins the
// minute it lies in.
void UsageStore::PackMinutes() {
  // The new table takes the old name, so the old one must step aside until its rows are copied.
  Exec("ALTER TABLE minute RENAME TO minute_v2");
  Exec(kPackedMinute);
  {
    // The enclosing block finalises both statements before the DROP TABLE, which SQLite refuses
    // while a read is open.
    Stmt old(db_,
             "SELECT interface_id, start_utc, seconds, rx_bytes, tx_bytes, rx_peak_kbps, "
             "tx_peak_kbps, gap_rx_bytes, gap_tx_bytes FROM minute_v2 "
             "ORDER BY interface_id, start_utc",
             path_);
    Stmt put(db_, "INSERT INTO minute(interface_id, start_utc, minutes) VALUES(?, ?, ?)", path_);
    std::vector<UsageRow> pack;
    std::string blob;
    // Writes the collected minutes as one row; they all share an interface and a half hour. The
    // blob is declared outside because SQLite only points to its bytes until Run has cleared the
    // binding.
    const auto flush = [&] {
      if (pack.empty()) return;
      const int64_t start = PackStart(pack.front().startUtc);
      blob.clear();
      EncodeMinutes(pack, start, &blob);
      put.Bind(1, pack.front().interfaceId).Bind(2, start).BindBlob(3, blob.data(), blob.size());
      put.Run();
      pack.clear();
    };
    while (old.Step()) {
      // An INTEGER column can still hold text or NULL, which Int would quietly convert. Stopping
      // here rolls the migration back with the old rows kept.
      for (int c = 0; c < 9; ++c)
        if (old.Type(c) != SQLITE_INTEGER)
          throw UsageStoreError("cannot migrate " + path_ + ": a minute of interface " +
                                old.Text(0) + " at " + old.Text(1) + " holds a non-number");
      UsageRow m{old.Int(0), old.Int(1), old.Int(2), old.U64(3), old.U64(4),
                 old.U64(5), old.U64(6), old.U64(7), old.U64(8)};
      // Rounds down to the minute for negative times as well: 125 becomes 120 and -5 becomes -60.
      m.startUtc -= ((m.startUtc % 60) + 60) % 60;
      // Relies on the ORDER BY above: once the interface or half hour changes, no later row
      // belongs to the collected ones.
      if (!pack.empty() && (m.interfaceId != pack.front().interfaceId ||
                            PackStart(m.startUtc) != PackStart(pack.front().startUtc)))
        flush();
      pack.push_back(m);
    }
    // The last group has no following row to trigger its flush.
    flush();
  }
  Exec("DROP TABLE minute_v2");
}

// A writable store has been migrated by Open, so only readers pay for the version query.
bool UsageStore::MinutesPacked() const {
  // A reader may meet a file the recorder has not yet migrated.
  return writable_ || Version() >= 3;
}

std::vector<InterfaceInfo> UsageStore::Interfaces() const {
  std::vector<InterfaceInfo> out;
  Stmt s(db_, "SELECT id, name, mac, kind, first_utc FROM interface ORDER BY id", path_);
  while (s.Step()) out.push_back({s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Int(4)});
  return out;
}

// Sums from the coarsest tier whose periods fit both ends exactly, so no period is counted in
// part. Local midnight to midnight uses days, a recent 14:00 to 16:00 uses hours, and 14:05 to
// 14:20 uses minutes. The hour tier is taken only if the range starts within the time for which
// hours are kept.
Totals UsageStore::TotalsFor(int64_t interfaceId, int64_t fromUtc, int64_t toUtc) const {
  const auto aligned = [&](Tier tier, int64_t t) {
    switch (tier) {
      case Tier::Day:
        return LocalDay(t).fromUtc == t;
      case Tier::Hour:
        return LocalHourStart(t) == t;
      case Tier::Minute:
        return t % 60 == 0;
    }
    return false;
  };
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  Tier tier = Tier::Minute;
  if (aligned(Tier::Day, fromUtc) && aligned(Tier::Day, toUtc))
    tier = Tier::Day;
  else if (aligned(Tier::Hour, fromUtc) && aligned(Tier::Hour, toUtc) &&
           fromUtc >= now - kHourKeepSeconds)
    tier = Tier::Hour;
  // SQL cannot add up values inside packed blobs, so the minutes are decoded and summed here.
  if (tier == Tier::Minute && MinutesPacked()) {
    Totals t;
    ScanPacked(db_, path_, fromUtc, toUtc, interfaceId, [&t](const UsageRow& m) {
      t.rxBytes += m.rxBytes;
      t.txBytes += m.txBytes;
    });
    return t;
  }
  const std::string sql = std::string("SELECT sum(rx_bytes), sum(tx_bytes) FROM ") +
                          kTierTables[static_cast<int>(tier)] +
                          " WHERE interface_id = ? AND start_utc >= ? AND start_utc < ?";
  Stmt s(db_, sql.c_str(), path_);
  s.Bind(1, interfaceId).Bind(2, fromUtc).Bind(3, toUtc);
  Totals t;
  // An aggregate gives one row even if nothing matched; its sums are then NULL, which U64 reads as
  // 0.
  if (s.Step()) {
    t.rxBytes = s.U64(0);
    t.txBytes = s.U64(1);
  }
  return t;
}

// Selects by the start of a period: an hour that begins before fromUtc is left out even if it
// reaches into the range. An interfaceId of 0 gives every interface.
std::vector<UsageRow> UsageStore::Rows(Tier tier, int64_t fromUtc, int64_t toUtc,
                                       int64_t interfaceId) const {
  if (tier == Tier::Minute && MinutesPacked()) {
    std::vector<UsageRow> out;
    ScanPacked(db_, path_, fromUtc, toUtc, interfaceId,
               [&out](const UsageRow& m) { out.push_back(m); });
    return out;
  }
  std::string sql = std::string(
                        "SELECT interface_id, start_utc, seconds, rx_bytes, tx_bytes, "
                        "rx_peak_kbps, tx_peak_kbps, gap_rx_bytes, gap_tx_bytes FROM ") +
                    kTierTables[static_cast<int>(tier)] +
                    " WHERE start_utc >= ?1 AND start_utc < ?2";
  if (interfaceId != 0) sql += " AND interface_id = ?3";
  sql += " ORDER BY interface_id, start_utc";
  Stmt s(db_, sql.c_str(), path_);
  s.Bind(1, fromUtc).Bind(2, toUtc);
  if (interfaceId != 0) s.Bind(3, interfaceId);
  std::vector<UsageRow> out;
  // The columns are selected in the order of UsageRow's fields, because the braces fill them by
  // position.
  while (s.Step())
    out.push_back(
        {s.Int(0), s.Int(1), s.Int(2), s.U64(3), s.U64(4), s.U64(5), s.U64(6), s.U64(7), s.U64(8)});
  return out;
}

// Looks only at rows with the newest start, since every minute of an earlier half hour is older.
// Several interfaces can share that start: with last minutes 2400 and 3000 in two rows at 1800,
// the answer is 3000.
std::optional<int64_t> UsageStore::LastMinute() const {
  if (MinutesPacked()) {
    Stmt c(db_,
           "SELECT interface_id, start_utc, minutes FROM minute "
           "WHERE start_utc = (SELECT max(start_utc) FROM minute)",
           path_);
    std::optional<int64_t> last;
    std::array<UsageRow, kPackMinutes> minutes;
    while (c.Step())
      if (const int n = DecodePacked(c, path_, minutes); n > 0)
        last = std::max(last.value_or(INT64_MIN), minutes[n - 1].startUtc);
    return last;
  }
  // The count tells an empty table from a real time, as max is NULL there and Int would read it as
  // 0.
  Stmt c(db_, "SELECT count(*), max(start_utc) FROM minute", path_);
  if (c.Step() && c.Int(0) > 0) return c.Int(1);
  return std::nullopt;
}

// Looks first for the exact name and address, then for a renamed link with the same address and
// kind, and adds a row only if both fail. Ids in inUse are passed over in the second search, so
// two present links that share an address do not end up on one row.
int64_t UsageStore::FindOrAddInterface(const std::string& name, const std::string& mac,
                                       const std::string& kind, int64_t firstUtc,
                                       std::span<const int64_t> inUse) {
  {
    Stmt s(db_, "SELECT id FROM interface WHERE name = ? AND mac = ?", path_);
    s.Bind(1, name).Bind(2, mac);
    if (s.Step()) return s.Int(0);
  }
  // Without an address the second search would match any other link of that kind stored without
  // one.
  if (!mac.empty()) {
    Stmt s(db_, "SELECT id FROM interface WHERE mac = ? AND kind = ? ORDER BY id", path_);
    s.Bind(1, mac).Bind(2, kind);
    while (s.Step()) {
      const int64_t id = s.Int(0);
      bool used = false;
      for (int64_t u : inUse) used = used || u == id;
      if (used) continue;
      // The first lookup found no row with this name and address, so the new name cannot collide
      // with the unique index.
      Stmt(db_, "UPDATE interface SET name = ? WHERE id = ?", path_)
          .Bind(1, name)
          .Bind(2, id)
          .Run();
      return id;
    }
  }
  Stmt s(db_, "INSERT INTO interface(name, mac, kind, first_utc) VALUES(?, ?, ?, ?)", path_);
  s.Bind(1, name).Bind(2, mac).Bind(3, kind).Bind(4, firstUtc).Run();
  // The id column is an INTEGER PRIMARY KEY and thus the rowid itself.
  return sqlite3_last_insert_rowid(db_);
}

// Stays nullopt until the first WriteBatch has stored an id.
std::optional<std::string> UsageStore::BootId() const {
  Stmt s(db_, "SELECT value FROM meta WHERE key = 'boot_id'", path_);
  if (s.Step()) return s.Text(0);
  return std::nullopt;
}

std::vector<CounterRow> UsageStore::Counters() const {
  std::vector<CounterRow> out;
  Stmt s(db_, "SELECT interface_id, ifindex, rx_bytes, tx_bytes, read_utc FROM counter", path_);
  while (s.Step())
    out.push_back({s.Int(0), static_cast<uint32_t>(s.Int(1)), s.U64(2), s.U64(3), s.Int(4)});
  return out;
}

// Adds each minute to all three tiers and stores counters and boot id in the same transaction.
// Minutes and counters thus move together: after a crash the stored counters cannot be ahead of or
// behind the traffic already recorded. The tiers add to what they hold, so a batch that was
// committed must not be passed again.
void UsageStore::WriteBatch(std::span<const UsageRow> minutes, std::span<const CounterRow> counters,
                            const std::string& bootId, int64_t nowUtc) {
  if (!writable_) throw UsageStoreError(path_ + " is open for reading only");
  // IMMEDIATE takes the write lock now, so a wait for another writer happens here and not halfway
  // through. It stands before the try because a failed BEGIN leaves nothing to roll back.
  Stmt(db_, KeptStatement(kBegin), path_).Run();
  try {
    Stmt minute(db_, KeptStatement(kMinute), path_);
    Stmt tiers[2] = {{db_, KeptStatement(kHour), path_}, {db_, KeptStatement(kDay), path_}};
    Stmt first(db_, KeptStatement(kFirst), path_);
    for (const UsageRow& m : minutes) {
      // A minute without traffic leaves no row, and its seconds are missing from the hour and day
      // as well.
      if (m.rxBytes == 0 && m.txBytes == 0) continue;
      // Points into a vector that the next KnownOf may enlarge, so it is used only within this
      // round.
      Known& k = KnownOf(m.interfaceId);
      // Hours and days begin by local time: at UTC+05:30 an hour starts at half past in UTC.
      // Packed rows keep to UTC half hours.
      const int64_t starts[3] = {m.startUtc - m.startUtc % 60, LocalHourStart(m.startUtc),
                                 LocalDay(m.startUtc).fromUtc};
      UsageRow entry = m;
      entry.startUtc = starts[0];
      // Bound without a copy, so it has to live until Run has stepped the statement and cleared
      // the binding.
      uint8_t bytes[kMaxEntryBytes];
      // A minute at 5460 goes into the row at 5400 with offset 1.
      const int64_t pack = PackStart(starts[0]);
      minute.Bind(1, m.interfaceId)
          .Bind(2, pack)
          .BindBlob(3, bytes, EncodeMinute(entry, pack, bytes))
          .Run();
      // Round 0 writes the hour and round 1 the day; starts is one place ahead because its first
      // entry is the minute.
      for (int t = 0; t < 2; ++t) {
        tiers[t]
            .Bind(1, m.interfaceId)
            .Bind(2, starts[t + 1])
            .Bind(3, m.seconds)
            .Bind(4, static_cast<int64_t>(m.rxBytes))
            .Bind(5, static_cast<int64_t>(m.txBytes))
            .Bind(6, static_cast<int64_t>(m.rxPeakKbps))
            .Bind(7, static_cast<int64_t>(m.txPeakKbps))
            .Bind(8, static_cast<int64_t>(m.gapRxBytes))
            .Bind(9, static_cast<int64_t>(m.gapTxBytes))
            .Run();
      }
      if (starts[0] < k.firstUtc) {
        first.Bind(1, m.interfaceId).Bind(2, starts[0]).Run();
        k.firstUtc = starts[0];
      }
    }
    Stmt counter(db_, KeptStatement(kCounter), path_);
    for (const CounterRow& c : counters) {
      Known& k = KnownOf(c.interfaceId);
      // The reading time is not compared, so read_utc of an idle link stays at its last change.
      if (k.counterStored && k.counter.ifindex == c.ifindex && k.counter.rxBytes == c.rxBytes &&
          k.counter.txBytes == c.txBytes)
        continue;  // an idle link: its stored row says the same
      // May be set before the row is written, because any failure below clears known_ with the
      // rollback.
      k.counter = c;
      k.counterStored = true;
      counter.Bind(1, c.interfaceId)
          .Bind(2, c.ifindex)
          .Bind(3, static_cast<int64_t>(c.rxBytes))
          .Bind(4, static_cast<int64_t>(c.txBytes))
          .Bind(5, c.readUtc)
          .Run();
    }
    Stmt(db_, KeptStatement(kBoot), path_).Bind(1, bootId).Run();
    // Expiry walks each interface's own key range, so it costs what it
    // removes; once an hour is enough for tiers kept for days.
    if (nowUtc - lastExpire_ >= 3600) {
      ExpireInside(nowUtc);
      lastExpire_ = nowUtc;
    }
    Stmt(db_, KeptStatement(kCommit), path_).Run();
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    known_.clear();  // what was rolled back is not stored
    throw;
  }
}

// A cache sorted by id that spares WriteBatch a query per row. An id not seen yet is loaded from
// the database once, and the returned reference holds until the next insertion.
UsageStore::Known& UsageStore::KnownOf(int64_t id) {
  auto it = std::lower_bound(known_.begin(), known_.end(), id,
                             [](const Known& k, int64_t i) { return k.id < i; });
  if (it != known_.end() && it->id == id) return *it;
  // With INT64_MAX as the default, any minute counts as earlier when no interface row was found.
  Known k{id, INT64_MAX, {}, false};
  Stmt f(db_, "SELECT first_utc FROM interface WHERE id = ?", path_);
  f.Bind(1, id);
  if (f.Step()) k.firstUtc = f.Int(0);
  Stmt c(db_, "SELECT ifindex, rx_bytes, tx_bytes FROM counter WHERE interface_id = ?", path_);
  c.Bind(1, id);
  if (c.Step()) {
    // The reading time is left at 0, since WriteBatch does not compare it.
    k.counter = {id, static_cast<uint32_t>(c.Int(0)), c.U64(1), c.U64(2), 0};
    k.counterStored = true;
  }
  // Inserting at the place lower_bound found keeps the vector sorted.
  return *known_.insert(it, k);
}

// Opens no transaction of its own: WriteBatch and Expire both call it inside theirs. The day table
// is not touched, so daily totals outlast minutes and hours.
void UsageStore::ExpireInside(int64_t nowUtc) {
  const int64_t limit = nowUtc - kMinuteKeepSeconds;
  Stmt ids(db_, "SELECT id FROM interface", path_);
  // Rows whose every minute is older than the limit go whole; the one row
  // of each interface that the limit cuts keeps its newer minutes.
  Stmt minute(db_, "DELETE FROM minute WHERE interface_id = ? AND start_utc < ?", path_);
  Stmt cut(db_,
           "SELECT interface_id, start_utc, minutes FROM minute "
           "WHERE interface_id = ? AND start_utc >= ? AND start_utc < ?",
           path_);
  Stmt keep(db_, "UPDATE minute SET minutes = ? WHERE interface_id = ? AND start_utc = ?", path_);
  Stmt drop(db_, "DELETE FROM minute WHERE interface_id = ? AND start_utc = ?", path_);
  Stmt hour(db_, "DELETE FROM hour WHERE interface_id = ? AND start_utc < ?", path_);
  std::array<UsageRow, kPackMinutes> minutes;
  std::vector<std::pair<int64_t, std::string>> rewrite;
  while (ids.Step()) {
    const int64_t id = ids.Int(0);
    // With a limit of 5000 everything before 3260 goes, such as the row at 1800, whose last minute
    // is 3540. The row at 3600 reaches to 5340 and is cut below, keeping its minutes from 5040 on.
    minute.Bind(1, id).Bind(2, FirstPackFor(limit)).Run();
    hour.Bind(1, id).Bind(2, nowUtc - kHourKeepSeconds).Run();
    cut.Bind(1, id).Bind(2, FirstPackFor(limit)).Bind(3, limit);
    rewrite.clear();
    while (cut.Step()) {
      const int n = DecodePacked(cut, path_, minutes);
      const auto newer = std::find_if(minutes.begin(), minutes.begin() + n,
                                      [limit](const UsageRow& m) { return m.startUtc >= limit; });
      // The oldest stored minute is still to be kept, so the row needs no rewriting.
      if (newer == minutes.begin()) continue;
      std::string blob;
      EncodeMinutes(std::span(newer, minutes.begin() + n), cut.Int(1), &blob);
      rewrite.emplace_back(cut.Int(1), std::move(blob));
    }
    cut.Reset();
    // The changes wait until the SELECT is reset, so that no row is altered in a table while it is
    // being read.
    for (const auto& [start, blob] : rewrite) {
      // Happens when the half hour reaches past the limit but its stored minutes are all older.
      if (blob.empty())
        drop.Bind(1, id).Bind(2, start).Run();
      else
        keep.BindBlob(1, blob.data(), blob.size()).Bind(2, id).Bind(3, start).Run();
    }
  }
}

// Runs the expiry at once in its own transaction, without the hourly pause of WriteBatch. The
// known_ cache stays valid, since neither interface nor counter rows are changed.
void UsageStore::Expire(int64_t nowUtc) {
  if (!writable_) throw UsageStoreError(path_ + " is open for reading only");
  Exec("BEGIN IMMEDIATE");
  try {
    ExpireInside(nowUtc);
    Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace vorn::usage
