// A writer process killed with SIGKILL at several points: every save it announced survives byte
// for byte, an interrupted save leaves no trace, and the file stays sound.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "crash_content.h"
#include "vel/customerdb/data.h"
#include "vel/customerdb/testing/temp_data_folder.h"

extern char** environ;

namespace vel::customerdb {
namespace {

// One run of the writer with pipes on its standard input and output.
class Writer {
public:
    Writer(const std::filesystem::path& db, int32_t customer, int firstSequence) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        const std::string program = VEL_CRASH_WRITER;
        const std::string dbArg = db.string(), customerArg = std::to_string(customer),
                          seqArg = std::to_string(firstSequence);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(dbArg.c_str()),
                        const_cast<char*>(customerArg.c_str()), const_cast<char*>(seqArg.c_str()), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0)
            throw std::runtime_error("posix_spawn failed");
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = toChild[1];
        out_ = ::fdopen(fromChild[0], "r");
    }
    ~Writer() {
        kill();
        if (out_) std::fclose(out_);
        if (in_ >= 0) ::close(in_);
    }
    // The next line of the writer ("" at its end).
    std::string line() {
        char* buffer = nullptr;
        size_t size = 0;
        const ssize_t n = ::getline(&buffer, &size, out_);
        std::string s = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
        std::free(buffer);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    // Lets `n` saves commit without stopping.
    void permit(int n) {
        const std::string bytes(static_cast<size_t>(n), 'g');
        ASSERT_EQ(::write(in_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    FILE* out_ = nullptr;
};

class CrashSafety : public ::testing::Test {
protected:
    // Reads lines up to a "T" line; every "C" line is recorded as committed.
    int untilCommitPoint(Writer& w) {
        for (std::string l = w.line(); !l.empty(); l = w.line()) {
            std::istringstream s(l);
            std::string kind;
            int seq = 0, id = 0;
            s >> kind >> seq >> id;
            if (kind == "T") return seq;
            announced[seq] = id;
            next = seq + 1;
        }
        ADD_FAILURE() << "the writer ended";
        return -1;
    }

    // Opens the database after the kill and checks it.
    void verify(const std::string& when, int interrupted) {
        SCOPED_TRACE(when);
        TData data{folder.databaseFile()};
        SQLite::Database& db = data.database();
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
        SQLite::Statement fk(db, "PRAGMA foreign_key_check");
        EXPECT_FALSE(fk.executeStep()) << "a foreign key is broken";
        std::map<int, int32_t> stored;  // sequence -> session
        for (const SessionRow& row : data.Sessions(customer)) stored[std::stoi(row.SessionName.substr(8))] = row.SessionID;
        for (const auto& [seq, id] : announced) {
            ASSERT_TRUE(stored.count(seq)) << "announced save " << seq << " is lost";
            EXPECT_EQ(stored[seq], id);
            const SessionValues expected = crashtest::sessionValues(seq);
            const SessionDevices devices = data.ReadSessionDevices(id);
            EXPECT_TRUE(devices.DeviceDataLeft == expected.DeviceDataLeft) << "left data of " << seq;
            EXPECT_TRUE(devices.DeviceDataRight == expected.DeviceDataRight) << "right data of " << seq;
            const TSessionInfo info = data.LoadSession(id);
            EXPECT_EQ(info.DeviceNameLeft, expected.DeviceNameLeft);
            EXPECT_EQ(info.DeviceNameRight, expected.DeviceNameRight);
        }
        for (const auto& [seq, id] : stored) {
            if (announced.count(seq)) continue;
            // A save that committed just before the kill, before it could say so, must be whole.
            EXPECT_NE(seq, interrupted) << "the interrupted save left a trace";
            EXPECT_EQ(seq, next) << "an unexpected session";
            const SessionDevices devices = data.ReadSessionDevices(id);
            EXPECT_TRUE(devices.DeviceDataLeft == crashtest::sessionValues(seq).DeviceDataLeft);
            announced[seq] = id;
            next = seq + 1;
        }
    }

    testing::TempDataFolder folder;
    int32_t customer = -1;
    std::map<int, int32_t> announced;
    int next = 1;
};

TEST_F(CrashSafety, KilledWritersLoseNothingTheyAnnouncedAndLeaveNoHalfSave) {
    {
        TData data;
        customer = data.AddNewCustomer();
    }
    // Inside an open save transaction, at the first save and after others.
    for (int committed : {0, 2}) {
        Writer w(folder.databaseFile(), customer, next);
        w.permit(committed);
        int interrupted = -1;
        for (int i = 0; i <= committed; ++i) interrupted = untilCommitPoint(w);
        w.kill();
        verify("inside the transaction of save " + std::to_string(interrupted), interrupted);
    }
    // Wherever the writer happens to be while it runs freely: right after an announcement it is
    // already building or writing the next save.
    for (int saves : {1, 3}) {
        Writer w(folder.databaseFile(), customer, next);
        w.permit(1000);
        const size_t wanted = announced.size() + static_cast<size_t>(saves);
        while (announced.size() < wanted) {
            std::istringstream s(w.line());
            std::string kind;
            int seq = 0, id = 0;
            s >> kind >> seq >> id;
            ASSERT_FALSE(kind.empty()) << "the writer ended";
            if (kind == "C") {
                announced[seq] = id;
                next = seq + 1;
            }
        }
        w.kill();
        verify("running freely after " + std::to_string(saves) + " saves", -1);
    }
    EXPECT_GE(announced.size(), 6u);
}

}  // namespace
}  // namespace vel::customerdb
