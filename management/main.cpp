#include <QApplication>
#include <QTranslator>

#include "adfmain.h"
#include "ctoolhelper.h"
#include "runguard.h"
#include "startup.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    zvstart::initResources();
    QTranslator qtTranslator, translator;
    zvstart::installQtTranslator(app, qtTranslator);
    zvstart::installTranslator(app, translator);

    CToolHelper helper;
    const QString processName = zvstart::applyProcessName(helper);
    zvstart::applyUiFont(app);
    zvstart::applyStyleSheet(app);
    zvstart::installLogHandler();

    // A second copy of the same user ends here, before the settings or a
    // camera are touched. Declared before the window, so it is released after
    // the window's close.
    RunGuard guard(zvstart::runGuardKey(processName));
    if (!guard.tryToRun()) {
        if (guard.errorString().isEmpty()) {
            zvstart::reportAlreadyRunning(zvstart::canShowMessageBoxes());
            return 1;
        }
        zvstart::reportNoGuard(guard.errorString());
    }

    zvstart::readStartValues(helper);

    ADFmain window;
    window.show();
    return app.exec();
}
