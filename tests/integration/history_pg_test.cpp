// The history on a real PostgreSQL server (scripts/pg-test-server.sh; scripts/test.sh starts
// one and names it in ZOLT_TEST_POSTGRES_URL). Each test works in a database of its own.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <tuple>
#include <thread>

#include "history/pg_store.h"
#include "history/spooled_store.h"
#include "support/temp_dir.h"

namespace zolt {
namespace {

// Runs one statement; the first value of its result, or "" when it has none.
std::string Sql(const std::string& url, const std::string& statement) {
    PGconn* connection = PQconnectdb(url.c_str());
    PGresult* result = PQexec(connection, statement.c_str());
    const auto status = PQresultStatus(result);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(connection);
    std::string value = PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
    PQclear(result);
    PQfinish(connection);
    return value;
}

std::string WithDatabase(const std::string& url, const std::string& name) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "dbname=" + name;
}

// Starts a server of its own in a folder and stops it at the end, for a test that stops and
// starts it meanwhile: the shared one serves other tests at the same time.
class PrivateServer {
public:
    PrivateServer() : folder_(dir_.File("server")) { EXPECT_TRUE(Start()); }
    ~PrivateServer() { Stop(); }
    bool Start() { return Run("start"); }
    bool Stop() { return Run("stop"); }
    std::string Url() const { return "postgresql:///postgres?host=" + folder_ + "&user=postgres"; }

private:
    bool Run(const std::string& action) {
        const auto command = "bash " ZOLT_PG_TEST_SERVER " " + action + " " + folder_ + " >/dev/null";
        return std::system(command.c_str()) == 0;
    }
    test::TempDir dir_;
    std::string folder_;
};

class InMemorySpool final : public HistoryStore {
public:
    std::int64_t Append(const HistoryEntry& entry) override {
        entries.push_back(entry);
        entries.back().id = ++lastId_;
        return lastId_;
    }
    // As the SQLite store: a query leaves the backups' texts out, Find gives them.
    std::vector<HistoryEntry> Query(const HistoryFilter&) override {
        if (unreadable) throw HistoryError("spool.sqlite cannot be read: disk I/O error");
        std::vector<HistoryEntry> listed = entries;
        for (HistoryEntry& e : listed) e.line.backup.text.clear();
        return listed;
    }
    std::optional<HistoryEntry> Find(std::int64_t id) override {
        for (const HistoryEntry& e : entries) {
            if (e.id == id) return e;
        }
        return std::nullopt;
    }
    std::string Where() const override { return "spool.sqlite"; }
    bool Remove(const std::string& uid) override {
        return std::erase_if(entries, [&](const HistoryEntry& e) { return e.uid == uid; }) > 0;
    }
    std::vector<HistoryEntry> entries;
    bool unreadable = false;

private:
    std::int64_t lastId_ = 0;
};

HistoryEntry Entry(const std::string& uid, const std::string& station = "bench-1", int line = 1,
                   const std::string& outcome = "ok", std::int64_t startedMs = 1000) {
    HistoryEntry entry;
    entry.uid = uid;
    entry.station = station;
    entry.line.line = line;
    entry.line.startedMs = startedMs;
    entry.line.outcome = outcome;
    entry.line.tasks = {{"Update Boot", "Done", "Boot updated"}, {"Update CP", "Fail", "No reply"}};
    return entry;
}

class PostgresHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* url = std::getenv("ZOLT_TEST_POSTGRES_URL");
        if (url == nullptr) {
            if (std::getenv("CI") != nullptr) FAIL() << "ZOLT_TEST_POSTGRES_URL is not set (scripts/test.sh sets it)";
            GTEST_SKIP() << "no test server: ZOLT_TEST_POSTGRES_URL is not set";
        }
        server_ = url;
        database_ = "zolt_test_" + std::to_string(std::random_device()());
        Sql(server_, "CREATE DATABASE " + database_);
        url_ = WithDatabase(server_, database_);
    }
    void TearDown() override {
        if (!database_.empty()) Sql(server_, "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    }

    std::string server_, database_, url_;
};

TEST_F(PostgresHistoryTest, AnEntryComesBackAsStoredBackupBytesAndAll) {
    HistoryEntry entry = Entry("0123456789abcdef0123456789abcdef", "bench-2", 7, "failed", 1733700000123);
    LineRecord& line = entry.line;
    line.port = "/dev/ttyUSB6";
    line.device = "/dev/serial/by-id/usb-FTDI-if00";
    line.usbSerial = "A10K3XYZ";
    line.endedMs = 1733700099456;
    line.imageName = "phone.bin";
    line.imageSize = 5'000'000'000;
    line.imageSha256 = std::string(64, 'e');
    line.bootVersion = "B1.2";
    line.cpVersion = "C3.4";
    line.update = "all+cal";
    // A Latin-1 byte that a UTF-8 server would refuse, making the entry unstorable for ever.
    line.status = "Fehler \xE4 beim Schreiben";
    line.backup = {true, std::string(64, 'c'), std::string("NV\0\xFF\x01 end\n", 10), 0, "backups/7.txt"};
    const auto store = OpenPostgresHistory(url_, Millis(2000));
    const std::int64_t id = store->Append(entry);

    const auto found = store->Find(id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uid, entry.uid);
    EXPECT_EQ(found->station, "bench-2");
    const LineRecord& back = found->line;
    EXPECT_EQ(std::tie(back.line, back.port, back.device, back.usbSerial, back.startedMs, back.endedMs),
              std::tie(line.line, line.port, line.device, line.usbSerial, line.startedMs, line.endedMs));
    EXPECT_EQ(std::tie(back.imageName, back.imageSize, back.imageSha256, back.bootVersion, back.cpVersion, back.update),
              std::tie(line.imageName, line.imageSize, line.imageSha256, line.bootVersion, line.cpVersion, line.update));
    EXPECT_EQ(back.status, "Fehler ? beim Schreiben");
    EXPECT_EQ(back.outcome, "failed");
    EXPECT_TRUE(back.backup.taken);
    EXPECT_EQ(back.backup.text, line.backup.text);
    EXPECT_EQ(std::tie(back.backup.sha256, back.backup.setting, back.backup.file),
              std::tie(line.backup.sha256, line.backup.setting, line.backup.file));
    ASSERT_EQ(back.tasks.size(), 2u);
    EXPECT_EQ(std::tie(back.tasks[1].name, back.tasks[1].outcome, back.tasks[1].status),
              std::tie(line.tasks[1].name, line.tasks[1].outcome, line.tasks[1].status));

    // Without a backup: nothing that looks like one comes back.
    const auto plain = store->Find(store->Append(Entry("u2")));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->line.backup.taken);
    EXPECT_EQ(plain->line.backup.setting, -1);
    EXPECT_FALSE(store->Find(id + 100));
}

TEST_F(PostgresHistoryTest, AnEntryForwardedTwiceIsStoredOnceAndQueriesFilter) {
    const auto store = OpenPostgresHistory(url_, Millis(2000));
    const std::int64_t first = store->Append(Entry("a", "bench-1", 1, "ok", 1000));
    EXPECT_EQ(store->Append(Entry("a", "bench-1", 1, "ok", 1000)), first);
    store->Append(Entry("b", "bench-2", 2, "failed", 2000));
    store->Append(Entry("c", "bench-1", 2, "stopped", 3000));

    struct Case {
        HistoryFilter filter;
        const char* uidsAndTaskCounts;
    };
    const Case cases[] = {
        {{false, std::nullopt, std::nullopt, std::nullopt}, "a2b2c2"},
        {{true, std::nullopt, std::nullopt, std::nullopt}, "b2c2"},
        {{false, 2, std::nullopt, std::nullopt}, "b2c2"},
        {{false, std::nullopt, "bench-1", std::nullopt}, "a2c2"},
        {{false, std::nullopt, std::nullopt, 2000}, "b2c2"},
        {{true, std::nullopt, "bench-1", 1000}, "c2"},
    };
    for (const auto& c : cases) {
        std::string found;
        for (const auto& entry : store->Query(c.filter)) found += entry.uid + std::to_string(entry.line.tasks.size());
        EXPECT_EQ(found, c.uidsAndTaskCounts);
    }
}

TEST_F(PostgresHistoryTest, TwoStationsMeetingAnEmptyDatabaseLoseAndDuplicateNothing) {
    constexpr int PER_STATION = 200;
    std::atomic<int> failures{0};
    const auto station = [&](const std::string& name) {
        try {
            const auto store = OpenPostgresHistory(url_, Millis(5000));
            for (int i = 0; i < PER_STATION; ++i) store->Append(Entry(name + "-" + std::to_string(i), name));
        } catch (const HistoryError& error) {
            ADD_FAILURE() << error.what();
            ++failures;
        }
    };
    std::thread one(station, "one"), two(station, "two");
    one.join();
    two.join();
    ASSERT_EQ(failures, 0);

    const auto entries = OpenPostgresHistory(url_, Millis(2000))->Query({});
    std::set<std::string> uids;
    for (const auto& entry : entries) uids.insert(entry.uid);
    EXPECT_EQ(entries.size(), 2u * PER_STATION);
    EXPECT_EQ(uids.size(), 2u * PER_STATION);
    EXPECT_EQ(Sql(url_, "SELECT count(*) FROM tasks"), std::to_string(4 * PER_STATION));
}

TEST_F(PostgresHistoryTest, AHistoryOfANewerZoltIsRefusedNamingBothVersions) {
    (void)OpenPostgresHistory(url_, Millis(2000));
    Sql(url_, "UPDATE zolt_meta SET value = '7' WHERE name = 'schema_version'");
    try {
        (void)OpenPostgresHistory(url_, Millis(2000));
        FAIL() << "a newer schema was accepted";
    } catch (const HistoryServerError& error) {
        EXPECT_NE(std::string(error.what()).find("History server postgresql://"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("newer ZOLT (schema 7; this one knows 1)"), std::string::npos);
        EXPECT_TRUE(error.lasting());
    }
    // A station must not spool for ever behind a server it can never write.
    const auto open = [&] { return OpenPostgresHistory(url_, Millis(2000)); };
    EXPECT_THROW(SpooledHistory(open, "server", std::make_unique<InMemorySpool>(), [](const std::string&) {},
                                Millis(0)),
                 HistoryServerError);
}

TEST(PostgresUrlTest, ProblemsAreFoundWithoutConnectingAndHidePasswords) {
    struct Case {
        const char* url;
        const char* problem;  // a part of the text; nullptr: none
    };
    const Case cases[] = {
        {"postgresql://zolt@db.example/history", nullptr},
        {"postgres:///history?host=/run/postgresql&connect_timeout=3", nullptr},
        {"zolt-history.sqlite", "is not a PostgreSQL URL"},
        {"postgresql://zolt:secret@db.example/history?colour=blue", "invalid URI query parameter"},
        {"postgresql://zolt@db.example/history?password=secret&%zz", "is not a usable PostgreSQL URL"},
    };
    for (const auto& c : cases) {
        const auto problem = PostgresUrlProblem(c.url);
        if (c.problem == nullptr) {
            EXPECT_FALSE(problem) << c.url << ": " << *problem;
            continue;
        }
        ASSERT_TRUE(problem) << c.url;
        EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        EXPECT_EQ(problem->find("secret"), std::string::npos) << *problem;
    }
}

TEST(PostgresUrlTest, AServerThatIsNotThereIsNamedWithTheReason) {
    test::TempDir nowhere;
    const std::string url = "postgresql:///postgres?host=" + nowhere.path().string() + "&user=zolt&password=secret";
    try {
        (void)OpenPostgresHistory(url, Millis(2000));
        FAIL() << "connected to nothing";
    } catch (const HistoryServerError& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.find("History server postgresql:///postgres?host=" + nowhere.path().string()), 0u) << text;
        EXPECT_NE(text.find("cannot be reached: "), std::string::npos) << text;
        EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        EXPECT_FALSE(error.lasting());
    }
}

struct SpoolRun {
    std::unique_ptr<InMemorySpool> spoolOwner = std::make_unique<InMemorySpool>();
    InMemorySpool& spool = *spoolOwner;
    std::vector<std::string> notices;
    std::function<void(const std::string&)> Notice() {
        return [this](const std::string& text) { notices.push_back(text); };
    }
};

std::string Uids(HistoryStore& store) {
    std::string all;
    for (const auto& entry : store.Query({})) all += entry.uid;
    return all;
}

TEST_F(PostgresHistoryTest, EntriesWaitInTheSpoolWhileTheServerIsDownAndArriveOnceWhenItIsBack) {
    PrivateServer server;
    SpoolRun run;
    const std::string url = server.Url();
    SpooledHistory store([url] { return OpenPostgresHistory(url, Millis(2000)); }, "S", std::move(run.spoolOwner),
                         run.Notice(), Millis(0));
    EXPECT_GT(store.Append(Entry("e1")), 0);

    // The store's connection dies with the server: the next entries must not be lost with it.
    ASSERT_TRUE(server.Stop());
    for (const char* uid : {"e2", "e3", "e4"}) {
        HistoryEntry entry = Entry(uid);
        entry.line.backup = {true, "ab12", std::string("ETS\0\xff", 5), 7, "backups/x.srp"};
        EXPECT_EQ(store.Append(entry), 0);
    }
    EXPECT_EQ(run.spool.entries.size(), 3u);
    ASSERT_EQ(run.notices.size(), 1u);
    EXPECT_EQ(run.notices[0].find("History server S cannot be reached; entries are kept in spool.sqlite and sent "
                                  "when it answers (connection to server on socket"),
              0u)
        << run.notices[0];

    ASSERT_TRUE(server.Start());
    EXPECT_GT(store.Append(Entry("e5")), 0);
    EXPECT_TRUE(run.spool.entries.empty());
    ASSERT_EQ(run.notices.size(), 2u);
    EXPECT_EQ(run.notices[1], "History server S answers again; 3 spooled entries sent");
    EXPECT_EQ(Uids(store), "e1e2e3e4e5");
    // A spooled backup reaches the server whole.
    for (const HistoryEntry& listed : store.Query({})) {
        if (listed.uid != "e3") continue;
        const auto whole = store.Find(listed.id);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->line.backup.text, std::string("ETS\0\xff", 5));
    }
}

TEST_F(PostgresHistoryTest, ADeadServerIsTriedOncePerRetryGapAndForwardEmptiesTheSpool) {
    test::TempDir nowhere;
    std::string target = "postgresql:///postgres?host=" + nowhere.path().string() + "&user=postgres";
    int opens = 0;
    const auto open = [&] {
        ++opens;
        return OpenPostgresHistory(target, Millis(2000));
    };
    SpoolRun run;
    SpooledHistory store(open, "S", std::move(run.spoolOwner), run.Notice(), Millis(3'600'000));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(store.Append(Entry("s" + std::to_string(i))), 0);
    EXPECT_EQ(opens, 1);
    EXPECT_FALSE(store.Forward());
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(run.notices.size(), 1u);

    target = url_;
    EXPECT_TRUE(store.Forward());
    ASSERT_EQ(run.notices.size(), 2u);
    EXPECT_EQ(run.notices[1], "History server S answers again; 5 spooled entries sent");
    // Back: the next entry goes straight to the server, the gap notwithstanding.
    EXPECT_GT(store.Append(Entry("s5")), 0);
    EXPECT_EQ(Uids(store), "s0s1s2s3s4s5");
    EXPECT_TRUE(run.spool.entries.empty());
}

TEST_F(PostgresHistoryTest, ASpoolThatCannotBeReadKeepsNoEntryFromAServerThatAnswers) {
    SpoolRun run;
    run.spool.unreadable = true;
    const std::string url = url_;
    SpooledHistory store([url] { return OpenPostgresHistory(url, Millis(2000)); }, "S", std::move(run.spoolOwner),
                         run.Notice(), Millis(0));
    EXPECT_GT(store.Append(Entry("n1")), 0);
    EXPECT_GT(store.Append(Entry("n2")), 0);
    EXPECT_EQ(run.notices, std::vector<std::string>{"spool.sqlite cannot be read: disk I/O error"});
    EXPECT_EQ(Uids(store), "n1n2");
}

}  // namespace
}  // namespace zolt
