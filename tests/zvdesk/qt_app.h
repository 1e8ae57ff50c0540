#pragma once
// One QApplication for the whole test executable, created on first use.
#include <QApplication>

#include "startup.h"

inline QApplication* qtApp()
{
    static int argc = 1;
    static char name[] = "zvdesk_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        zvstart::initResources();
        return a;
    }();
    return app;
}

// Runs what is already posted (a click's queued work, a dialog it opens and
// the answer to it), so that a check after it sees everything the call set off.
inline void handlePosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
