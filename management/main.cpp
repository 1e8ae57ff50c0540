#include <QApplication>
#include <QTranslator>

#include "ctoolhelper.h"
#include "startup.h"
#include "startwindow.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    zvstart::initResources();
    QTranslator translator;
    zvstart::installTranslator(app, translator);

    CToolHelper helper;
    zvstart::applyProcessName(helper);
    zvstart::applyUiFont(app);
    zvstart::applyStyleSheet(app);
    zvstart::installLogHandler();
    zvstart::readStartValues(helper);

    StartWindow window;
    window.show();
    return app.exec();
}
