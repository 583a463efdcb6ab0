// The check list model, its rows and their messages.
#include <QTest>
class CheckListModelTest : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};
QTEST_MAIN(CheckListModelTest)
#include "check_list_model_test.moc"
