#pragma once
// A transaction on a locked connection: rolled back unless committed, also
// when a statement inside throws.
#include <sqlite3.h>

#include "db/connection.hpp"

namespace korvex::db {

class Transaktion {
 public:
  explicit Transaktion(Connection& connection) : connection_(connection) { connection_.raw().exec("BEGIN DEFERRED"); }
  ~Transaktion() {
    if (!fertig_) sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaktion(const Transaktion&) = delete;
  Transaktion& operator=(const Transaktion&) = delete;

  void commit() {
    connection_.raw().exec("COMMIT");
    fertig_ = true;
  }

 private:
  Connection& connection_;
  bool fertig_ = false;
};

}  // namespace korvex::db
