// Opening the customer database: where it lives, creating its folders and file with modes that
// keep other users out, the connection settings, and creating or upgrading the schema.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace SQLite {
class Database;
}

namespace vel::customerdb {

// A database that cannot be opened, read as ours or written; the text says what and where.
class CustomerDbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One upgrade of the schema from version `from` to `to`. It runs inside a transaction of its
// own, after a copy of the database was saved.
struct SchemaStep {
    int from = 0;
    int to = 0;
    std::function<void(SQLite::Database&)> apply;
};

// The version a new database is created at and the ordered upgrade steps that reach it.
struct SchemaPlan {
    int version = 0;
    std::vector<SchemaStep> steps;
};
const SchemaPlan& currentSchemaPlan();

// <common application data>/VelFit2/DB/DBDSP.sqlite.
std::filesystem::path databaseFile();
// DBDSP.v<version>.bak beside the database: the copy taken before upgrading from that version.
std::filesystem::path backupFile(const std::filesystem::path& database, int version);

// Opens the database file for reading and writing: every missing folder level is created with
// mode 0770, a missing file with mode 0660; then the connection is set up and the schema is
// checked, created or upgraded (prepareDatabase). A file of a newer version or one that is not
// ours is refused unchanged (CustomerDbError).
std::unique_ptr<SQLite::Database> openDatabaseFile(const std::filesystem::path& file,
                                                   const SchemaPlan& plan = currentSchemaPlan());

// Sets up an open connection (foreign keys, busy timeout, no trust in the schema's SQL; on a
// file also WAL and synchronous FULL) and checks its schema:
//  - version 0 without any table: the schema is created at plan.version in one transaction;
//  - version 0 with tables, or a version above plan.version: refused, nothing written;
//  - a lower version: the plan's steps from it run in order, each after a backup copy
//    (backupFile) and in a transaction of its own. Without a file (an in-memory copy) or
//    without a step from the version, it is refused.
void prepareDatabase(SQLite::Database& db, const SchemaPlan& plan, const std::filesystem::path* file);

// Creates the folder and every missing level above it with mode 0770.
void createPrivateFolders(const std::filesystem::path& folder);

}  // namespace vel::customerdb
