// The application's default error report: an exception that leaves a handler becomes a
// message box with its message, caught at the event dispatch, and the program goes on.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include "app/uApplication.h"
#include "image/uErrors.h"

using namespace vortanex;

namespace {

// Throws from inside event() itself, so the exception leaves through the dispatch without any
// signal or slot in between. Events of other types take the normal path.
class TThrowingObject : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw ERangeError("range size 0 is outside the range 1..255");
        return QObject::event(e);
    }
};

} // namespace

class TestApplication : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test function, so every test starts with an
    // empty list and its own collecting report.
    void init() {
        reported.clear();
        setErrorReport([this](const QString& message) { reported << message; });
    }
    // An empty function brings back the default report and drops the lambda that holds a pointer
    // to this object.
    void cleanup() { setErrorReport({}); }

    void anExceptionAtTheEventDispatchIsReported() {
        TThrowingObject object;
        QEvent event(QEvent::User);
        // sendEvent returns false here: an event whose handler threw counts as not handled.
        QVERIFY(!QCoreApplication::sendEvent(&object, &event));
        QCOMPARE(reported, QStringList{"range size 0 is outside the range 1..255"});
    }

    // A button whose handler throws, clicked with the mouse: reported each time, and the
    // button keeps working.
    void aThrowingClickHandlerLeavesTheButtonUsable() {
        QPushButton button("Kompresia");
        int clicks = 0;
        // The count goes up before the throw, so it shows that the handler was entered even though
        // it never finishes.
        QObject::connect(&button, &QPushButton::clicked, [&clicks] {
            ++clicks;
            throw std::runtime_error("cannot load picture 'x.bmp'");
        });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        // The second click proves more than the first: it arrives only if the button came out of
        // the first exception in a working state.
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        QCOMPARE(reported, (QStringList{"cannot load picture 'x.bmp'", "cannot load picture 'x.bmp'"}));
        // The exception passes through the button's own release handling, which must still leave
        // it raised.
        QVERIFY(!button.isDown());
    }

    void runHandlerReportsWhatLeavesTheHandler_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("project error") << 0 << "damaged file";
        QTest::newRow("standard exception") << 1 << "bad allocation";
        QTest::newRow("anything else") << 2 << "Neznama chyba";
    }
    void runHandlerReportsWhatLeavesTheHandler() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        runHandler([kind] {
            if (kind == 0) throw EFileError("damaged file");
            if (kind == 1) throw std::runtime_error("bad allocation");
            throw 42;
        });
        QCOMPARE(reported, QStringList{message});
    }

    // Without a replacement the report is a message box titled with the application's name.
    void theDefaultReportIsAMessageBox() {
        setErrorReport({});
        QString title;
        QString text;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            title = box->windowTitle();
            text = box->text() + QLatin1Char('\n') + box->informativeText();
            box->accept();
        });
        showErrorReport("lattice 70000 is outside the range 0..65535");
        // A lead in the window's language, then the message as it came.
        QCOMPARE(text, QStringLiteral("Akciu sa nepodarilo vykonat.\nlattice 70000 is outside the range 0..65535"));
        QVERIFY(title.contains("Vortanex"));
    }

private:
    QStringList reported;
};

int main(int argc, char** argv) {
    // QTEST_MAIN would create a plain QApplication; the tests need TApplication, whose event
    // dispatch catches the exceptions. It is declared before the test object and so outlives it.
    TApplication app(argc, argv);
    TApplication::setApplicationName("Vortanex");
    TApplication::setApplicationDisplayName("Vortanex");
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_application.moc"
