#pragma once
// The steps of the program's start, one function each.
#include <QString>

class QApplication;
class QTranslator;
class CToolHelper;

namespace zvstart {

// Registers the embedded icon set (the resources live in a static library).
void initResources();

extern const char* const kAppStyleSheet;

// Loads "lumatrix_zh_CN.qm" from the application folder and installs the
// translator whatever the result; returns whether the file was loaded.
bool installTranslator(QApplication& app, QTranslator& translator);
// The language of the interface.
extern const char* const kProgramLocale;
// Loads Qt's own texts (standard buttons, dialogs) for kProgramLocale from
// Qt's translations folder and installs them; returns whether they loaded.
bool installQtTranslator(QApplication& app, QTranslator& translator);
// Names the process after icon.ini ProcessName/nameString; returns the name.
QString applyProcessName(const CToolHelper& helper);
void applyStyleSheet(QApplication& app);
void installLogHandler();
// Values read at start that change nothing (kept visible in the log).
void readStartValues(const CToolHelper& helper);
// Font of the user interface: a CJK face that is installed.
void applyUiFont(QApplication& app);

// One running copy per user: the guard's key is the process name, or the
// program file's name when icon.ini names no process, followed by ":" and
// the user id (the effective one, which owns the guard's segment).
QString runGuardKey(const QString& processName, unsigned userId);
QString runGuardKey(const QString& processName);
extern const char* const kAlreadyRunningTitle;
extern const char* const kAlreadyRunningText;
// Whether a message box can reach a user: not on the offscreen and minimal
// platforms, where a modal box would wait for ever.
bool canShowMessageBoxes();
// Tells that another copy is running: on standard error, in the log and,
// with showBox, in a modal message box kept above other windows.
void reportAlreadyRunning(bool showBox);
// Logs a warning that the program starts without its guard, and why.
void reportNoGuard(const QString& why);

}  // namespace zvstart
