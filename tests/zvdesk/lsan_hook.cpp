// Leaks inside system libraries (the same list as tests/support/lsan.supp),
// built in so that they hold however the test is started.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libdbus\nleak:libX11\nleak:libxcb\nleak:libQt5Gui\n"
           "leak:libQt5Widgets\nleak:libQt5Core\nleak:libgobject\nleak:libglib\n";
}
