#include "app/untMain.h"
#include "desktop/WaylandSession.h"
#include "toolkit/Application.h"

#include <QIcon>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace
{

// The API key is in memory in the clear while a request runs: no core dump may carry it to disk, as
// password managers do. Not dumpable also keeps other processes of the user from reading our memory
// through /proc or attaching a debugger; a program started under gdb is still debugged as usual. The
// sanitizer builds need to trace themselves for their leak check, so they stay dumpable.
void KeepMemoryOutOfDumps()
{
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#if !defined(__SANITIZE_ADDRESS__) && !defined(SNIPWELL_SANITIZED)
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    KeepMemoryOutOfDumps();
    platform::ChooseQtPlatformForSession();
    toolkit::TApplication application(argc, argv);
    application.setWindowIcon(TfrmMain::ProgramIcon());

    TfrmMain::Environment environment;
#ifdef SNIPWELL_FIXED_API_BASE
    // The test build talks to the loopback service that the desktop tests run.
    environment.apiBaseAddress = SNIPWELL_FIXED_API_BASE;
#endif
    TfrmMain frmMain(environment);
    QObject::connect(&frmMain, &TfrmMain::Closed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    frmMain.show();
    return application.exec();
}
