// The writer of the crash test: saves sessions with large device data in a loop and reports on
// standard output. Usage: crash_writer DATABASE CUSTOMER FIRST-SEQUENCE
//   "T <seq>"      the save of <seq> is about to commit; the writer then waits for one byte on
//                  standard input before it commits (end of input: it commits at once)
//   "C <seq> <id>" the save of <seq> committed as session <id>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "crash_content.h"
#include "vel/customerdb/data.h"

namespace {

int g_sequence = 0;

int beforeCommit(void*) {
    std::printf("T %d\n", g_sequence);
    std::fflush(stdout);
    char go = 0;
    (void)::read(STDIN_FILENO, &go, 1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    vel::customerdb::TData data{std::filesystem::path(argv[1])};
    const int32_t customer = std::atoi(argv[2]);
    sqlite3_commit_hook(data.database().getHandle(), beforeCommit, nullptr);
    for (g_sequence = std::atoi(argv[3]);; ++g_sequence) {
        const vel::customerdb::SessionValues values = vel::customerdb::crashtest::sessionValues(g_sequence);
        const int32_t id = data.AppendSession(customer, values);
        std::printf("C %d %d\n", g_sequence, id);
        std::fflush(stdout);
    }
}
