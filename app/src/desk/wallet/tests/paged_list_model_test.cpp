// The paged list under a list of keyed numbers, pages of three: filtering,
// ordering, paging, and one item changed in place, where the model's
// signals must carry a view from the old page to the new one without a
// reset (checked by the toolkit's model tester and against a list built
// afresh).
#include <QAbstractItemModelTester>
#include <QTest>

#include <functional>

#include "paged_list_model.hpp"

using namespace korvo::app::desk::wallet;

namespace {

enum Filter { all = 0, even, filters };

/// Items "a", "b", … with the given values; filter `even` keeps even values;
/// ordered lists go by value.
class NumberList : public PagedListModel {
  public:
    explicit NumberList(std::vector<int> values, bool ordered = false) : PagedListModel(3, filters, nullptr) {
        for (int i = 0; i < int(values.size()); ++i) items.push_back({QString(QChar('a' + i)), values[i]});
        if (ordered) setOrder([this](int a, int b) { return items[a].second < items[b].second; });
        refilter();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
        return rowAt(index.row()).value(QStringLiteral("text"));
    }
    void setFilter(int f) {
        if (setFilterValue(f)) refilter();
    }
    void setQuery(const QString& q) {
        if (setQueryText(q)) refilter();
    }
    void setPage(int p) {
        setPageValue(p);
        showPage();
    }
    using PagedListModel::sectionHeaderAt;
    /// The rows as "key:value".
    QStringList rows() const {
        QStringList out;
        for (int r = 0; r < rowCount(); ++r) out << data(index(r), Qt::DisplayRole).toString();
        return out;
    }

    std::vector<std::pair<QString, int>> items;

  protected:
    int sourceSize() const override { return int(items.size()); }
    QString sourceKey(int i) const override { return items[i].first; }
    bool sourceMatches(int i) const override {
        return (filterValue() == all || items[i].second % 2 == 0) &&
               (queryText().isEmpty() || items[i].first == queryText());
    }
    ListRow sourceRow(int i) const override {
        return {{{QStringLiteral("text"), QStringLiteral("%1:%2").arg(items[i].first).arg(items[i].second)}},
                QString::number(items[i].second / 10)};
    }
};

/// What the model told, in order: "reset", "changed r-r", "removed r", "inserted r".
struct SignalLog {
    QStringList told;
    explicit SignalLog(QAbstractItemModel& m) {
        QObject::connect(&m, &QAbstractItemModel::modelReset, [this] { told << QStringLiteral("reset"); });
        QObject::connect(&m, &QAbstractItemModel::dataChanged, [this](const QModelIndex& a, const QModelIndex& b) {
            told << QStringLiteral("changed %1-%2").arg(a.row()).arg(b.row());
        });
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int a, int) { told << QStringLiteral("removed %1").arg(a); });
        QObject::connect(&m, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int a, int) { told << QStringLiteral("inserted %1").arg(a); });
    }
};

/// What a view shows of the slots, kept only from what they tell: each slot's
/// text and whether it is present, and how often the view had to make or
/// drop an item (a row inserted or removed, a reset).
struct SlotView {
    QAbstractItemModel& held;
    int present = held.roleNames().key("present");
    QStringList texts;
    QList<bool> shown;
    int made = 0;
    int dropped = 0;
    int resets = 0;
    explicit SlotView(QAbstractItemModel& m) : held(m) {
        for (int r = 0; r < m.rowCount(); ++r) texts << QString(), shown << false;
        read(0, m.rowCount() - 1, {});
        QObject::connect(&m, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int a, int b) {
            for (int r = a; r <= b; ++r) texts.insert(r, QString()), shown.insert(r, false);
            made += b - a + 1;
            read(a, b, {});
        });
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int a, int b) {
            texts.remove(a, b - a + 1);
            shown.remove(a, b - a + 1);
            dropped += b - a + 1;
        });
        QObject::connect(&m, &QAbstractItemModel::modelReset, [this] {
            ++resets;
            texts.clear();
            shown.clear();
            for (int r = 0; r < held.rowCount(); ++r) texts << QString(), shown << false;
            read(0, held.rowCount() - 1, {});
        });
        QObject::connect(&m, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& a, const QModelIndex& b, const QList<int>& roles) {
                             read(a.row(), b.row(), roles);
                         });
    }
    void read(int from, int to, const QList<int>& roles) {
        for (int r = from; r <= to; ++r) {
            if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                texts[r] = held.data(held.index(r, 0), Qt::DisplayRole).toString();
            if (roles.isEmpty() || roles.contains(present)) shown[r] = held.data(held.index(r, 0), present).toBool();
        }
    }
    /// The texts of the present slots, which must all come before the hidden ones.
    QStringList rows() const {
        QStringList out;
        for (int r = 0; r < texts.size(); ++r)
            if (shown[r]) out << texts[r];
        return shown.indexOf(false) < 0 || shown.indexOf(true, shown.indexOf(false)) < 0 ? out : QStringList{"gap"};
    }
};

}  // namespace

class PagedListModelTest : public QObject {
    Q_OBJECT
  private slots:
    void pagesFilterAndOrder() {
        NumberList m({5, 2, 8, 1, 4, 6, 3});
        QCOMPARE(m.pages(), 3);
        QCOMPARE(m.rows(), (QStringList{"a:5", "b:2", "c:8"}));
        m.setPage(2);
        QCOMPARE(m.rows(), QStringList{"g:3"});
        // A page past the last is clamped, and kept for a longer list.
        m.setPage(7);
        QCOMPARE(m.page(), 2);
        // However long the list, the thousandth page is the last one shown.
        NumberList longList(std::vector<int>(3010, 1));
        QCOMPARE(longList.pages(), 1004);
        longList.setPage(1003);
        QCOMPARE(longList.page(), 999);
        QCOMPARE(longList.rowCount(), 3);
        QCOMPARE(longList.rows().front(), QStringLiteral("%1:1").arg(QChar('a' + 2997)));
        // A filter goes back to the first page.
        m.setFilter(even);
        QCOMPARE(m.page(), 0);
        QCOMPARE(m.matching(), 4);
        QCOMPARE(m.rows(), (QStringList{"b:2", "c:8", "e:4"}));
        m.setFilter(filters);  // out of range: nothing changes
        QCOMPARE(m.filterValue(), int(even));
        m.setQuery(QStringLiteral("e"));
        QCOMPARE(m.rows(), QStringList{"e:4"});

        // Ordered by value; equal values keep the source's order.
        NumberList o({5, 2, 8, 2, 4}, true);
        QCOMPARE(o.rows(), (QStringList{"b:2", "d:2", "e:4"}));
        o.setPage(1);
        QCOMPARE(o.rows(), (QStringList{"a:5", "c:8"}));
    }

    void sectionHeadersWhereTheSectionChanges() {
        NumberList m({1, 2, 15, 16});
        QCOMPARE(m.rows().size(), 3);
        auto header = [&](int r) { return m.sectionHeaderAt(r); };
        QCOMPARE(header(0), QStringLiteral("0"));
        QCOMPARE(header(1), QString());
        QCOMPARE(header(2), QStringLiteral("1"));
        m.setPage(1);
        QCOMPARE(header(0), QStringLiteral("1"));  // a page's first row always has one
    }

    void aPageTurnKeepsTheRowsWhenAsManyAreShown() {
        NumberList m({1, 2, 3, 4, 5, 6, 7});
        SignalLog log(m);
        m.setPage(1);
        m.setPage(2);
        // Onto the short last page and back: the rows it lacks go and come at the end, no reset.
        m.setPage(1);
        QCOMPARE(log.told, (QStringList{"changed 0-2", "removed 1", "changed 0-0", "changed 0-0", "inserted 1"}));
        QCOMPARE(m.rows(), (QStringList{"d:4", "e:5", "f:6"}));
    }

    void thePagerKeepsItsItemsWhenThePageMoves() {
        NumberList m(std::vector<int>(30, 1));  // ten pages
        m.setPage(4);
        QAbstractItemModel& pager = *m.pagerModel();
        QAbstractItemModelTester tester(&pager, QAbstractItemModelTester::FailureReportingMode::QtTest);
        SignalLog log(pager);
        m.setPage(5);  // 0 1 … 4 5 6 … 8 9: as many items as for page 4
        QCOMPARE(log.told, QStringList{"changed 3-5"});
        QCOMPARE(pager.roleNames().value(Qt::UserRole), QByteArray("modelData"));
        QVariantList items;
        for (int r = 0; r < pager.rowCount(); ++r) items << pager.data(pager.index(r, 0), Qt::UserRole);
        QCOMPARE(items, pagerItemsOf(10, 5));
        // 0 1 2 … 8 9: fewer items, the rest told in place; and back to as many.
        log.told.clear();
        m.setPage(0);
        QCOMPARE(log.told, (QStringList{"removed 5", "changed 0-4"}));
        QCOMPARE(pager.rowCount(), 5);
        m.setPage(5);
        QCOMPARE(log.told.mid(2), (QStringList{"changed 0-4", "inserted 5"}));
        items.clear();
        for (int r = 0; r < pager.rowCount(); ++r) items << pager.data(pager.index(r, 0), Qt::UserRole);
        QCOMPARE(items, pagerItemsOf(10, 5));
    }

    void oneItemChangedInPlace_data() {
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<bool>("ordered");
        QTest::addColumn<int>("filter");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("told");
        const QList<int> tens{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        const QList<int> evens{0, 2, 4, 6, 8};
        // clang-format off
        QTest::newRow("a row of the page changes where it is")
            << tens << false << int(all) << 1 << "e" << 40
            << QStringList{"d:3", "e:40", "f:5"} << QStringList{"changed 1-1"};
        QTest::newRow("a row leaves the page: the next page's first moves up")
            << evens << false << int(even) << 0 << "b" << 3
            << QStringList{"a:0", "c:4", "d:6"} << QStringList{"removed 1", "inserted 2"};
        QTest::newRow("an item joins the page: the page's last moves on")
            << QList<int>{0, 1, 2, 4, 6} << false << int(even) << 0 << "b" << 2
            << QStringList{"a:0", "b:2", "c:2"} << QStringList{"inserted 1", "removed 3"};
        QTest::newRow("an item before the page leaves: the rows move up")
            << evens << false << int(even) << 1 << "a" << 1
            << QStringList{"e:8"} << QStringList{"removed 0"};
        QTest::newRow("an item before the page joins: the rows move down")
            << QList<int>{0, 1, 2, 4, 6} << false << int(even) << 1 << "b" << 8
            << QStringList{"d:4", "e:6"} << QStringList{"inserted 0"};
        QTest::newRow("an item after the page: nothing is told")
            << tens << false << int(all) << 0 << "j" << 90
            << QStringList{"a:0", "b:1", "c:2"} << QStringList{};
        QTest::newRow("the last page empties: the page before comes, without a reset")
            << QList<int>{0, 2, 4, 6} << false << int(even) << 1 << "d" << 7
            << QStringList{"a:0", "b:2", "c:4"} << QStringList{"changed 0-0", "inserted 1"};
        QTest::newRow("an ordered row moves within the page")
            << QList<int>{0, 1, 2, 3, 4} << true << int(all) << 0 << "c" << 0
            << QStringList{"a:0", "c:0", "b:1"} << QStringList{"removed 2", "inserted 2", "inserted 1", "removed 3"};
        QTest::newRow("an ordered row moves off the page")
            << QList<int>{0, 1, 2, 3, 4} << true << int(all) << 0 << "a" << 10
            << QStringList{"b:1", "c:2", "d:3"} << QStringList{"removed 0", "inserted 2"};
        QTest::newRow("an unknown key: the list is built again")
            << tens << false << int(all) << 0 << "z" << 0
            << QStringList{"a:0", "b:1", "c:2"} << QStringList{"changed 0-2"};
        // clang-format on
    }
    void oneItemChangedInPlace() {
        QFETCH(QList<int>, values);
        QFETCH(bool, ordered);
        QFETCH(int, filter);
        QFETCH(int, page);
        QFETCH(QString, key);
        QFETCH(int, value);
        NumberList m(std::vector<int>(values.begin(), values.end()), ordered);
        m.setFilter(filter);
        m.setPage(page);
        // The tester checks every signal against the rows the model shows before and after it.
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        SignalLog log(m);
        for (auto& item : m.items)
            if (item.first == key) item.second = value;
        QCOMPARE(m.updateSourceItem(key), key != QLatin1String("z"));
        QFETCH(QStringList, rows);
        QTEST(log.told, "told");
        QCOMPARE(m.rows(), rows);
        // The same as a list built afresh from the changed items.
        std::vector<int> now;
        for (const auto& item : m.items) now.push_back(item.second);
        NumberList fresh(now, ordered);
        fresh.setFilter(filter);
        fresh.setPage(page);
        QCOMPARE(m.rows(), fresh.rows());
        QCOMPARE(m.pages(), fresh.pages());
        QCOMPARE(m.matching(), fresh.matching());
    }

    void manyChangesInARowKeepTheShownPageWhatAFreshListShows() {
        // A fixed sequence of pseudo-random changes, each told alone: values
        // moved (so ordered items move and filtered ones come and go) on every
        // page, with the toolkit's tester checking every signal.
        for (const bool ordered : {false, true})
            for (const int filter : {int(all), int(even)})
                for (const int page : {0, 2, 5}) {
                    std::vector<int> values;
                    for (int i = 0; i < 20; ++i) values.push_back((i * 7) % 11);
                    NumberList m(values, ordered);
                    m.setFilter(filter);
                    m.setPage(page);
                    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
                    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(page * 4 + filter * 2 + ordered);
                    auto next = [&seed] {
                        seed = seed * 1664525u + 1013904223u;
                        return seed >> 8;
                    };
                    for (int step = 0; step < 400; ++step) {
                        auto& item = m.items[next() % m.items.size()];
                        item.second = int(next() % 23);
                        m.updateSourceItem(item.first);
                        std::vector<int> now;
                        for (const auto& it : m.items) now.push_back(it.second);
                        NumberList fresh(now, ordered);
                        fresh.setFilter(filter);
                        fresh.setPage(m.page());
                        const QString where = QStringLiteral("ordered %1, filter %2, page %3, step %4")
                                                  .arg(ordered)
                                                  .arg(filter)
                                                  .arg(page)
                                                  .arg(step);
                        QVERIFY2(m.rows() == fresh.rows(), qPrintable(where));
                        QVERIFY2(m.pages() == fresh.pages(), qPrintable(where));
                    }
                }
    }

    void theSlotsShowThePageAndKeepTheirItemsOverShortPages() {
        // Pages of three over seven items: a short last page of one.
        NumberList m({5, 2, 8, 1, 4, 6, 3});
        QAbstractItemModel& held = *m.slotsModel();
        QAbstractItemModelTester tester(&held, QAbstractItemModelTester::FailureReportingMode::QtTest);
        SlotView view(held);
        QCOMPARE(view.rows(), m.rows());
        const std::vector<std::function<void()>> steps{
            [&] { m.setPage(2); },  // onto the short page
            [&] { m.setPage(1); },  // and back
            [&] { m.setPage(2); },
            [&] { m.setFilter(even); },                // a refilter: four matches, page one
            [&] { m.setQuery(QStringLiteral("e")); },  // one row
            [&] { m.setQuery(QString()); },
            [&] { m.setFilter(all); },
            [&] { m.setPage(2); },
        };
        for (size_t i = 0; i < steps.size(); ++i) {
            steps[i]();
            QVERIFY2(view.rows() == m.rows(), qPrintable(QStringLiteral("step %1").arg(i)));
        }
        // Items are made only for the first full page; none is dropped or reset.
        QCOMPARE(held.rowCount(), 3);
        QCOMPARE(view.made, 0);
        QCOMPARE(view.dropped + view.resets, 0);
        // A hidden slot still shows what it showed last (its item keeps its data).
        QCOMPARE(view.texts.mid(1), (QStringList{"b:2", "c:8"}));

        // Changes in place on every page, ordered and filtered: the slots always show the rows.
        for (const bool ordered : {false, true}) {
            std::vector<int> values;
            for (int i = 0; i < 20; ++i) values.push_back((i * 7) % 11);
            NumberList o(values, ordered);
            o.setFilter(even);
            o.setPage(2);
            QAbstractItemModelTester t(o.slotsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            SlotView v(*o.slotsModel());
            std::uint32_t seed = 777u + ordered;
            for (int step = 0; step < 300; ++step) {
                seed = seed * 1664525u + 1013904223u;
                auto& item = o.items[(seed >> 8) % o.items.size()];
                seed = seed * 1664525u + 1013904223u;
                item.second = int((seed >> 8) % 23);
                o.updateSourceItem(item.first);
                if (step % 50 == 49) o.setPage(o.page() + 1);
                QVERIFY2(v.rows() == o.rows(),
                         qPrintable(QStringLiteral("ordered %1, step %2").arg(ordered).arg(step)));
            }
            QCOMPARE(v.dropped + v.resets, 0);
        }
    }

    void aSourceOfAnotherLengthIsBuiltAgain() {
        NumberList m({1, 2});
        SignalLog log(m);
        m.items.push_back({QStringLiteral("c"), 3});
        QVERIFY(!m.updateSourceItem(QStringLiteral("c")));
        QCOMPARE(m.rows(), (QStringList{"a:1", "b:2", "c:3"}));
        QCOMPARE(log.told, QStringList{"reset"});
    }
};

QTEST_GUILESS_MAIN(PagedListModelTest)
#include "paged_list_model_test.moc"
