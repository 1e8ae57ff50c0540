#include <QApplication>
#include <QTranslator>

#include "adfmain.h"
#include "ctoolhelper.h"
#include "startup.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    zvstart::initResources();
    QTranslator qtTranslator, translator;
    zvstart::installQtTranslator(app, qtTranslator);
    zvstart::installTranslator(app, translator);

    CToolHelper helper;
    zvstart::applyProcessName(helper);
    zvstart::applyUiFont(app);
    zvstart::applyStyleSheet(app);
    zvstart::installLogHandler();
    zvstart::readStartValues(helper);

    ADFmain window;
    window.show();
    return app.exec();
}
