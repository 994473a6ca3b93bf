/*
 * Opens the customer SQLite file and brings its schema to the version of a SchemaPlan.
 * openDatabaseFile first creates the folders with mode 0770 and the file with mode 0660, and only
 * then lets SQLite open it read-write. prepareDatabase configures the connection, reads
 * user_version and either creates the whole schema at version 0 or runs the upgrade chain. Before
 * any write, that chain is resolved from the plan's steps. Each step is preceded by a backup copy
 * and runs in its own IMMEDIATE transaction that also stores the new user_version. SQLite
 * exceptions come back as CustomerDbError carrying the file name.
 */
#include "vel/customerdb/database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "schema_sql.h"
#include "vel/customerdb/schema.h"
#include "vel/paths.h"

namespace vel::customerdb {

namespace fs = std::filesystem;

namespace {

// How long a statement waits for another connection's lock before failing as busy.
constexpr int kBusyTimeoutMs = 5000;

std::string describe(const fs::path& file) { return "\"" + file.string() + "\""; }

// Creates the file with mode 0660 when it is missing; an existing file keeps its mode.
void createPrivateFile(const fs::path& file) {
    // O_EXCL makes creation atomic, so a file created meanwhile by another process ends up on the
    // EEXIST path and is left alone.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    if (fd < 0) {
        if (errno == EEXIST) return;
        throw CustomerDbError("Cannot create " + describe(file) + ": " + std::strerror(errno));
    }
    // The mode given to open is masked by the umask, so fchmod sets 0660 exactly.
    const bool ok = ::fchmod(fd, 0660) == 0;
    // errno is saved because close may overwrite it before the message is built.
    const int err = errno;
    ::close(fd);
    if (!ok) throw CustomerDbError("Cannot set the mode of " + describe(file) + ": " + std::strerror(err));
}

// A fresh SQLite file has user_version 0, which this code reads as "no schema yet".
int userVersion(SQLite::Database& db) { return db.execAndGet("PRAGMA user_version").getInt(); }

bool hasSchemaObjects(SQLite::Database& db) {
    // Counts tables, indexes, views and triggers, so a file with any object at version 0 is
    // treated as foreign.
    return db.execAndGet("SELECT count(*) FROM sqlite_master").getInt() > 0;
}

bool isFile(SQLite::Database& db) {
    // In-memory and temporary databases report a null or empty name, so this is false for them.
    const char* name = sqlite3_db_filename(db.getHandle(), "main");
    return name && *name;
}

void setUserVersion(SQLite::Database& db, int version) {
    db.exec("PRAGMA user_version = " + std::to_string(version));  // a number of ours, never data
}

void createSchema(SQLite::Database& db, int version) {
    // The CREATE statements and the version commit together; if commit is not reached, the
    // transaction object rolls back, leaving version 0 and no tables.
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    for (const char* statement : detail::kCreateSchema) db.exec(statement);
    setUserVersion(db, version);
    transaction.commit();
}

void backUp(SQLite::Database& db, const fs::path& file, int version) {
    // The copy is named after the version the step starts from, e.g. DBDSP.v2.bak for an upgrade
    // from 2.
    const fs::path copy = backupFile(file, version);
    // An existing copy of the same version keeps its mode, and the backup overwrites its content.
    createPrivateFile(copy);
    SQLite::Database target(copy, SQLite::OPEN_READWRITE);
    sqlite3_backup* backup = sqlite3_backup_init(target.getHandle(), "main", db.getHandle(), "main");
    if (!backup) throw CustomerDbError("Cannot back up the database to " + describe(copy) + ": " + target.getErrorMsg());
    // -1 copies every page in one step, and only SQLITE_DONE means the copy is complete. finish
    // runs even after a failed step so the handle is released; the message prefers the step's
    // code.
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE || finish != SQLITE_OK)
        throw CustomerDbError("Cannot back up the database to " + describe(copy) + ": " + sqlite3_errstr(step != SQLITE_DONE ? step : finish));
}

// With no file there is nowhere to back up, so any needed step is refused. Example: version 1,
// plan 3, steps 1→2 and 2→3 give the chain [1→2, 2→3]. If several steps start at the same version,
// the last one listed wins, and s.to > v keeps the loop finite.
void upgrade(SQLite::Database& db, const SchemaPlan& plan, const fs::path* file, int version) {
    // The whole chain must exist before anything is written.
    std::vector<const SchemaStep*> chain;
    for (int v = version; v < plan.version;) {
        const SchemaStep* step = nullptr;
        for (const SchemaStep& s : plan.steps)
            if (s.from == v && s.to > v) step = &s;
        if (!step || !file)
            throw CustomerDbError("The customer database has the schema version " + std::to_string(version) +
                                  ", which this program cannot upgrade");
        chain.push_back(step);
        v = step->to;
    }
    for (const SchemaStep* step : chain) {
        backUp(db, *file, version);
        try {
            SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
            step->apply(db);
            setUserVersion(db, step->to);
            transaction.commit();
        } catch (const std::exception& e) {
            // The message names the version the failing step started from; earlier steps stay
            // committed.
            throw CustomerDbError("Upgrading the customer database from schema version " + std::to_string(version) +
                                  " failed: " + e.what());
        }
        version = step->to;
    }
}

void configure(SQLite::Database& db) {
    db.setBusyTimeout(kBusyTimeoutMs);
    sqlite3* h = db.getHandle();
    // The schema's own SQL (views, triggers) may not call functions with side effects, and the
    // file cannot be damaged through SQL.
    sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // Foreign-key enforcement is per connection and off by default, so every opening sets it.
    db.exec("PRAGMA foreign_keys = ON");
}

void useWriteAheadLog(SQLite::Database& db) {
    if (sqlite3_db_readonly(db.getHandle(), "main") == 1) return;  // stays as it is; writes fail later
    const std::string mode = db.execAndGet("PRAGMA journal_mode = WAL").getString();
    if (mode != "wal") throw CustomerDbError("The customer database cannot use a write-ahead log (" + mode + ")");
    // In WAL mode FULL syncs the log at every commit, so a committed save survives a crash.
    db.exec("PRAGMA synchronous = FULL");
}

}  // namespace

// With no steps, any stored version between 1 and kSchemaVersion - 1 is refused by upgrade.
const SchemaPlan& currentSchemaPlan() {
    static const SchemaPlan plan{kSchemaVersion, {}};
    return plan;
}

fs::path databaseFile() { return commonAppDataFolder() / "VelFit2" / "DB" / "DBDSP.sqlite"; }

fs::path backupFile(const fs::path& database, int version) {
    // The name is fixed, whatever the database file is called; only its folder is taken.
    return database.parent_path() / ("DBDSP.v" + std::to_string(version) + ".bak");
}

// Recurses to the root first, so missing ancestors are created top-down; an empty parent ends the
// recursion. Folders that already exist keep their mode.
void createPrivateFolders(const fs::path& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    createPrivateFolders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0770) != 0) {
        // EEXIST with a directory means another process created it meanwhile.
        if (errno == EEXIST && fs::is_directory(folder, ec)) return;
        throw CustomerDbError("Cannot create the folder " + describe(folder) + ": " + std::strerror(errno));
    }
    // mkdir's mode is masked by the umask, so chmod sets 0770 exactly.
    if (::chmod(folder.c_str(), 0770) != 0)
        throw CustomerDbError("Cannot set the mode of " + describe(folder) + ": " + std::strerror(errno));
}

// Configuration comes before the version is read, so the busy timeout already covers that read.
// CustomerDbError passes through unchanged, and only SQLite::Exception is rewrapped.
void prepareDatabase(SQLite::Database& db, const SchemaPlan& plan, const fs::path* file) {
    const std::string where = file ? " " + describe(*file) : std::string();
    try {
        configure(db);
        const int version = userVersion(db);
        const bool tables = hasSchemaObjects(db);
        if (version == 0 && tables)
            throw CustomerDbError("The file" + where + " is not a customer database of this program");
        if (version > plan.version)
            throw CustomerDbError("The customer database" + where + " was written by a newer program (schema version " +
                                  std::to_string(version) + ")");
        if (version < 0)
            throw CustomerDbError("The customer database" + where + " has an invalid schema version");
        // WAL is chosen before the schema is written, and only for a real file.
        if (file && isFile(db)) useWriteAheadLog(db);
        if (version == 0)
            createSchema(db, plan.version);
        else
            upgrade(db, plan, file, version);
    } catch (const SQLite::Exception& e) {
        throw CustomerDbError("The customer database" + where + " cannot be opened: " + e.what());
    }
}

std::unique_ptr<SQLite::Database> openDatabaseFile(const fs::path& file, const SchemaPlan& plan) {
    createPrivateFolders(file.parent_path());
    // The file exists before SQLite opens it, and OPEN_READWRITE without OPEN_CREATE keeps SQLite
    // from creating it with its own mode.
    createPrivateFile(file);
    std::unique_ptr<SQLite::Database> db;
    try {
        db = std::make_unique<SQLite::Database>(file, SQLite::OPEN_READWRITE);
    } catch (const SQLite::Exception& e) {
        throw CustomerDbError("The customer database " + describe(file) + " cannot be opened: " + e.what());
    }
    // If preparation throws, the unique_ptr closes the connection.
    prepareDatabase(*db, plan, &file);
    return db;
}

}  // namespace vel::customerdb
