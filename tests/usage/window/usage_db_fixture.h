// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small usage database written the way the recorder keeps it (schema 3):
// each minute appended to its half hour's packed row and added to its local
// hour's and day's rows.

#include <sqlite3.h>

#include <QTemporaryDir>
#include <ctime>
#include <string>

#include "usage/store/minute_pack.h"

namespace vorn::test {

class UsageDbFixture {
 public:
  QTemporaryDir dir;
  std::string path = dir.path().toStdString() + "/usage.sqlite3";

  UsageDbFixture() { Create(); }
  // At a path of the caller's (its folder must be there).
  explicit UsageDbFixture(std::string at) : path(std::move(at)) { Create(); }

  void Begin() { Exec("BEGIN"); }
  void Commit() { Exec("COMMIT"); }
  void Close() {
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  void Create() {
    sqlite3_open(path.c_str(), &db_);
    Exec(R"(
      CREATE TABLE meta(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;
      CREATE TABLE interface(id INTEGER PRIMARY KEY, name TEXT NOT NULL, mac TEXT NOT NULL,
        kind TEXT NOT NULL, first_utc INTEGER NOT NULL);
      CREATE TABLE counter(interface_id INTEGER PRIMARY KEY, ifindex INTEGER NOT NULL,
        rx_bytes INTEGER NOT NULL, tx_bytes INTEGER NOT NULL, read_utc INTEGER NOT NULL);
      CREATE TABLE minute(interface_id INTEGER NOT NULL, start_utc INTEGER NOT NULL,
        minutes BLOB NOT NULL, PRIMARY KEY(interface_id, start_utc)) WITHOUT ROWID;
      PRAGMA user_version = 3;
      PRAGMA journal_mode = WAL;)");
    for (const char* t : {"hour", "day"})
      Exec(std::string("CREATE TABLE ") + t +
           "(interface_id INTEGER NOT NULL, start_utc INTEGER NOT NULL, seconds INTEGER NOT NULL,"
           " rx_bytes INTEGER NOT NULL, tx_bytes INTEGER NOT NULL, rx_peak_kbps INTEGER NOT NULL,"
           " tx_peak_kbps INTEGER NOT NULL, gap_rx_bytes INTEGER NOT NULL DEFAULT 0,"
           " gap_tx_bytes INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(interface_id, start_utc))"
           " WITHOUT ROWID");
  }

 public:
  ~UsageDbFixture() { sqlite3_close(db_); }
  UsageDbFixture(const UsageDbFixture&) = delete;
  UsageDbFixture& operator=(const UsageDbFixture&) = delete;

  void AddInterface(int64_t id, const std::string& name, const std::string& mac,
                    const std::string& kind, int64_t firstUtc) {
    Exec("INSERT INTO interface VALUES(" + std::to_string(id) + ",'" + name + "','" + mac + "','" +
         kind + "'," + std::to_string(firstUtc) + ")");
  }

  void AddMinute(int64_t id, int64_t start, uint64_t rx, uint64_t tx, int64_t seconds = 60,
                 uint64_t gapRx = 0, uint64_t gapTx = 0) {
    const std::time_t t = static_cast<std::time_t>(start);
    std::tm tm{};
    localtime_r(&t, &tm);
    const int64_t hour = start - tm.tm_min * 60 - tm.tm_sec;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    const int64_t day = static_cast<int64_t>(std::mktime(&tm));
    const uint64_t peakRx = (rx - gapRx) * 8 / 1000 / 60, peakTx = (tx - gapTx) * 8 / 1000 / 60;
    const int64_t pack = usage::PackStart(start);
    uint8_t entry[usage::kMaxEntryBytes];
    const std::size_t n = usage::EncodeMinute(
        {id, start, seconds, rx, tx, peakRx, peakTx, gapRx, gapTx}, pack, entry);
    std::string hex;
    for (std::size_t i = 0; i < n; ++i) {
      hex += "0123456789abcdef"[entry[i] >> 4];
      hex += "0123456789abcdef"[entry[i] & 15];
    }
    Exec("INSERT INTO minute VALUES(" + std::to_string(id) + "," + std::to_string(pack) + ",x'" +
         hex +
         "') ON CONFLICT(interface_id, start_utc) DO UPDATE SET "
         "minutes = CAST(minutes || excluded.minutes AS BLOB)");
    for (const auto& [table, s] : {std::pair{"hour", hour}, std::pair{"day", day}})
      Exec(std::string("INSERT INTO ") + table + " VALUES(" + std::to_string(id) + "," +
           std::to_string(s) + "," + std::to_string(seconds) + "," + std::to_string(rx) + "," +
           std::to_string(tx) + "," + std::to_string(peakRx) + "," + std::to_string(peakTx) + "," +
           std::to_string(gapRx) + "," + std::to_string(gapTx) +
           ") ON CONFLICT(interface_id, start_utc) DO UPDATE SET seconds = seconds + "
           "excluded.seconds,"
           " rx_bytes = rx_bytes + excluded.rx_bytes, tx_bytes = tx_bytes + excluded.tx_bytes,"
           " rx_peak_kbps = max(rx_peak_kbps, excluded.rx_peak_kbps),"
           " tx_peak_kbps = max(tx_peak_kbps, excluded.tx_peak_kbps),"
           " gap_rx_bytes = gap_rx_bytes + excluded.gap_rx_bytes,"
           " gap_tx_bytes = gap_tx_bytes + excluded.gap_tx_bytes");
  }

  bool Exec(const std::string& sql) {
    char* error = nullptr;
    const bool ok = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok) {
      fprintf(stderr, "fixture: %s: %s\n", sql.c_str(), error ? error : "?");
      sqlite3_free(error);
    }
    return ok;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace vorn::test
