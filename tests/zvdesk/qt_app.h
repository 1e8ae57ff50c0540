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
