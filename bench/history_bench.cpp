// History searches over a filled database: 100 000 checks of 10 messages each, stored through
// VDNDatabase, spread over one year of check dates. Times a keyword search over the whole year and
// a one-month search with a status filter, as the History tab runs them (results built into a
// check list model). Target: each under 100 ms.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "app/history/VDNDatabase.h"
#include "app/check_list_model.h"

namespace {

// Stores 100 000 generated checks through VDNDatabase, then times searches over them with Google
// Benchmark. The first call of history() builds the one shared History, which fills the database
// when it holds no checks; main() makes that call before the benchmarks run, so the fill stays out
// of the timings. The benchmarks go through runSearch() and differ only in statuses, keyword and
// dates. A check's content follows from its number n, so a refilled database gives the same hits.
const int checkCount = 100000;
// Also the modulus for usualMessages, so it must not exceed the number of texts there.
const int messagesPerCheck = 10;
// The one-month searches name dates in 2025 outright, so they have to move together with this day.
const QDate firstDay(2025, 1, 1);

const char* const usualMessages[] = {
    "Header partition closed and complete",
    "Index table segment count matches the body",
    "Essence container label is registered",
    "Operational pattern OP1a",
    "Timecode track continuous",
    "Audio channels: 8 x 24 bit 48 kHz",
    "Picture essence: AVC Intra class 100",
    "Acquisition metadata present in every frame",
    "Footer partition holds the index",
    "Random index pack matches the partitions",
};

// One check in 200 carries this text: the keyword searched for.
const char* const rareMessage = "Checksum mismatch in side file";

// Of every 20 checks 2 are refused, 1 is refused by the user, 5 are warnings and 12 are OK: 10
// 000, 5 000, 25 000 and 60 000 of the full set.
QCheckResult::CheckResult statusOf(int n) {
  switch (n % 20) {
    case 0: case 1: return QCheckResult::CR_Refused;
    case 2: return QCheckResult::CR_Refused_User;
    case 3: case 4: case 5: case 6: case 7: return QCheckResult::CR_Warning;
    default: return QCheckResult::CR_OK;
  }
}

CheckListModelItem* makeCheck(int n) {
  auto* messages = new MessagesListModel;
  const QCheckResult::CheckResult status = statusOf(n);
  for (int m = 0; m < messagesPerCheck; ++m) {
    QString text = QString::fromLatin1(usualMessages[(n + m) % messagesPerCheck]);
    // Hits n = 7, 207, 407 and so on, 500 checks in all. As 200 is a multiple of 20, n % 20 is 7
    // for each of them, so they all have the warning status. The benchmarks ask for this text in
    // lower case, so finding it needs a search that ignores case.
    if (m == 3 && n % 200 == 7) text = QString::fromLatin1(rareMessage);
    messages->append(new CheckMessage(m == 0 ? status : QCheckResult::CR_OK,
                                      text + QStringLiteral(" (%1)").arg(m)));
  }
  // Check 1042 becomes /media/reel_042/clip_001042.mxf; each of the 500 reels holds 200 checks.
  const QUrl url = QUrl::fromLocalFile(QStringLiteral("/media/reel_%1/clip_%2.mxf")
                                           .arg(n % 500, 3, 10, QLatin1Char('0'))
                                           .arg(n, 6, 10, QLatin1Char('0')));
  // About 274 checks a day, spread over the day.
  const QDateTime checked(firstDay.addDays(n * 365 / checkCount),
                          QTime(0, 0).addSecs((n * 317) % 86400));
  return new CheckListModelItem(QString(), url, url.fileName(), QString(), 1000000000ULL + n, "MXF",
                                checked.addDays(-1), checked, status, false, false, messages,
                                QStringLiteral("detailed log of check %1").arg(n), 0);
}

// The folder is declared before the database so that it is destroyed after it, and the files are
// not removed under an open database.
struct History {
  QTemporaryDir folder;
  std::unique_ptr<VDNDatabase> database;
  int errors = 0;

  // HISTORY_BENCH_DIR keeps the filled database between runs; otherwise a temporary folder.
  History() {
    const QString kept = qEnvironmentVariable("HISTORY_BENCH_DIR");
    VDNDatabase::setStoragePath(kept.isEmpty() ? folder.path() : kept);
    database = std::make_unique<VDNDatabase>();
    // Connected before loadDatabase() so that errors while opening are counted too. Only the first
    // five are printed; the total goes into the benchmark counters.
    QObject::connect(database.get(), &VDNDatabase::error, [this](const QString& message) {
      if (errors++ < 5) std::fprintf(stderr, "database error: %s\n", qPrintable(message));
    });
    database->setDatabaseName(QStringLiteral("HistoryBench"));
    database->loadDatabase();
    int stored = 0;
    {
      // Asks the default connection. The block ends the query before fill() changes the journal
      // mode, and a failed query leaves stored at 0.
      QSqlQuery count(QSqlDatabase::database());
      if (count.exec(QStringLiteral("SELECT COUNT(*) FROM CheckResults")) && count.next())
        stored = count.value(0).toInt();
    }
    if (stored == 0) fill();
    else if (stored != checkCount) std::fprintf(stderr, "%d checks kept, not %d\n", stored, checkCount);
  }

  // Run to its end, so that no statement stays open across the transactions that follow.
  static void pragma(const char* text) {
    QSqlQuery query(QSqlDatabase::database());
    query.exec(QString::fromLatin1(text));
    while (query.next()) {
    }
  }

  void fill() {
    // Filling only: without a journal file and a wait for the disk per transaction.
    pragma("PRAGMA synchronous = OFF");
    pragma("PRAGMA journal_mode = MEMORY");
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < checkCount; ++n) {
      // The item is destroyed at the end of each pass, so addCheckResult() must not keep the
      // pointer.
      std::unique_ptr<CheckListModelItem> item(makeCheck(n));
      database->addCheckResult(item.get());
    }
    std::fprintf(stderr, "stored %d checks in %.1f s\n", checkCount, timer.elapsed() / 1000.0);
    pragma("PRAGMA journal_mode = DELETE");
    pragma("PRAGMA synchronous = FULL");
  }
};

// Built on first use and not at program start, because Qt's SQL drivers need the application
// object that main() creates first.
History& history() {
  static History h;
  return h;
}

const QVariantList allStatuses = {QCheckResult::CR_OK, QCheckResult::CR_Warning,
                                  QCheckResult::CR_Refused_User, QCheckResult::CR_Refused};

void runSearch(benchmark::State& state, const QVariantList& statuses, const QString& keyword,
               const QDate& from, const QDate& to) {
  History& h = history();
  // One model serves all iterations; the found counter is its count after the last one.
  CheckListModel model;
  for (auto _ : state) {
    h.database->getCheckHistoryResults(&model, statuses, keyword, QDateTime(from, QTime(0, 0)),
                                       QDateTime(to, QTime(0, 0)), false);
    benchmark::DoNotOptimize(model.count());
  }
  state.counters["found"] = model.count();
  // Errors since the database was opened, the fill included, not those of this benchmark alone.
  state.counters["errors"] = h.errors;
}

void BM_KeywordSearchWholeYear(benchmark::State& state) {
  runSearch(state, allStatuses, QString::fromLatin1("checksum mismatch"), firstDay,
            firstDay.addDays(364));
}

// The slash occurs only in the path and not in the bare file name, so a hit has to come from the
// stored URL.
void BM_KeywordInFileNameWholeYear(benchmark::State& state) {
  runSearch(state, allStatuses, QStringLiteral("reel_042/"), firstDay, firstDay.addDays(364));
}

// March covers days 59 to 89 after firstDay, that is checks 16165 to 24657, and 43 of these carry
// the rare text.
void BM_KeywordSearchOneMonth(benchmark::State& state) {
  runSearch(state, allStatuses, QString::fromLatin1("checksum mismatch"), QDate(2025, 3, 1),
            QDate(2025, 3, 31));
}

// Without a keyword about a quarter of the month's checks match, so building the many results
// weighs more here than in the keyword searches.
void BM_OneMonthWarnings(benchmark::State& state) {
  runSearch(state, {QCheckResult::CR_Warning}, QString(), QDate(2025, 3, 1), QDate(2025, 3, 31));
}

void BM_OneMonthErrors(benchmark::State& state) {
  runSearch(state, {QCheckResult::CR_Refused_User, QCheckResult::CR_Refused}, QString(),
            QDate(2025, 3, 1), QDate(2025, 3, 31));
}

BENCHMARK(BM_KeywordSearchWholeYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordInFileNameWholeYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordSearchOneMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneMonthWarnings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneMonthErrors)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  history();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
