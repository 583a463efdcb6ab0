/*
 * Checks the proxy against a real CheckListModel: filtering, signals, sort order, removal,
 * selection and row heights. Each fixture test describes its rows as Row values, has fill turn
 * them into items and attach the proxy, and then compares the file names seen through the proxy or
 * left in the source. Grouping rows into runs is tested without a fixture, as removalRuns is
 * static.
 */
#include "app/models/SortFilterCheckListModel.h"

#include "app/check_list_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <vector>

namespace {

using CR = QCheckResult;

// The defaults describe a finished, unselected, collapsed row without messages, so a test names
// just the fields it is about.
struct Row {
  QString path;
  QCheckResult::CheckResult status = CR::CR_OK;
  quint64 size = 0;
  QStringList messages = {};
  bool selected = false;
  bool expanded = false;
  QString detailed = QString();
};

class SortFilterTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Static, because QCoreApplication keeps references to argc and argv, which must outlive it.
    // It is built once, at the first SetUp, and shared by the later tests.
    static int argc = 1;
    static char name[] = "vdnsortfilter_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
  }

  // Each text becomes a warning message, whatever the row's own status is. The source is filled
  // before the proxy is attached to it.
  void fill(const std::vector<Row>& rows) {
    QVariantList items;
    for (const Row& r : rows) {
      auto* messages = new MessagesListModel();
      for (const QString& text : r.messages)
        messages->append(new CheckMessage(CR::CR_Warning, text, messages));
      const QUrl url = QUrl::fromLocalFile(r.path);
      items << QVariant::fromValue(new CheckListModelItem(
          r.path, url, url.fileName(), QString(), r.size, QStringLiteral("MXF"), QDateTime(),
          QDateTime(), r.status, r.selected, r.expanded, messages, r.detailed, 0, &m_source));
    }
    m_source.appendAll(items);
    m_proxy.setSource(&m_source);
  }

  // Reads through the proxy, so the result shows both which rows pass the filter and their sorted
  // order.
  QStringList visible() const {
    QStringList paths;
    for (int row = 0; row < m_proxy.count(); ++row)
      paths << QUrl(m_proxy.get(row)->url()).fileName();
    return paths;
  }

  // Reads the source directly, to show what a removal really left there, hidden rows included.
  QStringList sourceNames() const {
    QStringList paths;
    for (int row = 0; row < m_source.count(); ++row) paths << m_source.get(row)->fileName();
    return paths;
  }

  // Declared before the proxy so that it is destroyed after it; the proxy never outlives its
  // source.
  CheckListModel m_source;
  SortFilterCheckListModel m_proxy;
};

TEST_F(SortFilterTest, StatusFiltersHideOnlyFinishedResults) {
  fill({{"/c/none", CR::CR_None}, {"/c/queued", CR::CR_Queued}, {"/c/checking", CR::CR_Checking},
        {"/c/aborted", CR::CR_Aborted}, {"/c/refused", CR::CR_Refused},
        {"/c/user", CR::CR_Refused_User}, {"/c/warning", CR::CR_Warning}, {"/c/ok", CR::CR_OK}});
  // The four unfinished statuses appear in each expected list, even with the three filters off;
  // the error flag governs both kinds of refusal.
  const struct {
    bool ok, warning, error;
    QStringList expected;
  } cases[] = {
      {true, true, true, {"none", "queued", "checking", "aborted", "refused", "user", "warning", "ok"}},
      {false, false, false, {"none", "queued", "checking", "aborted"}},
      {false, true, false, {"none", "queued", "checking", "aborted", "warning"}},
      {false, false, true, {"none", "queued", "checking", "aborted", "refused", "user"}},
      {true, false, false, {"none", "queued", "checking", "aborted", "ok"}},
  };
  for (const auto& c : cases) {
    // All three flags are set for each case, since the proxy carries its state over from the case
    // before.
    m_proxy.setFilterStatusOK(c.ok);
    m_proxy.setFilterStatusWarning(c.warning);
    m_proxy.setFilterStatusError(c.error);
    EXPECT_EQ(visible(), c.expected) << c.ok << c.warning << c.error;
  }
}

TEST_F(SortFilterTest, KeywordSearchesPathAndMessagesOnly) {
  fill({{"/clips/Day One/a.mxf"},
        {"/clips/b.mxf", CR::CR_Warning, 0, {"first", "Timecode break"}},
        {"/clips/c.mxf", CR::CR_OK, 0, {}, false, false, "timecode in the log"},
        {"/clips/d.mxf"}});
  m_proxy.setFilterString("day one");
  EXPECT_EQ(visible(), QStringList{"a.mxf"});
  m_proxy.setFilterString("TIMECODE");
  // c.mxf has the word in its detailed text alone, which the search does not read, so it stays
  // hidden.
  EXPECT_EQ(visible(), QStringList{"b.mxf"});
  // A refusal's plain line is part of its message.
  m_source.get(3)->messages()->append(new CheckMessage(CR::CR_Refused, "Problem MXF File Header"));
  m_source.get(3)->messages()->setRefusalReason("Problem MXF File Header", "laid out on a KAG of 1");
  // The text stands only in the reason, not in the message or a path, so a match proves that
  // reasons are searched.
  m_proxy.setFilterString("kag of 1");
  EXPECT_EQ(visible(), QStringList{"d.mxf"});
  m_proxy.setFilterString("");
  EXPECT_EQ(m_proxy.count(), 4);
}

TEST_F(SortFilterTest, EqualFilterValueEmitsNothing) {
  fill({{"/c/a"}});
  int emitted = 0;
  for (auto signal : {&SortFilterCheckListModel::filterStatusOKChanged,
                      &SortFilterCheckListModel::filterStringChanged, &SortFilterCheckListModel::countChanged})
    QObject::connect(&m_proxy, signal, [&] { ++emitted; });
  // On and empty are the initial values, so neither call may emit anything.
  m_proxy.setFilterStatusOK(true);
  m_proxy.setFilterString("");
  EXPECT_EQ(emitted, 0);
  // Composed and decomposed forms of one keyword are the same keyword.
  m_proxy.setFilterString(QString::fromUtf8("e\u0301"));
  // The count is saved rather than assumed, because the first real change may emit countChanged as
  // well when it hides the row.
  const int afterFirst = emitted;
  m_proxy.setFilterString(QString::fromUtf8("\u00e9"));
  EXPECT_EQ(emitted, afterFirst);
  EXPECT_EQ(m_proxy.filterString(), QString::fromUtf8("\u00e9"));
}

TEST_F(SortFilterTest, SortIsStableAndReversesTiesDescending) {
  const quint64 kib = 1024, gib2 = 2ULL << 30;
  fill({{"/c/big", CR::CR_OK, gib2}, {"/c/tie1", CR::CR_OK, kib}, {"/c/small", CR::CR_OK, 10},
        {"/c/tie2", CR::CR_OK, kib}});
  m_proxy.setSortRole("size");
  EXPECT_EQ(m_proxy.sortRoleName(), QByteArray("size"));
  m_proxy.setSortOrder(Qt::AscendingOrder);
  // tie1 and tie2 have equal sizes, so their source rows 1 and 3 decide. Descending order reverses
  // them along with the rest.
  EXPECT_EQ(visible(), QStringList({"small", "tie1", "tie2", "big"}));
  m_proxy.setSortOrder(Qt::DescendingOrder);
  EXPECT_EQ(visible(), QStringList({"big", "tie2", "tie1", "small"}));
  // An empty name sets role -1, under which the rows tie, so list order returns.
  m_proxy.setSortRole("");
  m_proxy.setSortOrder(Qt::AscendingOrder);
  EXPECT_EQ(visible(), QStringList({"big", "tie1", "small", "tie2"}));
}

TEST(SortFilterRuns, AdjacentSourceRowsBecomeOneRemovalHighestFirst) {
  using Runs = QList<QPair<int, int>>;
  EXPECT_EQ(SortFilterCheckListModel::removalRuns({5, 6, 9}), Runs({{9, 1}, {5, 2}}));
  // Unsorted input is sorted to 3, 2, 1, 0 first; each row then extends the same run down to (0,
  // 4).
  EXPECT_EQ(SortFilterCheckListModel::removalRuns({3, 1, 2, 0}), Runs({{0, 4}}));
  EXPECT_EQ(SortFilterCheckListModel::removalRuns({}), Runs());
}

TEST_F(SortFilterTest, RemoveSelectedTakesOnlyVisibleSelectedRows) {
  fill({{"/c/keep-a", CR::CR_OK, 0, {}, true}, {"/c/x-1", CR::CR_OK, 0, {}, true},
        {"/c/x-2", CR::CR_OK, 0, {}, true}, {"/c/x-3"}, {"/c/x-4", CR::CR_OK, 0, {}, true}});
  m_proxy.setFilterString("x-");
  // Source rows 1, 2 and 4 are visible and selected, which gives the runs (4, 1) and then (1, 2).
  // keep-a is selected too, but hidden by the keyword, so it must survive.
  m_proxy.removeSelectedItems();
  EXPECT_EQ(sourceNames(), QStringList({"keep-a", "x-3"}));
}

TEST_F(SortFilterTest, SelectAllRowsActsOnVisibleRows) {
  fill({{"/c/a-1"}, {"/c/b-1"}, {"/c/a-2"}});
  m_proxy.setFilterString("a-");
  m_proxy.setPropertyAllRows("selected", true);
  // The proxy's flag covers the two visible rows, while the source's own flag also counts b-1,
  // which was left unselected.
  EXPECT_TRUE(m_proxy.allSelected());
  EXPECT_FALSE(m_proxy.noneSelected());
  EXPECT_FALSE(m_source.allSelected());
  EXPECT_FALSE(m_source.get(1)->selected());
}

TEST_F(SortFilterTest, HeightCacheGivesOffsetsAndRows) {
  fill({{"/c/a"}, {"/c/b"}, {"/c/c", CR::CR_OK, 0, {"1", "2", "3", "4"}, false, true},
        {"/c/d", CR::CR_OK, 0, {}, false, true}});
  // The rows are 25, 25, 100 and 25 high, so their bottoms lie at 25, 50, 150 and 175.
  m_proxy.setRowHeight(25);
  EXPECT_EQ(m_proxy.getItemOffset(2), 50);
  // 25 is both the bottom of row 0 and the top of row 1; the row above wins.
  EXPECT_EQ(m_proxy.getItemAtOffset(25), 0);
  EXPECT_EQ(m_proxy.getItemAtOffset(25.5), 1);
  EXPECT_EQ(m_proxy.getItemAtOffset(-1), -1);
  EXPECT_EQ(m_proxy.getItemHeight(2), 100);  // expanded, four messages
  EXPECT_EQ(m_proxy.getItemHeight(3), 25);   // expanded, no messages
  EXPECT_EQ(m_proxy.getItemOffset(4), 175);  // one past the last row: the total
  EXPECT_EQ(m_proxy.getItemAtOffset(175.5), -1);
  EXPECT_EQ(m_proxy.getAverageItemHeight(), 175.0 / 4);

  // Collapsing the tall row through the proxy drops the cache.
  m_proxy.setProperty(2, "expanded", false);
  // Four single-line rows now add up to 100. The row count has not changed, so a cache that was
  // kept would still answer 175.
  EXPECT_EQ(m_proxy.getItemOffset(4), 100);

  auto* heights = qobject_cast<QQuickItemHeightModel*>(&m_proxy);
  ASSERT_NE(heights, nullptr);
  EXPECT_EQ(heights->getItemOffset(1), 25);
}

// A refused row's plain reason takes a line under its message, also when it arrives after the
// heights were cached.
TEST_F(SortFilterTest, RowHeightCountsReasonLines) {
  fill({{"/c/a"}, {"/c/refused", CR::CR_Refused, 0, {"first"}, false, true}, {"/c/b"}});
  m_proxy.setRowHeight(25);
  MessagesListModel* messages = m_source.get(1)->messages();
  messages->append(new CheckMessage(CR::CR_Refused, "Problem MXF File Header"));
  // Two messages without a reason take two lines of 25.
  EXPECT_EQ(m_proxy.getItemHeight(1), 50);
  // 25 + 50 + 25; this call also fills the cache that the reason must later invalidate.
  EXPECT_EQ(m_proxy.getItemOffset(3), 100);
  ASSERT_TRUE(messages->setRefusalReason("Problem MXF File Header", "laid out on a KAG of 1"));
  EXPECT_EQ(m_proxy.getItemHeight(1), 75);
  // The tall row now ends at 25 + 75 instead of 75. The number of rows is the same, so the new
  // offset shows that the change of messages dropped the cache.
  EXPECT_EQ(m_proxy.getItemOffset(2), 100);
  EXPECT_EQ(m_proxy.getItemOffset(3), 125);
}

}  // namespace
