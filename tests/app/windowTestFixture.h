// The set-up and tear-down the window's tests share: a fresh window with answered dialogs
// and a scratch folder for every test function, both gone after it. A test class derives
// from TWindowTest; every window test program is built with this header, so its meta
// object code is made once per program.
#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "windowTestSupport.h"

namespace vortanex::test {

class TWindowTest : public QObject {
    Q_OBJECT

protected slots:
    // Qt Test runs these around every test function of the derived class.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        driver = std::make_unique<TWindowDriver>();
    }
    void cleanup() {
        driver.reset();
        dir.reset();
    }

protected:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TWindowDriver> driver;
};

} // namespace vortanex::test
